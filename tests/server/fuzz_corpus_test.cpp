// The HTTP request fuzz target's body over its corpus.
#include "../../fuzz/http_request_target.h"
#include "support/fuzz_corpus.h"

#include <gtest/gtest.h>

namespace {

TEST(FuzzCorpus, HttpRequestsEndWithoutAnyFailureButTQException) {
    RunFuzzCorpus("http_request", PexoFuzzHTTPRequest);
}

} // namespace
