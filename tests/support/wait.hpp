#pragma once
// Waiting on a condition for the window and live tests: a loaded machine makes every step slow,
// so a test waits for what it needs to see, never for a fixed time.

#include <chrono>
#include <functional>
#include <thread>

namespace quill::test {

// Polls `done` until it holds or `limit` has passed. A minute by default: a login over SSH on a
// loaded machine can take tens of seconds.
inline bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace quill::test
