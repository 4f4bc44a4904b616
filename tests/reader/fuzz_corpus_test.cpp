// The reader's fuzz targets' bodies over their corpora.
#include "../../fuzz/fuzz_targets.h"
#include "support/fuzz_corpus.h"

#include <gtest/gtest.h>

namespace {

TEST(FuzzCorpus, HtmlPagesReadWithoutAnyFailureButTQException) {
    RunFuzzCorpus("html_document", PexoFuzzHTMLDocument);
}

TEST(FuzzCorpus, XmlTextsReadWithoutAnyFailureButTQException) {
    RunFuzzCorpus("xml_grammar", PexoFuzzXMLGrammar);
}

// The round trips over the same corpora, the benchmark's committed pages and
// the storage's golden file: after one print, reading and printing again
// gives the same bytes.
TEST(FuzzCorpus, HtmlPagesPrintAsTheyReadBack) {
    RunFuzzCorpus("html_document", PexoFuzzHTMLRoundTrip);
    RunFuzzCorpus("../../tests/reader/data", PexoFuzzHTMLRoundTrip);
}

TEST(FuzzCorpus, XmlTextsPrintAsTheyReadBack) {
    RunFuzzCorpus("xml_grammar", PexoFuzzXMLRoundTrip);
    RunFuzzCorpus("../../tests/storage/golden", PexoFuzzXMLRoundTrip);
}

} // namespace
