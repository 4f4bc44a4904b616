/*
 * Exercises the request record as plain data, with fields filled by hand instead of parsed from a
 * connection. Query and body text are both split into the same form map, which the name lookups
 * then read. The rest covers the joined lookup path, the body buffer, and Reset, which must leave
 * nothing behind when a record is used again.
 */
#include "contexts/request_record.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Fields = std::map<std::string, std::string>;

Fields QueryFields(std::string const& target) {
    TQHTMLinHeader request;
    request.target = target;
    // Absent from the expected maps, so the form must be emptied first, even for a target without
    // a query.
    request.form["stale"] = "1";
    request.MapURLGEToptions();
    return request.form;
}

// A row counts only with exactly one equals sign and a value: "y=", "z" and "b=1=2" are dropped,
// while "=1" is kept under an empty name. Nothing is decoded, a fragment stays in the value, and
// the last of repeated names wins.
TEST(RequestRecord, QueryFieldsAreSplitRawAndIncompleteRowsAreSkipped) {
    struct Case {
        std::string target;
        Fields form;
    } const cases[] = {
        {"/a/b.html?x=1&y=&z", {{"x", "1"}}},
        {"/?a=%41+b", {{"a", "%41+b"}}},
        {"/?a=1&a=2", {{"a", "2"}}},
        {"/?=1&b=1=2", {{"", "1"}}},
        {"/?narvoid=X#top", {{"narvoid", "X#top"}}},
        {"/no/query", {}},
        {"/?", {}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(QueryFields(c.target), c.form) << c.target;
}

// Stored names must already be lower case: "NarvoCommand" is asked for as "narvocommand" and
// missed. A miss leaves the caller's value alone.
TEST(RequestRecord, LookupsLowerTheAskedNameOnly) {
    TQHTMLinHeader request;
    request.headers["user-agent"] = "client";
    request.form["narvoid"] = "lower";
    request.form["NarvoCommand"] = "mixed";
    std::string value = "untouched";
    EXPECT_TRUE(request.GetHeaderString("USER-AGENT", value));
    EXPECT_EQ(value, "client");
    EXPECT_TRUE(request.GetFormString("NarvoId", value));
    EXPECT_EQ(value, "lower");
    value = "untouched";
    EXPECT_FALSE(request.GetFormString("NarvoCommand", value));
    EXPECT_FALSE(request.GetHeaderString("host", value));
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(request.headers.count("host"), 0u) << "a lookup inserts nothing";
}

TEST(RequestRecord, LookupPathJoinsItsPieces) {
    TQHTMLinHeader request;
    EXPECT_EQ(request.GethttprequestURL_A(), "/");
    request.dirPart = "/a";
    request.lastPart = "b.html";
    EXPECT_EQ(request.GethttprequestURL_A(), "/a/b.html");
    request.extraPart = "x";
    EXPECT_EQ(request.GethttprequestURL_A(), "/a/x/b.html");
}

// Size 0 returns the current body; another size gives an empty one, after which earlier pointers
// must not be used.
TEST(RequestRecord, TheBufferKeepsOrReplacesTheBody) {
    TQHTMLinHeader request;
    TQInputStreamBinary* first = request.TheBuffer(0);
    ASSERT_NE(first, nullptr);
    first->AddChars("abc", 3);
    EXPECT_EQ(request.TheBuffer(0), first);
    TQInputStreamBinary* fresh = request.TheBuffer(4096);
    EXPECT_EQ(fresh, request.body.get());
    EXPECT_EQ(fresh->length(), 0u);
}

// The fields are given values unlike their defaults, so one that Reset misses shows up.
TEST(RequestRecord, ResetForgetsEveryFieldOfThePreviousRequest) {
    TQHTMLinHeader request;
    request.method = "POST";
    request.target = "/x?y=1";
    request.dirPart = "/d";
    request.extraPart = "e";
    request.lastPart = "x";
    request.referer = "http://r/";
    request.hasReferer = 1;
    request.host = "device:8080";
    request.protocol = "HTTP/1.0";
    request.contentLength = 12;
    request.contentType = "text/plain";
    request.body->AddChars("body", 4);
    request.keepAlive = 300;
    request.requestType = TQ_REQUEST_NARVO;
    request.headers["host"] = "device:8080";
    request.badLine = true;
    request.form["a"] = "1";
    request.fileToSend = "/srv/x";
    request.path = "/x";
    request.requestTime = TQDatum(0L);

    request.Reset();
    for (std::string const* text :
         {&request.method, &request.target, &request.dirPart, &request.extraPart,
          &request.lastPart, &request.referer, &request.host, &request.protocol,
          &request.contentType, &request.fileToSend, &request.path})
        EXPECT_EQ(*text, "");
    EXPECT_EQ(request.hasReferer, 0);
    EXPECT_EQ(request.contentLength, 0);
    // The body must exist after Reset, because callers add to it without asking.
    ASSERT_NE(request.body, nullptr);
    EXPECT_EQ(request.body->length(), 0u);
    EXPECT_EQ(request.keepAlive, 86400);
    EXPECT_EQ(request.requestType, TQ_REQUEST_GET);
    EXPECT_TRUE(request.headers.empty());
    EXPECT_FALSE(request.badLine);
    EXPECT_TRUE(request.form.empty());
    // Reset stamps the current time; five seconds allow for a slow run.
    EXPECT_GE(request.requestTime.time, std::time(nullptr) - 5);
}

TEST(RequestRecord, BodyFieldsSplitLikeAQuery) {
    TQHTMLinHeader request;
    request.body->AddChars("a=1&b=x+y&c", 11);
    // The bytes are there, but contentLength decides whether they are read. The result counts the
    // fields kept, so "c" is left out of the 2.
    EXPECT_EQ(request.__PrepareBufferContent(), 0) << "no announced length";
    request.contentLength = 11;
    EXPECT_EQ(request.__PrepareBufferContent(), 2);
    EXPECT_EQ(request.form, (Fields{{"a", "1"}, {"b", "x+y"}}));
}

} // namespace
