// Waiting for something another thread or process does: a condition polled
// until it holds, with a guard long enough that only a hang reaches it (a
// deadlock guard, never a timing check).
#pragma once

#include <chrono>
#include <thread>

// Polls the condition every 2 ms; false only when it still fails after the
// guard.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds guard = std::chrono::seconds(30)) {
    auto const deadline = std::chrono::steady_clock::now() + guard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
