/*
 * Checks a lookup table that links each MIME enum value with its enumerator name and its MIME
 * text. One test walks known rows through the lookups in both directions, so a text must lead back
 * to the value it came from. The other feeds in unknown keys and then repeats some lookups on the
 * same table, since a lookup that inserted its key would only show afterwards.
 */
#include "model/mime_types.h"

#include <gtest/gtest.h>

#include <string>

TEST(MimeTypes, TranslatesBothWays) {
    struct Row {
        TQMIMEtype type;
        std::string name;
        std::string text;
    };
    const Row rows[] = {
        {TQ_MIME_TYPE_NONE, "TQ_MIME_TYPE_NONE", "application/octet-stream"},
        {TQ_MIME_TYPE_TEXT_HTML, "TQ_MIME_TYPE_TEXT_HTML", "text/html"},
        {TQ_MIME_TYPE_TEXT_JAVASCRIPT, "TQ_MIME_TYPE_TEXT_JAVASCRIPT", "text/javascript"},
        {TQ_MIME_TYPE_TEXT_CSS, "TQ_MIME_TYPE_TEXT_CSS", "text/css"},
        {TQ_MIME_TYPE_IMAGE_PNG, "TQ_MIME_TYPE_IMAGE_PNG", "image/png"},
        {TQ_MIME_TYPE_IMAGE_JPEG, "TQ_MIME_TYPE_IMAGE_JPEG", "image/jpeg"},
        {TQ_MIME_TYPE_IMAGE_X_ICON, "TQ_MIME_TYPE_IMAGE_X_ICON", "image/x-icon"},
    };
    const TQMIMETypeEncoder table;
    for (Row const& row : rows) {
        EXPECT_EQ(table.GetMIMEText(row.type), row.text);
        EXPECT_EQ(table.GetMIMEEnum(row.type), row.name);
        EXPECT_EQ(table.GetEnum(row.text), row.type) << row.text;
        // The row is a reference into the array, so its address minus the array's start is its
        // index, for example 4 for image/png.
        EXPECT_EQ(static_cast<int>(row.type), &row - rows) << "values 0 to 6 in table order";
    }
}

TEST(MimeTypes, UnknownInputGivesEmptyTextOrNone) {
    TQMIMETypeEncoder table;
    // 7 is the first value past the last row, whose value is 6.
    for (int value : {7, -1, 1000}) {
        EXPECT_EQ(table.GetMIMEText(static_cast<TQMIMEtype>(value)), "") << value;
        EXPECT_EQ(table.GetMIMEEnum(static_cast<TQMIMEtype>(value)), "") << value;
    }
    // Matching is exact: other case, parameters, a leading blank or an enumerator's name all fail,
    // and so does a well-formed type the table lacks.
    for (char const* text : {"TEXT/HTML", "text/html; charset=utf-8", " text/html", "",
                             "TQ_MIME_TYPE_TEXT_HTML", "text/plain"})
        EXPECT_EQ(table.GetEnum(text), TQ_MIME_TYPE_NONE) << "[" << text << "]";
    // Lookups of unknown keys must not have entered anything.
    EXPECT_EQ(table.GetMIMEText(TQ_MIME_TYPE_TEXT_HTML), "text/html");
    EXPECT_EQ(table.GetMIMEText(static_cast<TQMIMEtype>(7)), "");
    EXPECT_EQ(table.GetEnum(""), TQ_MIME_TYPE_NONE);
    EXPECT_EQ(table.GetEnum("image/png"), TQ_MIME_TYPE_IMAGE_PNG);
}
