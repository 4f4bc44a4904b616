// The server a browser test talks to: HTTP workers on 127.0.0.1 (port 0,
// written as the first line of standard output) serving a test page, and
// answering every POST with the form fields the worker decoded, as JSON.
// It runs until its standard input ends.
#include "test_server.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

char const kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>pexo wire test</title></head>
<body>
<form id="classic" method="post" action="/submit" accept-charset="utf-8">
<input name="name" value="caf&#233; &amp; co">
<input name="narvoid" value="abc">
<input type="submit" id="send">
</form>
</body></html>
)";

std::string Json(std::string const& text) {
    std::string out = "\"";
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void Answer(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    out.SetState(TQ_RESPONSE_BUSY);
    if (in.requestType == TQ_REQUEST_POST) {
        std::string fields = "{";
        for (auto const& field : in.form)
            fields += (fields.size() > 1 ? "," : "") + Json(field.first) + ":" + Json(field.second);
        // A page the browser shows declares its encoding; fetch reads UTF-8.
        std::string const page = in.path == "/submit" ? "<meta charset=\"utf-8\">" : "";
        out.SetHTMLResponse200(page + fields + "}");
    } else if (in.path == "/index.html") {
        out.SetHTMLResponse200(kPage);
    } else {
        out.SetHTMLResponse200("<p>" + in.path + "</p>");
    }
    out.SetState(TQ_RESPONSE_READY);
}

} // namespace

int main() {
    TestServer server;
    server.context.SetAnswer(Answer);
    std::cout << server.port << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
