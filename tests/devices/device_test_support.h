// Devices and messages that record what happens to them, shared by the device and the driver
// connector tests.
#pragma once

#include "devices/device.h"
#include "devices/message.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace device_test {

// How long a test waits for something that must happen before it calls it a hang.
constexpr std::chrono::seconds kPatience{60};

// Runs work on a thread of its own and waits for it. A deadlock cannot be recovered from:
// after kPatience the whole test program ends with a failure instead of hanging.
inline void FinishesOrDies(char const* what, std::function<void()> work) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread runner([&] {
        work();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        finished.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    if (!finished.wait_for(lock, kPatience, [&] { return done; })) {
        std::fprintf(stderr, "deadlock: %s did not finish\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    lock.unlock();
    runner.join();
}

// A message that counts its live instances, so a test sees which were deleted.
class TrackedMessage : public TQMessage {
public:
    TrackedMessage(std::atomic<int>& alive, std::string refID_)
        : alive_(alive), refID(std::move(refID_)) {
        ++alive_;
    }
    ~TrackedMessage() override { --alive_; }
    std::string GetRefID() const override { return refID; }

private:
    std::atomic<int>& alive_;

public:
    std::string refID;
};

// One message as a recording device received it.
struct Received {
    TQDevice_w_queue* sender;
    std::unique_ptr<TQMessage> message;
};

// Keeps every message that reaches its inbox, in order, and runs an optional reaction to each
// one in its inbox hook (with the device's turn held, like any hook).
class RecordingDevice : public TQDevice_w_queue {
public:
    using Reaction = std::function<void(RecordingDevice& self, TQMessage& msg)>;

    explicit RecordingDevice(TQVizuveScheduler2& scheduler) : TQDevice_w_queue(scheduler) {}
    ~RecordingDevice() override { _detach(); }

    bool _process_inbox_hook() override {
        ++hookCalls_;
        std::vector<TQMessageContainer*> taken;
        {
            std::lock_guard<std::mutex> lock(inboxMutex);
            taken.assign(inbox.begin(), inbox.end());
            inbox.clear();
        }
        for (TQMessageContainer* c : taken) {
            std::unique_ptr<TQMessageContainer> owned(c);
            for (TQMessage*& msg : c->messages) {
                std::unique_ptr<TQMessage> m(msg);
                msg = nullptr;
                TQMessage& ref = *m;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_.push_back({c->sender, std::move(m)});
                }
                changed_.notify_all();
                if (reaction)
                    reaction(*this, ref);
            }
        }
        return true;
    }

    void _process_in_and_out() override {
        TQDevice_w_queue::_process_in_and_out();
        ++pumpsDone_;
    }

    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_.size();
    }
    // Waits until n messages have arrived; false after kPatience.
    bool AwaitCount(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return received_.size() >= n; });
    }
    // The messages received so far, handed to the caller.
    std::vector<Received> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Received> out;
        out.swap(received_);
        return out;
    }
    int HookCalls() const { return hookCalls_; }
    // Queueing calls whose pump has returned (also those that found it running).
    int PumpsDone() const { return pumpsDone_; }

    // Set before the device is used.
    Reaction reaction;

private:
    std::atomic<int> hookCalls_{0};
    std::atomic<int> pumpsDone_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
};

} // namespace device_test
