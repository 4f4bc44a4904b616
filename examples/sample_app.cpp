// pexo_sample_app: the sample application, run from the console.
//
//   pexo_sample_app [port] [--browser]
//
// Serves a small page on the port (0, the default, lets the system choose) of
// every address of the machine, IPv6 and IPv4, as every interface of the
// library listens: others on the network can reach it too. Runs through the
// console start-up, prints the address to open on this machine
// (http://127.0.0.1:port/) and serves until "quit" is typed or SIGINT/SIGTERM
// arrives; once its input ends (started by a service manager, nohup or a
// container) it says so and serves on until a signal. Its banner tells to type
// quit only when standard input is a terminal. With --browser it opens that
// address in the first browser it finds instead.
//
// The page lives in a context on the server: "/" forwards the browser to it
// (the default context's index command, through the application's context
// factory), and its button runs the command "press" there, which changes the
// page before it is sent again.
#include <contexts/start_context_n.h>
#include <model/html/element_family.h>
#include <reader/data_reader.h>
#include <server/application.h>
#include <server/console_startup.h>
#include <server/sample_application.h>
#include <storage/app_storage.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

char const kPage[] = R"(<!DOCTYPE html>
<html>
<head>
<title>libpexo sample</title>
<link rel="stylesheet" type="text/css" href="narvocss.css">
</head>
<body>
<h1>libpexo sample application</h1>
<p>This page lives in a context on the server. The button runs the command
"press" there, which changes the page before it is sent again.</p>
<p id="count">Pressed 0 times.</p>
<form action="page.html" method="POST">
<input type="hidden" name="narvocommand" value="press">
<input type="submit" value="Press">
</form>
</body>
</html>
)";

// The application's page: its own index command shows it; "press" counts.
class SamplePage : public TQHTMLStartKontextN {
public:
    SamplePage(TQNarvoApplication* owner, TQHTMLStartKontextN* opener)
        : TQHTMLStartKontextN(owner, 0, "page.html", owner->extendedParams, opener, "", nullptr) {
        document = new TQHTML_Document2;
        TQDataReader reader;
        reader.ReadHTMLDocumentFromString(kPage, *document, 0);
        InsertFormNarvoid(GetMainContextID());
        commands["/page.html"] = commands.at("/index.html");
        commands["press"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader&, TQHTMLoutHeader& out,
                               std::string) { static_cast<SamplePage*>(self)->Press(out); };
    }

private:
    void Press(TQHTMLoutHeader& out) {
        ++presses_;
        TQXMLComplexElement* count = document->FindObject("id", "count");
        if (count) {
            count->RemoveSubelements();
            count->PushBackChildElement(
                new TQHTML_text2("Pressed " + std::to_string(presses_) + " times."));
        }
        out.SetHTMLResponse200(GetBuffer());
    }

    unsigned int presses_ = 0;
};

// The interface's host names the address a local browser opens; the server
// listens on every address of the port whatever it says.
class SampleApp : public TQNarvoApplication {
public:
    SampleApp(TQPersistentAppStorage& appStorage, unsigned int port, bool browser)
        : TQNarvoApplication(appStorage,
                             {TQNarvoInterfaceProps("127.0.0.1", port, TQ_PROTOCOL_HTTP)}),
          browser_(browser) {
        contextFactory = [](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
            return new SamplePage(application, opener);
        };
    }
    ~SampleApp() override { scheduler.Stop(); }

    void AppStart(std::string host, int port, std::string const& protocol,
                  TQNarvoInterfaceDevice* device) override {
        if (browser_) {
            TQNarvoApplication::AppStart(host, port, protocol, device);
            return;
        }
        std::string const number = std::to_string(port);
        // Only at a terminal can someone type quit; without one (</dev/null,
        // nohup, a service manager, a pipe) a signal stops the application.
        std::string const stop = ::isatty(STDIN_FILENO) == 1
                                     ? "type quit or press Ctrl-C to stop"
                                     : "stop it with Ctrl-C or kill " + std::to_string(::getpid());
        std::cout << "libpexo sample application: serving port " + number +
                         " on every address of this machine (IPv6 and IPv4), so others on the "
                         "network can reach it too; open " +
                         protocol + "://" + host + ":" + number + "/ here (" + stop + ")\n"
                  << std::flush;
    }

private:
    bool browser_;
};

} // namespace

int main(int argc, char** argv) {
    unsigned int port = 0;
    bool browser = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--browser") == 0) {
            browser = true;
        } else {
            char* end = nullptr;
            unsigned long const value = std::strtoul(argv[i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || value > 65535) {
                std::cerr << "usage: pexo_sample_app [port] [--browser]\n";
                return 2;
            }
            port = static_cast<unsigned int>(value);
        }
    }
    try {
        return TQRunApplication(
            "narvothree", "sample",
            [port, browser](TQAppViewportBase* viewport, bool) -> TQNarvoApplication* {
                return new SampleApp(*viewport->storage, port, browser);
            },
            argc, argv);
    } catch (std::exception const& failure) {
        std::cerr << "pexo_sample_app: " << failure.what() << "\n";
        return 1;
    }
}
