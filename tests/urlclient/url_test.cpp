/*
 * Checks how TQURL splits a text into its fields, which texts it refuses, how it copies, and how
 * it resolves a reference against a base. The constructor does the parsing and throws on a
 * malformed text, so a constructed object holds fields that passed its checks. The port stays
 * text, with the scheme's default filled in, and PortNumber turns it into a number. Resolve builds
 * a new TQURL from the base and the reference, and applies the same port check as the constructor.
 * Most tests run through tables, with the input as the trace that names a failing row.
 */
#include "urlclient/url.h"

#include "support/capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A text and the fields expected from it; code is the value of schemeCode.
struct Parsed {
    char const* text;
    char const* scheme;
    char const* user;
    char const* password;
    char const* host;
    char const* port;
    char const* path;
    char const* query;
    char const* fragment;
    int code;
};

TEST(URL, SplitsTheComponentsOfEveryForm) {
    // Without a port in the text, the scheme supplies it: 80 for http, 443 for https and narvos,
    // 21 for ftp. A given port keeps its spelling, so "00080" isn't shortened. A file URL has no
    // host: what follows the two slashes is the path, with or without a leading slash. An unknown
    // scheme such as gopher isn't an error here; its name is kept, the rest stays empty, and the
    // code is 0.
    std::vector<Parsed> const cases = {
        {"http://example.org/a/b?x=1#top", "http", "", "", "example.org", "80", "/a/b", "x=1",
         "top", 3},
        {"https://h", "https", "", "", "h", "443", "", "", "", 4},
        {"ftp://h/f", "ftp", "", "", "h", "21", "/f", "", "", 0},
        {"narvo://h:81/", "narvo", "", "", "h", "81", "/", "", "", 6},
        {"narvos://h/", "narvos", "", "", "h", "443", "/", "", "", 7},
        {"http://name:secret@h:8080/p", "http", "name", "secret", "h", "8080", "/p", "", "", 3},
        {"http://name:@h/", "http", "name", "", "h", "80", "/", "", "", 3},
        {"http:///x", "http", "", "", "", "80", "/x", "", "", 3},
        {"http://h?a=1#top", "http", "", "", "h", "80", "", "a=1", "top", 3},
        {"http://h/p#top", "http", "", "", "h", "80", "/p", "", "top", 3},
        // The user information ends with the authority: an "@" in the path,
        // query or fragment is theirs.
        {"http://h/p@q", "http", "", "", "h", "80", "/p@q", "", "", 3},
        {"http://h?mail=a@b", "http", "", "", "h", "80", "", "mail=a@b", "", 3},
        {"http://h/p#x@y", "http", "", "", "h", "80", "/p", "", "x@y", 3},
        // A "?" after the "#" belongs to the fragment.
        {"http://h/p#frag?x=1", "http", "", "", "h", "80", "/p", "", "frag?x=1", 3},
        {"http://h/p?q=1#f?g", "http", "", "", "h", "80", "/p", "q=1", "f?g", 3},
        {"http://[::1]:8080/v6", "http", "", "", "[::1]", "8080", "/v6", "", "", 3},
        {"http://[fe80::1]/", "http", "", "", "[fe80::1]", "80", "/", "", "", 3},
        {"http://h:65535/", "http", "", "", "h", "65535", "/", "", "", 3},
        {"http://h:00080/", "http", "", "", "h", "00080", "/", "", "", 3},
        {"file:///pexo_example.txt", "file", "", "", "", "", "/pexo_example.txt", "", "", 5},
        {"file:///d/n?q#f", "file", "", "", "", "", "/d/n", "q", "f", 5},
        {"file:///d/n#f?q", "file", "", "", "", "", "/d/n", "", "f?q", 5},
        {"file://rel/name", "file", "", "", "", "", "rel/name", "", "", 5},
        {"gopher://whatever here", "gopher", "", "", "", "", "", "", "", 0},
    };
    for (Parsed const& c : cases) {
        SCOPED_TRACE(c.text);
        // TQ_PROTOCOL_OUT is the direction that a default-constructed TQURL doesn't have, so a
        // constructor that ignored its argument would be noticed.
        TQURL url(c.text, TQ_PROTOCOL_OUT);
        EXPECT_EQ(url.scheme, c.scheme);
        EXPECT_EQ(url.user, c.user);
        EXPECT_EQ(url.password, c.password);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.path, c.path);
        EXPECT_EQ(url.query, c.query);
        EXPECT_EQ(url.fragment, c.fragment);
        EXPECT_EQ(url.schemeCode, c.code);
        EXPECT_EQ(url.direction, TQ_PROTOCOL_OUT);
    }
}

TEST(URL, RefusesMalformedAndUnsafeTexts) {
    // Port 65535 is accepted above and 65536 is refused here. The 20-digit port is larger than a
    // 64-bit integer can hold, so it must be refused without wrapping into the valid range. An
    // empty user is an error, though an empty password isn't. The text with a zero byte is built
    // with its length, 10, because a plain literal would end before that byte.
    std::vector<std::pair<std::string, std::string>> const cases = {
        {"", "missing URL scheme"},
        {"example.org/index.html", "missing URL scheme"},
        {":80", "missing URL scheme"},
        {"http:/h", "wrong URL scheme"},
        {"http:h", "wrong URL scheme"},
        {"file:/x", "wrong URL scheme"},
        {"http://@h/", "wrong URL scheme, user not defined"},
        {"http://:pw@h/", "wrong URL scheme, user not defined"},
        {"http://h:/", "wrong URL scheme, wrong port number"},
        {"http://h:8o/", "wrong URL scheme, wrong port number"},
        {"http://h:65536/", "wrong URL scheme, wrong port number"},
        {"http://h:99999999999999999999/", "wrong URL scheme, wrong port number"},
        {"http://h:-1/", "wrong URL scheme, wrong port number"},
        {"http://:80", "wrong URL scheme, missing host"},
        {"http://a b/", "wrong URL scheme, wrong host"},
        {"http://a@b@c/", "wrong URL scheme, wrong host"},
        {"http://[::1/", "wrong URL scheme, wrong host"},
        {"http://[::1]x/", "wrong URL scheme, wrong host"},
        {"http://[g::1]/", "wrong URL scheme, wrong host"},
        {"mailto:someone@example.org", "not supported URL scheme"},
        {"news:comp.lang", "not supported URL scheme"},
        {"nntp://h/", "not supported URL scheme"},
        {"telnet://h/", "not supported URL scheme"},
        // Nothing that ends or splits a request line gets through.
        {"http://h/p\r\nX-Injected: 1", "control character in URL"},
        {"http://h/p\n", "control character in URL"},
        {"http://h/\x7f", "control character in URL"},
        {std::string("http://h/\0x", 10), "control character in URL"},
        {"file:///a\tb", "control character in URL"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(Thrown([&] { TQURL url(c.first, TQ_PROTOCOL_IN); }), c.second);
    }
}

TEST(URL, CopiesKeepEveryFieldAndTheSource) {
    TQURL original("http://u:p@h:81/p?q#f", TQ_PROTOCOL_OUT);
    TQURL copied(original);
    // Moving acts as a copy: the source is checked with the others below and must still hold every
    // field.
    TQURL moved(std::move(original));
    TQURL assigned;
    assigned = copied;
    for (TQURL const* url : {&original, &copied, &moved, &assigned}) {
        EXPECT_EQ(url->scheme, "http");
        EXPECT_EQ(url->user, "u");
        EXPECT_EQ(url->password, "p");
        EXPECT_EQ(url->host, "h");
        EXPECT_EQ(url->port, "81");
        EXPECT_EQ(url->path, "/p");
        EXPECT_EQ(url->query, "q");
        EXPECT_EQ(url->fragment, "f");
        EXPECT_EQ(url->schemeCode, 3);
        EXPECT_EQ(url->direction, TQ_PROTOCOL_OUT);
    }
    // A default-constructed URL has no scheme, so its port is empty and not 80.
    TQURL empty;
    EXPECT_EQ(empty.schemeCode, 0);
    EXPECT_EQ(empty.direction, TQ_PROTOCOL_IN);
    EXPECT_EQ(empty.port, "");
}

TEST(URL, ResolvesReferencesAsABrowserDoes) {
    TQURL base("http://u:p@h:8080/dir/sub/page?old=1#frag", TQ_PROTOCOL_IN);
    std::vector<std::pair<char const*, char const*>> const cases = {
        {"http://other/x", "http://other:80/x?"},
        {"//other:81/y?z", "http://other:81/y?z"},
        {"/abs?q=2", "http://h:8080/abs?q=2"},
        {"rel", "http://h:8080/dir/sub/rel?"},
        {"../up", "http://h:8080/dir/up?"},
        {"../../../../top", "http://h:8080/top?"},
        {"./same/", "http://h:8080/dir/sub/same/?"},
        {"?only=query", "http://h:8080/dir/sub/page?only=query"},
        {"", "http://h:8080/dir/sub/page?old=1"},
        {"#f", "http://h:8080/dir/sub/page?old=1"},
        {"/a/./b/../c", "http://h:8080/a/c?"},
        {"https://secure/", "https://secure:443/?"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.first);
        TQURL resolved = base.Resolve(c.first);
        // The "?" is added even when the query is empty, which is why most expected texts end with
        // one.
        std::string text = resolved.scheme + "://" + resolved.host + ":" + resolved.port +
                           resolved.path + "?" + resolved.query;
        EXPECT_EQ(text, c.second);
        EXPECT_EQ(resolved.fragment, "");
        EXPECT_EQ(resolved.direction, TQ_PROTOCOL_IN);
    }
    // User information stays with its own server.
    EXPECT_EQ(base.Resolve("/x").user, "u");
    // A full URL that names the same host and port keeps the user information too; another host
    // loses it.
    EXPECT_EQ(base.Resolve("http://h:8080/x").password, "p");
    EXPECT_EQ(base.Resolve("http://other/x").user, "");
    EXPECT_EQ(Thrown([&] { base.Resolve("http://h:99999/"); }),
              "wrong URL scheme, wrong port number");
}

TEST(URL, GivesThePortAsANumberAndTheHostAsTheResolverTakesIt) {
    // The leading zeros stay in the port field and vanish in the number, which is read as decimal.
    EXPECT_EQ(TQURL("http://h:00081/", TQ_PROTOCOL_IN).PortNumber(), 81u);
    EXPECT_EQ(TQURL("http://h/", TQ_PROTOCOL_IN).PortNumber(), 80u);
    // The brackets belong to the URL's spelling of an IPv6 address; name resolution takes the
    // address without them.
    EXPECT_EQ(TQURL("http://[::1]:9/", TQ_PROTOCOL_IN).HostAddress(), "::1");
    EXPECT_EQ(TQURL("http://h/", TQ_PROTOCOL_IN).HostAddress(), "h");
}

} // namespace
