#include "contexts/iframe_content.h"

#include "contexts/request_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The default content has no answer: the page leaves such a request to its
// own handling.
TEST(IFrameContent, DefaultHasNoAnswerAndEmptiesBothTexts) {
    TQIFrameContent content;
    TQHTMLinHeader record;
    std::string first = "a";
    std::string second = "b";
    EXPECT_EQ(content.Work_IFrame(record, "/frame", first, second), 0);
    EXPECT_EQ(first, "");
    EXPECT_EQ(second, "");
    std::vector<double> values = {1.0};
    content.SetResult(values);
    EXPECT_EQ(values, std::vector<double>{1.0});
}

} // namespace
