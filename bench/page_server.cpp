// page_server: the benchmark's server. Like the sample application, "/"
// forwards the browser to a context of its own whose page is rendered from
// the context's element tree on every request; the page is a device's status
// page of about 1.5 KB, the size the HTTP comparison measures.
//
//   page_server PORT [CONTEXTS]   (runs until "quit", SIGINT or SIGTERM;
//                                  CONTEXTS: the bound on living contexts, 128)
#include <contexts/start_context_n.h>
#include <model/html/element_family.h>
#include <reader/data_reader.h>
#include <server/application.h>
#include <server/console_startup.h>
#include <storage/app_storage.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

char const kPage[] = R"(<!DOCTYPE html>
<html>
<head>
<title>Pump station 3</title>
<link rel="stylesheet" type="text/css" href="narvocss.css">
</head>
<body>
<h1>Pump station 3</h1>
<p>Status of the station's drives, read from the devices when the page was
built. Values in red are outside their limits; the log keeps the last hour.</p>
<table id="drives">
<tr><th>Drive</th><th>State</th><th>Speed</th><th>Current</th><th>Temperature</th></tr>
<tr><td>Pump 1</td><td>running</td><td>1480 rpm</td><td>12.4 A</td><td>61 &deg;C</td></tr>
<tr><td>Pump 2</td><td>running</td><td>1475 rpm</td><td>12.1 A</td><td>59 &deg;C</td></tr>
<tr><td>Pump 3</td><td>standby</td><td>0 rpm</td><td>0.0 A</td><td>24 &deg;C</td></tr>
<tr><td>Valve A</td><td>open</td><td>-</td><td>0.3 A</td><td>22 &deg;C</td></tr>
<tr><td>Valve B</td><td>closed</td><td>-</td><td>0.0 A</td><td>22 &deg;C</td></tr>
<tr><td>Mixer</td><td>running</td><td>240 rpm</td><td>3.2 A</td><td>35 &deg;C</td></tr>
</table>
<p>Inlet pressure 2.31 bar, outlet pressure 6.02 bar, flow 84.7 m&sup3;/h.
Next service of pump 2 in 312 operating hours.</p>
<form action="page.html" method="POST">
<input type="hidden" name="narvocommand" value="refresh">
<input type="submit" value="Refresh">
</form>
</body>
</html>
)";

class StatusPage : public TQHTMLStartKontextN {
public:
    StatusPage(TQNarvoApplication* owner, TQHTMLStartKontextN* opener)
        : TQHTMLStartKontextN(owner, 0, "page.html", owner->extendedParams, opener, "", nullptr) {
        document = new TQHTML_Document2;
        TQDataReader reader;
        reader.ReadHTMLDocumentFromString(kPage, *document, 0);
        InsertFormNarvoid(GetMainContextID());
        commands["/page.html"] = commands.at("/index.html");
    }
};

class PageServer : public TQNarvoApplication {
public:
    PageServer(TQPersistentAppStorage& appStorage, unsigned int port, unsigned int contextLimit)
        : TQNarvoApplication(appStorage,
                             {TQNarvoInterfaceProps("127.0.0.1", port, TQ_PROTOCOL_HTTP)}) {
        contextFactory = [](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
            return new StatusPage(application, opener);
        };
        // A context per connection at 100 connections: the default bound (64)
        // would retire contexts that their connections still load.
        SetContextLimit(contextLimit);
    }
    ~PageServer() override { scheduler.Stop(); }

    void AppStart(std::string, int, std::string const&, TQNarvoInterfaceDevice*) override {}
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: page_server PORT [CONTEXTS]\n";
        return 2;
    }
    unsigned int const port = static_cast<unsigned int>(std::strtoul(argv[1], nullptr, 10));
    unsigned int const contexts =
        argc == 3 ? static_cast<unsigned int>(std::strtoul(argv[2], nullptr, 10)) : 128;
    try {
        return TQRunApplication(
            "narvobench", "page",
            [port, contexts](TQAppViewportBase* viewport, bool) -> TQNarvoApplication* {
                return new PageServer(*viewport->storage, port, contexts);
            },
            1, argv);
    } catch (std::exception const& failure) {
        std::cerr << "page_server: " << failure.what() << "\n";
        return 1;
    }
}
