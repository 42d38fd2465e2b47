/*
 * Hands bytes from push callers to one writer thread through a mutex-guarded vector. push appends
 * and signals. run_writer swaps the whole backlog out under the lock and writes it without holding
 * the lock. close sets a flag and discards what is waiting, which ends the writer at its next
 * wakeup.
 */
#include "session/local/input_queue.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace quill::session::local {

bool InputQueue::push(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return true;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        // The emptiness check lets one push larger than max_pending into an empty queue. A 2 MiB
        // push into an empty queue is taken, and every later push fails until the writer swaps it
        // out.
        if (!pending_.empty() && pending_.size() + bytes.size() > max_pending) return false;
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }
    ready_.notify_one();
    return true;
}

void InputQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        pending_.clear();
    }
    ready_.notify_one();
}

void InputQueue::run_writer(platform::UniqueFd input, const platform::StopSignal& stop) {
    std::vector<std::uint8_t> chunk;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return closed_ || !pending_.empty(); });
            if (closed_) return;
            // chunk was cleared after the last write, so the swap leaves pending_ empty and pushes
            // keep landing while this chunk is written.
            chunk.swap(pending_);
        }
        std::size_t done = 0;
        while (done < chunk.size()) {
            const auto ready = stop.wait(input.get(), POLLOUT);
            if (!ready) return;
            // Nobody has the terminal open any more: what is queued cannot be delivered.
            if ((*ready & (POLLHUP | POLLERR | POLLNVAL)) != 0) break;
            if ((*ready & POLLOUT) == 0) continue;
            ssize_t n = ::write(input.get(), chunk.data() + done, chunk.size() - done);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        chunk.clear();
    }
}

}  // namespace quill::session::local
