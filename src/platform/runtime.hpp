#pragma once
// Runtime: the asynchronous runtime of the program, one I/O context driven by a fixed set of
// worker threads. Network sessions and timers run on it; the window thread only posts to it.
// Asio stays out of this header (it is slow to compile); users that spawn work include
// <asio.hpp> themselves.

#include <expected>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace asio {
class io_context;
}

namespace quill::platform {

class Runtime {
public:
    // Starts `workers` threads running the context.
    static std::expected<std::unique_ptr<Runtime>, std::string> start(unsigned workers = 2);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& context() { return *context_; }
    std::size_t worker_count() const { return workers_.size(); }

    // Stops the context, joins the workers and destroys every task still pending, so nothing
    // scheduled on it runs afterwards. Called by the destructor too; a second call does nothing.
    void shutdown();

private:
    Runtime();
    std::unique_ptr<asio::io_context> context_;
    struct Guard;
    std::unique_ptr<Guard> guard_;
    std::vector<std::thread> workers_;
};

}  // namespace quill::platform
