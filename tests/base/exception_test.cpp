/*
 * Checks what the exception classes carry, namely message, option text and a subclass's own
 * values, first on objects built directly, then across copying, rethrowing and a handler for
 * std::exception.
 */
#include "base/exception.h"

#include <gtest/gtest.h>

#include <string>

TEST(TQException, WhatIsTheMessageAndNeverMentionsLineOrTag) {
    TQException e("disk full", 42, "src");
    EXPECT_STREQ(e.what(), "disk full");
    EXPECT_EQ(e.GetOption(), "");
    TQException empty("");
    ASSERT_NE(empty.what(), nullptr);
    EXPECT_STREQ(empty.what(), "");
}

TEST(TQException, OptionTextSurvivesCatchByValue) {
    try {
        throw TQException("message", "option", __LINE__, "src");
    } catch (TQException& caught) {
        // Copying through the base type has to bring the option text along, not just the message.
        TQException e(caught); // what a catch by value runs
        EXPECT_STREQ(e.what(), "message");
        EXPECT_EQ(e.GetOption(), "option");
    }
}

TEST(TQException, SubclassesCarryTheirValues) {
    TQException1I position("bad token", 1234u, __LINE__, "src");
    EXPECT_STREQ(position.what(), "bad token");
    EXPECT_EQ(position.GetI1(), 1234u);

    TQException2T texts("m", "first", "second");
    EXPECT_EQ(texts.GetS1(), "first");
    EXPECT_EQ(texts.GetS2(), "second");
    EXPECT_EQ(texts.GetOption(), "");

    // The prefix is put before the message even when that is empty.
    EXPECT_STREQ(TQException_SSL("handshake").what(), "(SSL) handshake");
    EXPECT_STREQ(TQException_SSL("").what(), "(SSL) ");
}

TEST(TQException, ReportAndRethrowDropsSubclassAndOption) {
    // The convention of the library's build steps: catch by value, throw anew.
    try {
        try {
            throw TQException1I("at position", 7u, __LINE__, "src");
        } catch (TQException& e) {
            // Only the message goes into the new object, so the 7 and the subclass type end here.
            throw TQException(e.what(), __LINE__, "src");
        }
    } catch (TQException1I&) {
        // This handler has to stand before the base one, which would also accept the subclass.
        FAIL() << "the subclass must not be carried on";
    } catch (TQException& e) {
        EXPECT_STREQ(e.what(), "at position");
        EXPECT_EQ(e.GetOption(), "");
    }
}

TEST(TQException, CaughtAsStdException) {
    try {
        throw TQException_SSL("x");
    } catch (std::exception const& e) {
        EXPECT_STREQ(e.what(), "(SSL) x");
    }
}
