// TQHTMLinHeader: one parsed HTTP request. The connection's HTTP worker owns
// one per connection, empties it with Reset before each request, fills it and
// hands it by reference to a request context, which reads it in a job of its
// own; the worker touches it again only after the context has answered. The
// record owns its body buffer and the worker's peerGone hook; it has no lock.
//
// Header values are stored as received without the line end and without the
// blanks around them; header names are lower-cased. Form fields keep their
// names as received.
#pragma once

#include "base/byte_buffer.h"
#include "model/date.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

enum TQRequestType : std::int32_t {
    TQ_REQUEST_GET = 0,
    TQ_REQUEST_POST = 1,
    TQ_REQUEST_PREPOST = 2, // never set by the HTTP worker
    TQ_REQUEST_NARVO = 3,   // the framework's own method "NARVO"
};

class TQHTMLinHeader {
public:
    // An empty record: body buffer allocated, keepAlive 86400, requestTime now.
    TQHTMLinHeader();
    TQHTMLinHeader(TQHTMLinHeader const&) = delete;
    TQHTMLinHeader& operator=(TQHTMLinHeader const&) = delete;
    ~TQHTMLinHeader();

    // Empties every field of the previous request (a fresh body buffer with
    // growth increment 10024, keepAlive 86400, requestType GET) and sets
    // requestTime to now.
    void Reset();
    // The body buffer. With size 0 and a buffer present: that buffer.
    // Otherwise a new, empty one with growth increment size replaces it.
    TQInputStreamBinary* TheBuffer(int size);
    // Looks the name up, lower-cased, among the header fields (the form
    // fields); copies the value and returns true when present, else leaves
    // value alone and returns false. Form names are kept as received, so a
    // field sent with capitals is not found.
    bool GetHeaderString(std::string name, std::string& value);
    bool GetFormString(std::string name, std::string& value);
    // Replaces `form` by the raw fields of the target's query (after the
    // first "?"): rows at "&", name and value at "="; a row that does not give
    // exactly two pieces is skipped; nothing is decoded; a later name wins.
    void MapURLGEToptions();
    // The same split over the body text (up to its first NUL byte) into
    // `form`, when contentLength is not 0; returns the number of fields.
    int __PrepareBufferContent();
    // dirPart, "/" + extraPart when that is not empty, "/" + lastPart: the
    // path contexts use as the key of their commands and pages.
    std::string GethttprequestURL_A();

    std::string method;    // as received: "GET", "POST", "NARVO"
    std::string target;    // as on the request line, query and anchor included
    std::string dirPart;   // path before its last "/" ("/a" for "/a/b.html")
    std::string extraPart; // left empty by the parser
    std::string lastPart;  // path after its last "/" (empty for "/a/")
    std::string referer;
    int hasReferer = 0;
    std::string host;
    std::string protocol; // "HTTP/1.1"
    // Body length announced by "Content-Length" (or decoded from a chunked
    // body); 64 bits, since a peer may announce more than 2 GB.
    std::int64_t contentLength = 0;
    std::string contentType;
    std::unique_ptr<TQInputStreamBinary> body; // never null
    // Seconds from a "Keep-Alive" header, 86400 when absent. Informational:
    // the server's own limits decide how long a connection may stay idle.
    int keepAlive = 86400;
    TQRequestType requestType = TQ_REQUEST_GET;
    // Header fields by lower-cased name, plus the parser's entries whose names
    // begin with "#": "#first_line", "#first_line_0" .. "_2" (method, target,
    // protocol), "#formulardata" (number of decoded form fields),
    // "#formulardata<i>lhv"/"rhv" (their names and values), "#hasanchor",
    // "#docanchor", "#allformdataget" (the raw query).
    std::map<std::string, std::string> headers;
    bool badLine = false; // the head held a line the parser could not read
    std::map<std::string, std::string> form;
    std::string fileToSend; // file-system path a file check found
    std::string path;       // target without anchor and query, always from "/"
    TQDatum requestTime;    // when the record was last reset
    // Whether the peer of the request's connection has gone: it ended the
    // connection or its sending side, or the connection failed or was closed.
    // Set by the connection's worker before the record is shared and kept by
    // Reset; empty when no connection is watched. Never blocks and takes no
    // received byte (a next request may wait there); a context calls it from
    // its own job while the request is its own (while a program runs).
    std::function<bool()> peerGone;

private:
    // The body buffer is the one Reset made and still empty: the next Reset
    // may keep it instead of making another.
    bool bodyUntouched_ = false;
};
