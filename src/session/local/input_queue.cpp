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

void InputQueue::run_writer(std::shared_ptr<InputQueue> queue, platform::UniqueFd input,
                            std::shared_ptr<platform::UniqueFd> stop) {
    std::vector<std::uint8_t> chunk;
    for (;;) {
        {
            std::unique_lock lock(queue->mutex_);
            queue->ready_.wait(lock, [&] { return queue->closed_ || !queue->pending_.empty(); });
            if (queue->closed_) return;
            chunk.swap(queue->pending_);
        }
        std::size_t done = 0;
        while (done < chunk.size()) {
            pollfd fds[2] = {{input.get(), POLLOUT, 0}, {stop->get(), POLLIN, 0}};
            int rc = ::poll(fds, 2, -1);
            if (rc < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            // Nobody has the terminal open any more: what is queued cannot be delivered.
            if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) break;
            if ((fds[0].revents & POLLOUT) == 0) continue;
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
