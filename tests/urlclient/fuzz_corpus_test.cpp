// The HTTP answer fuzz target's body over its corpus: each answer is read
// whole and in its pieces over a real connection, with the same outcome;
// the valid answers that inputs of the second mode build, each to a clean
// end with exactly their parts.
#include "../../fuzz/http_answer_target.h"
#include "support/fuzz_corpus.h"

#include <gtest/gtest.h>

namespace {

TEST(FuzzCorpus, AnswersReadTheSameWholeAndInPieces) {
    RunFuzzCorpus("http_answer", PexoFuzzHTTPAnswer);
}

} // namespace
