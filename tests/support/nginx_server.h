// Debian's nginx (scripts/deps installs it) as a real HTTP server for client
// tests: started by the test on 127.0.0.1 as one foreground process (no
// daemon, no master) with a configuration of the test's own in a fresh
// temporary directory, which also takes its logs and temporary files, and
// stopped when the object goes. The test's directives go into the server
// block; "@PORT@" in them stands for the port and "@DIR@" for the temporary
// directory. The type map names ".txt" text/plain and ".mjpg"
// "multipart/x-mixed-replace;boundary=pexoframe"; everything else is
// application/octet-stream.
#pragma once

#include "support/loopback_listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class NginxServer {
public:
    static constexpr char const* kProgram = "/usr/sbin/nginx";

    NginxServer(std::string const& root, std::string const& directives) {
        std::string pattern = ::testing::TempDir() + "pexo-nginx-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr)
            return;
        dir_ = pattern;
        std::filesystem::create_directory(dir_ + "/tmp");
        // The port is chosen free and handed over; another program may take
        // it in between, so a start that fails is tried again.
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt)
            Start(root, directives);
    }
    NginxServer(NginxServer const&) = delete;
    NginxServer& operator=(NginxServer const&) = delete;
    ~NginxServer() {
        Stop();
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }

    // 0 when nginx could not be started (see Report()).
    unsigned int port() const { return port_; }
    std::string Url(std::string const& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // What nginx wrote to its error log and standard error, for messages.
    std::string Report() const {
        if (::access(kProgram, X_OK) != 0)
            return std::string(kProgram) + " is missing: scripts/deps installs Debian's nginx";
        return Slurp(dir_ + "/error.log") + Slurp(dir_ + "/stderr.log");
    }

private:
    static std::string Slurp(std::string const& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::string Replaced(std::string text, std::string const& from, std::string const& to) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }

    static bool Accepts(unsigned int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    void Start(std::string const& root, std::string const& directives) {
        unsigned int port = 0;
        int probe = ListenOnLoopback(port);
        if (probe >= 0)
            ::close(probe);
        if (port == 0)
            return;
        std::string conf = "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                           "pid @DIR@/nginx.pid;\nerror_log @DIR@/error.log;\n"
                           "events { worker_connections 64; }\n"
                           "http {\n"
                           "  access_log off;\n"
                           "  client_body_temp_path @DIR@/tmp; proxy_temp_path @DIR@/tmp;\n"
                           "  fastcgi_temp_path @DIR@/tmp; uwsgi_temp_path @DIR@/tmp;\n"
                           "  scgi_temp_path @DIR@/tmp;\n"
                           "  types { text/plain txt;\n"
                           "    \"multipart/x-mixed-replace;boundary=pexoframe\" mjpg; }\n"
                           "  default_type application/octet-stream;\n"
                           "  server {\n"
                           "    listen 127.0.0.1:@PORT@;\n"
                           "    root \"" +
                           root + "\";\n" + directives +
                           "\n  }\n"
                           "}\n";
        conf = Replaced(Replaced(conf, "@DIR@", dir_), "@PORT@", std::to_string(port));
        std::ofstream(dir_ + "/nginx.conf", std::ios::trunc) << conf;

        std::string prefix = dir_ + "/";
        std::string errors = dir_ + "/error.log";
        std::string config = dir_ + "/nginx.conf";
        std::string stderrPath = dir_ + "/stderr.log";
        pid_t child = ::fork();
        if (child == 0) {
            int out = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::execl(kProgram, kProgram, "-p", prefix.c_str(), "-e", errors.c_str(), "-c",
                    config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (child < 0)
            return;
        // Ready once it accepts; a start that fails (a taken port, a bad
        // configuration) ends the process. The guard only catches a hang.
        auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child)
                return;
            if (Accepts(port)) {
                pid_ = child;
                port_ = port;
                return;
            }
            if (std::chrono::steady_clock::now() > guard) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > guard) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }

    std::string dir_;
    unsigned int port_ = 0;
    pid_t pid_ = -1;
};
