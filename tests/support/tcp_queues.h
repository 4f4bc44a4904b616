// What the kernel lists of the TCP sockets on a local port (/proc/net/tcp and
// /proc/net/tcp6): the bytes each connection has received that its owner has
// not read yet, and the connections its listeners have not accepted yet. Lets
// a test wait until a server has taken what was sent to it, instead of
// guessing how long that takes on a loaded machine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

struct TcpQueues {
    // Bytes received and not read yet, by the port of the connection's peer.
    std::map<unsigned int, std::size_t> unread;
    // Connections waiting to be accepted, on every listener of the port.
    std::size_t backlog = 0;
};

// The queues of the sockets whose local port is `port`; for a server's port,
// its side of each connection and its listeners.
inline TcpQueues QueuesOnPort(unsigned int port) {
    // An address is "<hex address>:<hex port>".
    auto const portOf = [](std::string const& address) {
        std::size_t const colon = address.rfind(':');
        return colon == std::string::npos ? 0ul
                                          : std::stoul(address.substr(colon + 1), nullptr, 16);
    };
    TcpQueues queues;
    for (char const* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream lines(table);
        std::string line;
        std::getline(lines, line); // the column names
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, here, there, state, sizes;
            if (!(fields >> slot >> here >> there >> state >> sizes) || portOf(here) != port)
                continue;
            // "tx_queue:rx_queue"; a listener's rx_queue is its accept backlog.
            std::size_t const colon = sizes.find(':');
            if (colon == std::string::npos)
                continue;
            std::size_t const received = std::stoul(sizes.substr(colon + 1), nullptr, 16);
            if (state == "0A") {
                queues.backlog += received;
            } else {
                std::size_t& unread = queues.unread[static_cast<unsigned int>(portOf(there))];
                unread = std::max(unread, received);
            }
        }
    }
    return queues;
}
