#pragma once
// BackgroundJob: one piece of blocking work (a large file written and flushed to disk) on a
// thread of its own, so the window thread goes on drawing while it runs; the owner looks for
// the result once a frame. The thread is joined when the job is released, so the work always
// runs to its end: a file being replaced is never given up half made by the program's own exit.

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace quill::platform {

template <class T> class BackgroundJob {
public:
    // Starts `work`; `finished` is called on the job's thread once the result is in (to wake
    // the owner). When no thread can be made, the work runs here before this returns.
    BackgroundJob(std::function<T()> work, std::function<void()> finished) : state_(std::make_unique<State>()) {
        auto body = [state = state_.get(), work = std::move(work), finished = std::move(finished)] {
            state->result.emplace(work());
            state->done.store(true, std::memory_order_release);
            if (finished) finished();
        };
        try {
            thread_ = std::thread(body);
        } catch (const std::system_error& error) {
            std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
            body();
        }
    }
    ~BackgroundJob() {
        if (thread_.joinable()) thread_.join();
    }
    BackgroundJob(BackgroundJob&&) noexcept = default;
    BackgroundJob& operator=(BackgroundJob&&) = delete;
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Whether the result is in.
    bool done() const { return state_->done.load(std::memory_order_acquire); }

    // The result; only once done().
    T take() {
        if (thread_.joinable()) thread_.join();
        return std::move(*state_->result);
    }

private:
    // Where the thread puts its result; it stays in place however the job is moved.
    struct State {
        std::atomic<bool> done{false};
        std::optional<T> result;
    };
    std::unique_ptr<State> state_;
    std::thread thread_;
};

}  // namespace quill::platform
