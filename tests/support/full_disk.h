// Makes the disk look full to the test process: while a FullDisk lives,
// writes that would grow a file beyond the given size fail with EFBIG (the
// signal that would end the process is ignored). One at a time, created and
// destroyed on the test's main thread.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

class FullDisk {
public:
    explicit FullDisk(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old_;
        small.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FullDisk(FullDisk const&) = delete;
    FullDisk& operator=(FullDisk const&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};
