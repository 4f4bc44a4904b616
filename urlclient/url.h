// TQURL: one parsed URL as a plain value (scheme, user information, host,
// port, path, query, fragment, a numeric scheme code) together with the
// direction in which it is to be opened. The parser checks the network forms
// (http, https, ftp, narvo, narvos), fills in their default ports, and refuses
// what could not safely reach a request line: control characters anywhere,
// bytes that no host name holds, ports outside 0..65535. It never touches the
// network or the file system. A value is used by one thread at a time.
#pragma once

#include "server/protocols.h"

#include <cstdint>
#include <string>

class TQURL {
public:
    // Scheme codes.
    static constexpr std::int32_t kOther = 0;
    static constexpr std::int32_t kHttp = 3;
    static constexpr std::int32_t kHttps = 4;
    static constexpr std::int32_t kFile = 5;
    static constexpr std::int32_t kNarvo = 6;
    static constexpr std::int32_t kNarvos = 7;

    // Everything empty, scheme code 0, direction TQ_PROTOCOL_IN.
    TQURL() = default;
    // Parses the text. Throws TQException with one of: "missing URL scheme",
    // "wrong URL scheme", "wrong URL scheme, user not defined", "wrong URL
    // scheme, wrong port number", "wrong URL scheme, missing host", "wrong URL
    // scheme, wrong host", "not supported URL scheme", "control character in
    // URL". A scheme the parser does not know is accepted with only the scheme
    // set and code 0.
    TQURL(std::string url, TQNarvoProtocols direction);
    TQURL(TQURL const& other) = default;
    // Copies: the source keeps its values.
    TQURL(TQURL&& other) : TQURL(static_cast<TQURL const&>(other)) {}
    TQURL& operator=(TQURL const& other) = default;
    ~TQURL() = default;

    // The port as a number (0 when the port text is empty).
    unsigned int PortNumber() const;
    // The host as a resolver takes it: an IPv6 literal without its brackets.
    std::string HostAddress() const;
    // The reference (a Location value, say) resolved against this URL as a
    // browser does: absolute, scheme-relative, absolute-path, relative-path or
    // query-only; "." and ".." segments removed; the fragment dropped. The
    // result keeps this URL's direction and, on the same host, its user
    // information. Throws what the parser throws.
    TQURL Resolve(std::string const& reference) const;

    std::string scheme;   // as written before the first ":", case kept
    std::string user;     // user information before its ":"
    std::string password; // user information after its ":"
    std::string host;     // name or address text; an IPv6 literal keeps its brackets
    std::string port;     // decimal digits; the scheme's default for network forms
    std::string path;     // with its leading "/"; empty when none
    std::string query;    // after the "?", without it
    std::string fragment; // after the "#", without it
    std::int32_t schemeCode = kOther;
    TQNarvoProtocols direction = TQ_PROTOCOL_IN;

private:
    void ParseNetwork(std::string const& url, std::string::size_type afterColon,
                      char const* defaultPort);
    void ParseFile(std::string const& url, std::string::size_type afterColon);
    void ParseHostPort(std::string const& hostPart, char const* defaultPort);
    void SplitPathQueryFragment(std::string const& rest);
};
