// cgi_bench: programs run through TQcgi_bin_call per second while the process
// holds memory that other threads keep writing, as a server's jobs do while
// its CGI programs start; and how much those threads wrote meanwhile.
//
//   cgi_bench [-m MB] [-r RUNNERS] [-w WRITERS] [-d SECONDS] [PROGRAM]
//
// -m   memory held and written (default 256 MB), -r threads running the
//      program (default 4), -w threads writing the memory (default 2), -d the
//      run's length (default 5 s). PROGRAM: default /bin/true.
//
// Prints one line: runs/s, the writers' MB/s, failed runs. Run two builds of
// the library side by side (LD_LIBRARY_PATH) to compare them.
#include <base/byte_buffer.h>
#include <contexts/cgi_gateway.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::size_t const kPage = 4096;

} // namespace

int main(int argc, char** argv) {
    std::size_t megabytes = 256;
    unsigned int runners = 4;
    unsigned int writers = 2;
    double seconds = 5;
    std::string program = "/bin/true";
    for (int i = 1; i < argc; ++i) {
        std::string const flag = argv[i];
        if (i + 1 < argc && flag == "-m")
            megabytes = std::strtoul(argv[++i], nullptr, 10);
        else if (i + 1 < argc && flag == "-r")
            runners = static_cast<unsigned int>(std::strtoul(argv[++i], nullptr, 10));
        else if (i + 1 < argc && flag == "-w")
            writers = static_cast<unsigned int>(std::strtoul(argv[++i], nullptr, 10));
        else if (i + 1 < argc && flag == "-d")
            seconds = std::strtod(argv[++i], nullptr);
        else if (flag[0] != '-')
            program = flag;
        else {
            std::fprintf(stderr, "usage: cgi_bench [-m MB] [-r RUNNERS] [-w WRITERS] "
                                 "[-d SECONDS] [PROGRAM]\n");
            return 2;
        }
    }

    // Touched once, so that it is resident before the run.
    std::vector<char> memory(megabytes << 20, 1);
    std::atomic<bool> stop{false};
    std::atomic<unsigned long long> runs{0};
    std::atomic<unsigned long long> failed{0};
    std::atomic<unsigned long long> written{0};
    std::vector<std::thread> threads;
    for (unsigned int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            // Each writer its own share, a byte per page: the cost is the
            // page's, as for a server's scattered writes.
            std::size_t const share = memory.size() / std::max(1u, writers);
            char* const begin = memory.data() + w * share;
            unsigned long long pages = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                for (std::size_t at = 0; at < share; at += kPage)
                    ++begin[at];
                pages += share / kPage;
            }
            written += pages;
        });
    }
    for (unsigned int r = 0; r < runners; ++r) {
        threads.emplace_back([&] {
            TQCGILimits limits;
            limits.programs = 0; // the runners are the bound here
            while (!stop.load(std::memory_order_relaxed)) {
                TQInputStreamBinary data(16);
                try {
                    if (TQcgi_bin_call(program, {}, data, limits) == TQ_CGI_FINISHED)
                        ++runs;
                    else
                        ++failed;
                } catch (std::exception const&) {
                    ++failed;
                }
            }
        });
    }
    auto const start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& thread : threads)
        thread.join();
    double const elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.0f runs/s, writers %.1f M pages/s, %llu failed\n", runs / elapsed,
                written / elapsed / 1e6, failed.load());
    return failed == 0 ? 0 : 1;
}
