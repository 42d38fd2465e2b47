/*
 * Owns one I/O context and the threads that run it. start attaches a work guard before any thread
 * exists, so run() does not return on an empty queue. shutdown drops that guard, stops the context
 * and joins every worker, and only then destroys the context with whatever is still queued.
 */
#include "platform/runtime.hpp"

#include <asio.hpp>

#include <system_error>

namespace quill::platform {

struct Runtime::Guard {
    asio::executor_work_guard<asio::io_context::executor_type> work;
};

Runtime::Runtime() : context_(std::make_unique<asio::io_context>(2)) {}

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::start(unsigned workers) {
    std::unique_ptr<Runtime> rt(new Runtime());
    rt->guard_ = std::make_unique<Guard>(Guard{asio::make_work_guard(*rt->context_)});
    try {
        for (unsigned i = 0; i < workers; ++i) {
            rt->workers_.emplace_back([ctx = rt->context_.get()] { ctx->run(); });
        }
    } catch (const std::system_error& e) {
        // Workers that did start are stopped and joined here, so none outlives the failed start.
        rt->shutdown();
        return std::unexpected(std::string(e.what()));
    }
    return rt;
}

void Runtime::shutdown() {
    if (!context_) return;
    guard_.reset();
    context_->stop();
    for (auto& t : workers_) {
        if (t.joinable()) t.join();
    }
    workers_.clear();
    // Destroying the context destroys the handlers and coroutine frames still queued on it.
    context_.reset();
}

Runtime::~Runtime() { shutdown(); }

}  // namespace quill::platform
