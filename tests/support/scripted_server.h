// A scripted HTTP server on 127.0.0.1 (a port the system chooses) for client
// tests. Each accepted connection plays the next script: it reads the request
// head (kept for the test), sends the script's pieces one write each with a
// pause between them (TCP_NODELAY, so the client tends to see the chosen
// splits), and then closes (or resets, when the script says so), or holds the
// connection open until the client closes it or the server stops. Connections
// beyond the scripts are closed at once. Plain POSIX sockets: the peer shares
// no code with the client.
#pragma once

#include "support/loopback_listener.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

struct Script {
    std::vector<std::string> pieces;
    bool holdOpen = false;
    std::chrono::milliseconds pause{5};
    // Ends the connection with a reset (RST) after the last piece instead of
    // an orderly close.
    bool reset = false;
};

// The text cut at the given positions (ascending, within the text).
inline std::vector<std::string> SplitAt(std::string const& text, std::vector<std::size_t> cuts) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        pieces.push_back(text.substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

// The body in chunked transfer coding, in chunks of the given sizes in turn
// (the last one repeated), ended by the last chunk.
inline std::string ChunkedCoding(std::string const& body, std::vector<std::size_t> const& sizes) {
    std::string coded;
    std::size_t at = 0;
    for (std::size_t i = 0; at < body.size(); ++i) {
        std::size_t size = std::min(sizes[std::min(i, sizes.size() - 1)], body.size() - at);
        char line[24];
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        coded += line + body.substr(at, size) + "\r\n";
        at += size;
    }
    return coded + "0\r\n\r\n";
}

class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Script> scripts = {}) : scripts_(std::move(scripts)) {
        listener_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] { Run(); });
    }
    ScriptedServer(ScriptedServer const&) = delete;
    ScriptedServer& operator=(ScriptedServer const&) = delete;
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    unsigned int port() const { return port_; }
    std::string Url(std::string const& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Appends a script for a later connection.
    void Add(Script script) {
        std::lock_guard<std::mutex> lock(mutex_);
        scripts_.push_back(std::move(script));
    }
    // The request heads received so far, in order.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    bool WaitReadable(int fd) {
        while (!stop_) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0)
                return true;
        }
        return false;
    }

    void Run() {
        std::size_t next = 0;
        while (WaitReadable(listener_)) {
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            Script script;
            bool scripted = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (next < scripts_.size()) {
                    script = scripts_[next++];
                    scripted = true;
                }
            }
            if (scripted)
                Play(connection, script);
            if (scripted && script.reset) {
                // Closing with a zero linger time sends a reset.
                linger abort{1, 0};
                ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            }
            ::close(connection);
        }
    }

    void Play(int connection, Script const& script) {
        int on = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string head;
        char block[4096];
        while (head.find("\r\n\r\n") == std::string::npos && WaitReadable(connection)) {
            ssize_t got = ::read(connection, block, sizeof block);
            if (got <= 0)
                break;
            head.append(block, static_cast<std::size_t>(got));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(head);
        }
        for (std::size_t i = 0; i < script.pieces.size() && !stop_; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(script.pause);
            std::string const& piece = script.pieces[i];
            std::size_t done = 0;
            while (done < piece.size()) {
                ssize_t sent =
                    ::send(connection, piece.data() + done, piece.size() - done, MSG_NOSIGNAL);
                if (sent <= 0)
                    return;
                done += static_cast<std::size_t>(sent);
            }
        }
        // Held open until the client goes away (or the server stops).
        while (script.holdOpen && WaitReadable(connection)) {
            if (::read(connection, block, sizeof block) <= 0)
                break;
        }
    }

    std::vector<Script> scripts_;
    int listener_ = -1;
    unsigned int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};
