// upload_server: the server of the upload benchmark (bench/upload_growth.sh).
// The library's server with its body limit raised to 128 MB, whose default
// context runs the CGI programs in cgi-bin/ of the working directory (the
// benchmark's takes the body and answers its length).
//
//   upload_server PORT   (runs until "quit", SIGINT or SIGTERM)
#include <server/application.h>
#include <server/console_startup.h>
#include <storage/app_storage.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: upload_server PORT\n";
        return 2;
    }
    unsigned int const port = static_cast<unsigned int>(std::strtoul(argv[1], nullptr, 10));
    try {
        return TQRunApplication(
            "narvobench", "upload",
            [port](TQAppViewportBase* viewport, bool) -> TQNarvoApplication* {
                auto* application = new TQNarvoApplicationServerOnly(
                    *viewport->storage,
                    {TQNarvoInterfaceProps("127.0.0.1", port, TQ_PROTOCOL_HTTP)},
                    TQNarvoApplication::NoContexts(), {{"cgibinpath", "cgi-bin/"}});
                TQHTTPLimits limits;
                limits.bodyBytes = std::int64_t{128} << 20;
                application->SetHTTPLimits(limits);
                return application;
            },
            1, argv);
    } catch (std::exception const& failure) {
        std::cerr << "upload_server: " << failure.what() << "\n";
        return 1;
    }
}
