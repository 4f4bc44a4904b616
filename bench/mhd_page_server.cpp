// mhd_page_server: a yardstick of the HTTP comparison (bench/
// http_server_compare.sh), never linked into the library. libmicrohttpd serves
// the bytes of a file (the page that page_server renders) for every request,
// with the headers page_server sends (Date is libmicrohttpd's own), kept
// alive, TCP_NODELAY on every connection.
//
//   mhd_page_server PORT thread|pool PAGE_FILE
//
// "thread": a thread per connection (page_server's architecture); "pool":
// libmicrohttpd's epoll loop on a pool of 8 threads. Runs until standard
// input ends.
#include <microhttpd.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

// Answered on the second call, once the whole request is in: a response
// queued on the first (before libmicrohttpd knows there is no body) closes
// the connection after it.
MHD_Result Answer(void* page, MHD_Connection* connection, char const*, char const*, char const*,
                  char const*, std::size_t*, void** request) {
    static int seen;
    if (!*request) {
        *request = &seen;
        return MHD_YES;
    }
    return MHD_queue_response(connection, MHD_HTTP_OK, static_cast<MHD_Response*>(page));
}

void NoDelay(void*, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    if (code != MHD_CONNECTION_NOTIFY_STARTED)
        return;
    MHD_ConnectionInfo const* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    int const on = 1;
    if (info)
        ::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[2], "thread") != 0 && std::strcmp(argv[2], "pool") != 0)) {
        std::cerr << "usage: mhd_page_server PORT thread|pool PAGE_FILE\n";
        return 2;
    }
    std::ifstream file(argv[3], std::ios::binary);
    std::string const page((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        std::cerr << "mhd_page_server: cannot read " << argv[3] << "\n";
        return 1;
    }
    // One response for every request: libmicrohttpd counts its uses.
    MHD_Response* response = MHD_create_response_from_buffer(
        page.size(), const_cast<char*>(page.data()), MHD_RESPMEM_PERSISTENT);
    char modified[64];
    std::time_t const now = std::time(nullptr);
    std::strftime(modified, sizeof modified, "%a %b %d %H:%M:%S %Y", std::localtime(&now));
    MHD_add_response_header(response, "Cache-Control", "max-age=0, no-cache");
    MHD_add_response_header(response, "Content-Type", "text/html");
    MHD_add_response_header(response, "Last-Modified", modified);
    MHD_add_response_header(response, "MIME-Version", "1.0");
    MHD_add_response_header(response, "Server", "libmicrohttpd");

    auto const port = static_cast<std::uint16_t>(std::strtoul(argv[1], nullptr, 10));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool const pool = std::strcmp(argv[2], "pool") == 0;
    unsigned int const flags =
        MHD_USE_ERROR_LOG | (pool ? MHD_USE_EPOLL_INTERNAL_THREAD
                                  : MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL_INTERNAL_THREAD);
    MHD_Daemon* daemon =
        pool ? MHD_start_daemon(flags, port, nullptr, nullptr, &Answer, response,
                                MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_NOTIFY_CONNECTION,
                                &NoDelay, nullptr, MHD_OPTION_THREAD_POOL_SIZE, 8u,
                                MHD_OPTION_LISTEN_BACKLOG_SIZE, 256u, MHD_OPTION_END)
             : MHD_start_daemon(flags, port, nullptr, nullptr, &Answer, response,
                                MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_NOTIFY_CONNECTION,
                                &NoDelay, nullptr, MHD_OPTION_LISTEN_BACKLOG_SIZE, 256u,
                                MHD_OPTION_END);
    if (!daemon) {
        std::cerr << "mhd_page_server: cannot listen on port " << port << "\n";
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
    }
    MHD_stop_daemon(daemon);
    MHD_destroy_response(response);
    return 0;
}
