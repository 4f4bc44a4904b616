#include "base/logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string TempPath(std::string const& name) {
    return ::testing::TempDir() + name + "." + std::to_string(::getpid());
}

// Logs through the global logger when it is destroyed: a thread_local or static
// object of an application whose destructor reports something.
struct LogsWhenDestroyed {
    ~LogsWhenDestroyed() {
        for (int d = 0; d <= 9; ++d)
            __logger.Debugstream(d) << "destroyed " << d << ' ' << 2.5 << std::endl;
    }
};

std::string ReadFile(std::string const& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

TEST(TQLogStream, DestinationTable) {
    TQLogStream logger("/dev/null");
    std::ostringstream three, zero;
    std::ostream& own = logger.Debugstream(1);
    logger.redirect(3, three);
    // Destination 9 is outside 0..8: redirecting it changes nothing.
    std::ostringstream nine;
    logger.redirect(9, nine);

    struct Case {
        unsigned int destination;
        std::ostream* expected;
    };
    for (Case c : {Case{3, &three}, Case{1, &own}, Case{8, &own}, Case{0, &own}, Case{9, &own},
                   Case{10, &own}, Case{0xFFFFFFFFu, &own}}) {
        EXPECT_EQ(&logger.Debugstream(static_cast<log_dest>(c.destination)), c.expected)
            << "destination " << c.destination;
    }

    logger.redirect(0, zero);
    for (unsigned int d : {0u, 9u, 10u, 1000u})
        EXPECT_EQ(&logger.Debugstream(static_cast<log_dest>(d)), &zero) << "destination " << d;
    EXPECT_EQ(&logger.Debugstream(3), &three);
    EXPECT_EQ(&logger.Debugstream(4), &own);

    logger.Debugstream(3) << "hello" << 42 << std::endl;
    EXPECT_EQ(three.str(), "hello42\n");
}

TEST(TQLogStream, GlobalLoggerDiscardsEveryDestination) {
    for (int d = -1; d <= 12; ++d) {
        std::ostream& out = __logger.Debugstream(d);
        out << "discarded " << d << std::endl;
        EXPECT_TRUE(out.good()) << "destination " << d;
    }
}

// A destination discards while it is not redirected and the logger's own file
// is the null device; a file of its own, or a redirection, is read by someone.
TEST(TQLogStream, DiscardsOnlyWhatNobodyCanRead) {
    TQLogStream nothing("/dev/null");
    std::ostringstream four;
    nothing.redirect(4, four);
    for (int d = 0; d <= 8; ++d)
        EXPECT_EQ(nothing.Discards(static_cast<log_dest>(d)), d != 4) << "destination " << d;
    std::string const path = TempPath("logger_discards");
    {
        TQLogStream file(path);
        EXPECT_FALSE(file.Discards(TQ_LOG_ACCESS));
    }
    std::remove(path.c_str());
}

TEST(TQLogStream, WritesToItsOwnFileAndTruncatesIt) {
    std::string path = TempPath("logger_truncate");
    {
        std::ofstream old(path);
        old << "old content that must go";
    }
    {
        TQLogStream logger(path);
        logger.Debugstream(5) << "line" << std::endl;
    }
    EXPECT_EQ(ReadFile(path), "line\n");
    std::remove(path.c_str());
}

TEST(TQLogStream, FileThatCannotBeCreatedDropsWritesSilently) {
    TQLogStream logger("/nonexistent-directory/for/sure/log.txt");
    logger.Debugstream(2) << "dropped" << std::endl;
    std::ostringstream two;
    logger.redirect(2, two);
    logger.Debugstream(2) << "kept";
    EXPECT_EQ(two.str(), "kept");
}

TEST(TQLogStream, ManyThreadsWriteTheDefaultDestinationWhileItIsRedirected) {
    // The default destinations are written by every job thread at once; run
    // under ThreadSanitizer this shows any shared state.
    TQLogStream logger("/dev/null");
    std::ostringstream target;
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&logger, t] {
            for (int i = 0; i < 2000; ++i)
                logger.Debugstream(1 + (i % 2) * 5) << "thread " << t << " line " << i << std::endl;
        });
    }
    std::thread redirector([&logger, &target] {
        for (int i = 0; i < 100; ++i)
            logger.redirect(7, target); // destination 7 is not written above
    });
    for (auto& w : writers)
        w.join();
    redirector.join();
    EXPECT_EQ(&logger.Debugstream(7), &target);
}

TEST(TQLogStream, LineMutexKeepsLinesWholeOnASharedStream) {
    TQLogStream logger("/dev/null");
    std::ostringstream shared;
    logger.redirect(4, shared);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&logger, t] {
            for (int i = 0; i < 500; ++i) {
                std::lock_guard<std::mutex> lock(logger.GetMtxOrdem0());
                logger.Debugstream(4) << "t" << t << ":" << i << std::endl;
            }
        });
    }
    for (auto& w : writers)
        w.join();
    std::istringstream lines(shared.str());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line[0], 't');
        ASSERT_NE(line.find(':'), std::string::npos);
        ++count;
    }
    EXPECT_EQ(count, 2000);
}

TEST(TQLogStream, DestructorsLogAtTheEndOfAThreadAndOfTheProgram) {
    // Thread-local objects go in the reverse order of their construction, so
    // this one's destructor runs after anything the logger made for the thread.
    std::thread([] {
        thread_local LogsWhenDestroyed early;
        __logger.Debugstream(1) << "first write of the thread" << std::endl;
    }).join();

    // Static destructors run after every thread-local object of the main thread.
    EXPECT_EXIT(
        {
            __logger.Debugstream(1) << "first write" << std::endl;
            static LogsWhenDestroyed late;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
