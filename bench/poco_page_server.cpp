// poco_page_server: a yardstick of the HTTP comparison (bench/
// http_server_compare.sh), never linked into the library. POCO's HTTPServer
// serves the bytes of a file (the page that page_server renders) for every
// request, with the headers page_server sends (Date is POCO's own), kept
// alive; POCO's server sets TCP_NODELAY on each accepted connection. A
// connection holds a thread of the pool (up to 256) while it lives.
//
//   poco_page_server PORT PAGE_FILE      (runs until standard input ends)
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/ThreadPool.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

struct Page {
    std::string bytes;
    std::string modified;
};

class PageHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit PageHandler(Page const& page) : page_(page) {}
    void handleRequest(Poco::Net::HTTPServerRequest&,
                       Poco::Net::HTTPServerResponse& response) override {
        response.set("Cache-Control", "max-age=0, no-cache");
        response.setContentType("text/html");
        response.set("Last-Modified", page_.modified);
        response.set("MIME-Version", "1.0");
        response.sendBuffer(page_.bytes.data(), page_.bytes.size());
    }

private:
    Page const& page_;
};

class PageFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit PageFactory(Page const& page) : page_(page) {}
    Poco::Net::HTTPRequestHandler*
    createRequestHandler(Poco::Net::HTTPServerRequest const&) override {
        return new PageHandler(page_);
    }

private:
    Page const& page_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: poco_page_server PORT PAGE_FILE\n";
        return 2;
    }
    Page page;
    std::ifstream file(argv[2], std::ios::binary);
    page.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    char modified[64];
    std::time_t const now = std::time(nullptr);
    std::strftime(modified, sizeof modified, "%a %b %d %H:%M:%S %Y", std::localtime(&now));
    page.modified = modified;
    try {
        auto const port = static_cast<Poco::UInt16>(std::strtoul(argv[1], nullptr, 10));
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", port), 256);
        Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(256);
        params->setMaxQueued(256);
        params->setKeepAlive(true);
        params->setMaxKeepAliveRequests(0); // no limit
        params->setSoftwareVersion("POCO");
        Poco::ThreadPool pool(16, 256);
        Poco::Net::HTTPServer server(new PageFactory(page), pool, socket, params);
        server.start();
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
        }
        server.stop();
    } catch (Poco::Exception const& failure) {
        std::cerr << "poco_page_server: " << failure.displayText() << "\n";
        return 1;
    }
    return 0;
}
