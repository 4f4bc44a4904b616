/*
 * Splits a URL text into its parts and resolves references against it. The constructor rejects
 * control characters, cuts off the scheme and hands the rest to ParseNetwork or ParseFile, which
 * both end in SplitPathQueryFragment; ParseNetwork settles user, host and port before that.
 * Resolve puts together a new URL text and sends it through the same constructor, so a resolved
 * URL meets the same checks as a typed one. A refusal is a thrown TQException, so no half-parsed
 * object reaches the caller.
 */
#include "urlclient/url.h"

#include "base/exception.h"
#include "base/text_bytes.h"

#include <cstring>
#include <vector>

namespace {

struct SchemeInfo {
    char const* name;
    std::int32_t code;
    char const* defaultPort; // null: not a network form
};

// Schemes listed here go through ParseNetwork, ftp included, even though its code is kOther.
constexpr SchemeInfo kNetworkSchemes[] = {
    {"http", TQURL::kHttp, "80"},   {"https", TQURL::kHttps, "443"},   {"ftp", TQURL::kOther, "21"},
    {"narvo", TQURL::kNarvo, "80"}, {"narvos", TQURL::kNarvos, "443"},
};

constexpr char const* kRefusedSchemes[] = {"mailto", "news", "nntp", "telnet"};

[[noreturn]] void Refuse(char const* message) {
    // The line number is the one of this statement for every refusal, so the message is what tells
    // the cases apart.
    throw TQException(message, __LINE__, "src");
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Bytes a registered host name may hold (unreserved, sub-delims and "%").
bool IsHostByte(char c) {
    // strchr also matches the terminating zero, so a zero byte would pass; the constructor has
    // refused control characters before a host gets here.
    return IsAlpha(c) || IsDigit(c) || std::strchr("-._~!$&'()*+,;=%", c) != nullptr;
}

// A URL that a request line or a file name takes must not hold bytes that end
// or split a line.
void RefuseControlCharacters(std::string const& url) {
    for (char c : url) {
        // Without the unsigned copy, bytes from 0x80 up would be negative where char is signed,
        // and would be refused as control characters.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            Refuse("control character in URL");
    }
}

// True when the reference begins with a scheme (letters, digits, "+-." after
// a first letter) followed by ":".
bool HasScheme(std::string const& reference) {
    if (reference.empty() || !IsAlpha(reference[0]))
        return false;
    for (char c : reference) {
        if (c == ':')
            return true;
        // A slash or other foreign byte before the first colon rules out a scheme, so "a/b:c"
        // counts as a path.
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// Removes "." and ".." segments as a browser does before it requests a path.
std::string RemoveDotSegments(std::string const& path) {
    std::vector<std::string> kept;
    bool trailingSlash = false;
    std::string::size_type at = 0;
    // Equality is allowed so that a path ending in a slash yields one last empty segment, which
    // brings that slash back when the segments are joined.
    while (at <= path.size()) {
        std::string::size_type slash = path.find('/', at);
        std::string segment =
            path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        bool last = slash == std::string::npos;
        if (segment == ".") {
            trailingSlash = last;
        } else if (segment == "..") {
            // For a path with a leading slash the first kept entry is the empty segment before it.
            // Keeping that entry stops ".." at the root: "/../x" becomes "/x".
            if (kept.size() > 1)
                kept.pop_back();
            // A final dot segment names a directory, so the result ends in a slash: "/a/b/.."
            // becomes "/a/".
            trailingSlash = last;
        } else {
            kept.push_back(segment);
            trailingSlash = false;
        }
        if (last)
            break;
        at = slash + 1;
    }
    std::string result;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            result += '/';
        result += kept[i];
    }
    if (trailingSlash)
        result += '/';
    return result;
}

} // namespace

TQURL::TQURL(std::string url, TQNarvoProtocols direction_) : direction(direction_) {
    RefuseControlCharacters(url);
    std::string::size_type colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        Refuse("missing URL scheme");
    scheme = url.substr(0, colon);
    for (SchemeInfo const& info : kNetworkSchemes) {
        if (scheme == info.name) {
            ParseNetwork(url, colon + 1, info.defaultPort);
            schemeCode = info.code;
            return;
        }
    }
    if (scheme == "file") {
        ParseFile(url, colon + 1);
        schemeCode = kFile;
        return;
    }
    for (char const* refused : kRefusedSchemes) {
        if (scheme == refused)
            Refuse("not supported URL scheme");
    }
    // Any other scheme is kept by name only; opening it is refused later.
}

void TQURL::ParseNetwork(std::string const& url, std::string::size_type afterColon,
                         char const* defaultPort) {
    // The offset is at most the size of url, which compare accepts; a text that stops too early
    // simply does not match.
    if (url.compare(afterColon, 2, "//") != 0)
        Refuse("wrong URL scheme");
    std::string::size_type start = afterColon + 2;
    // The authority ends at the path, the query or the fragment: an "@" or a
    // ":" behind that point belongs to them, not to the user or the port.
    std::string::size_type end = url.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = url.size();
    std::string authority = url.substr(start, end - start);

    // The first "@" ends the user information. A second one stays in the host or port text, where
    // the checks in ParseHostPort refuse it.
    std::string::size_type at = authority.find('@');
    if (at != std::string::npos) {
        std::string userInfo = authority.substr(0, at);
        // Later colons belong to the password: "u:p:q" gives user "u" and password "p:q".
        std::string::size_type colon = userInfo.find(':');
        user = userInfo.substr(0, colon);
        if (colon != std::string::npos)
            password = userInfo.substr(colon + 1);
        if (user.empty())
            Refuse("wrong URL scheme, user not defined");
        authority.erase(0, at + 1);
    }
    ParseHostPort(authority, defaultPort);
    // The delimiter at end goes along, because SplitPathQueryFragment needs it to tell a path from
    // a query or a fragment.
    if (end < url.size())
        SplitPathQueryFragment(url.substr(end));
}

void TQURL::ParseHostPort(std::string const& hostPart, char const* defaultPort) {
    std::string::size_type portColon;
    if (!hostPart.empty() && hostPart[0] == '[') {
        // An IPv6 literal: its colons are not the port's.
        std::string::size_type close = hostPart.find(']');
        // A closing bracket at index 1 means empty brackets.
        if (close == std::string::npos || close == 1)
            Refuse("wrong URL scheme, wrong host");
        for (std::string::size_type i = 1; i < close; ++i) {
            char c = hostPart[i];
            if (TQHexDigitValue(c) < 0 && c != ':' && c != '.')
                Refuse("wrong URL scheme, wrong host");
        }
        if (close + 1 < hostPart.size() && hostPart[close + 1] != ':')
            Refuse("wrong URL scheme, wrong host");
        portColon = close + 1 < hostPart.size() ? close + 1 : std::string::npos;
    } else {
        // An IPv6 address without brackets fails below: "::1" leaves ":1" as the port, which is
        // not a number.
        portColon = hostPart.find(':');
    }

    if (portColon == std::string::npos) {
        host = hostPart;
        port = defaultPort;
    } else {
        host = hostPart.substr(0, portColon);
        port = hostPart.substr(portColon + 1);
        unsigned long value = 0;
        for (char c : port) {
            if (!IsDigit(c))
                Refuse("wrong URL scheme, wrong port number");
            value = value * 10 + static_cast<unsigned long>(c - '0');
            // Checked after each digit, so value stays at or below 655359 however long the text
            // is. The port keeps its spelling, leading zeros included.
            if (value > 65535)
                Refuse("wrong URL scheme, wrong port number");
        }
        if (port.empty())
            Refuse("wrong URL scheme, wrong port number");
        if (host.empty())
            Refuse("wrong URL scheme, missing host");
    }
    // A bracketed host was checked above, and its brackets and colons would not pass IsHostByte.
    if (!host.empty() && host[0] != '[') {
        for (char c : host) {
            if (!IsHostByte(c))
                Refuse("wrong URL scheme, wrong host");
        }
    }
}

void TQURL::ParseFile(std::string const& url, std::string::size_type afterColon) {
    if (url.compare(afterColon, 2, "//") != 0)
        Refuse("wrong URL scheme");
    SplitPathQueryFragment(url.substr(afterColon + 2));
}

// The fragment is everything after the first "#", a "?" in it included; the
// query is what lies between the first "?" before it and the "#".
void TQURL::SplitPathQueryFragment(std::string const& rest) {
    std::string::size_type hash = rest.find('#');
    std::string beforeHash = rest.substr(0, hash);
    if (hash != std::string::npos)
        fragment = rest.substr(hash + 1);
    // Searching the part before the "#" gives "/p#f?x" the fragment "f?x" and an empty query.
    std::string::size_type question = beforeHash.find('?');
    path = beforeHash.substr(0, question);
    if (question != std::string::npos)
        query = beforeHash.substr(question + 1);
}

// Gives 0 for an empty port, as a file URL has. The range test comes before the multiplication and
// keeps value from overflowing.
unsigned int TQURL::PortNumber() const {
    unsigned int value = 0;
    for (char c : port) {
        if (!IsDigit(c) || value > 65535)
            return 0;
        value = value * 10 + static_cast<unsigned int>(c - '0');
    }
    return value;
}

std::string TQURL::HostAddress() const {
    // The host keeps its brackets so that Resolve can write it back into a URL; this returns "::1"
    // for "[::1]".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

TQURL TQURL::Resolve(std::string const& reference) const {
    // The fragment is dropped here and the base's own is not copied below, so the result has none.
    std::string ref = reference.substr(0, reference.find('#'));
    if (HasScheme(ref) || ref.compare(0, 2, "//") == 0) {
        TQURL resolved(HasScheme(ref) ? ref : scheme + ":" + ref, direction);
        // User information goes to no other server than the one it was given for.
        if (resolved.user.empty() && resolved.scheme == scheme && resolved.host == host &&
            resolved.PortNumber() == PortNumber()) {
            resolved.user = user;
            resolved.password = password;
        }
        return resolved;
    }

    std::string::size_type question = ref.find('?');
    std::string refPath = ref.substr(0, question);
    std::string refQuery = question == std::string::npos ? std::string() : ref.substr(question + 1);
    std::string newPath;
    std::string newQuery = refQuery;
    // An empty reference path keeps the base path: "?x" replaces just the query, and an empty
    // reference keeps the query as well.
    if (refPath.empty()) {
        newPath = path;
        if (question == std::string::npos)
            newQuery = query;
    } else if (refPath[0] == '/') {
        newPath = RemoveDotSegments(refPath);
    } else {
        // The reference replaces what follows the last slash: base "/a/b" with "../c" gives
        // "/a/../c" and then "/c".
        std::string::size_type lastSlash = path.rfind('/');
        std::string directory =
            lastSlash == std::string::npos ? "/" : path.substr(0, lastSlash + 1);
        newPath = RemoveDotSegments(directory + refPath);
    }
    std::string text = scheme + "://" + host;
    if (!port.empty())
        text += ":" + port;
    text += newPath;
    if (!newQuery.empty() || (question != std::string::npos && refPath.empty()))
        text += "?" + newQuery;
    TQURL resolved(text, direction);
    // This branch stays on the base's server, so its user information carries over; it is copied
    // directly instead of being written into the text and parsed again.
    resolved.user = user;
    resolved.password = password;
    return resolved;
}
