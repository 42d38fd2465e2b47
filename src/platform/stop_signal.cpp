/*
 * Uses a close-on-exec pipe whose writing end is never written to. Closing that end makes the
 * reading end report a hang-up, which wait watches beside the caller's descriptor and raised polls
 * for without waiting.
 */
#include "platform/stop_signal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_message.hpp"

namespace quill::platform {

std::expected<StopSignal, std::string> StopSignal::make() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(system_message(errno));
    return StopSignal(UniqueFd(fds[0]), UniqueFd(fds[1]));
}

std::optional<short> StopSignal::wait(int fd, short events) const {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {read_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // The signal is checked first, so a raised signal wins even when fd becomes ready in the
        // same poll.
        if (fds[1].revents != 0) return std::nullopt;
        if (fds[0].revents != 0) return fds[0].revents;
    }
}

bool StopSignal::raised() const {
    pollfd fd{read_.get(), POLLIN, 0};
    while (::poll(&fd, 1, 0) < 0) {
        if (errno != EINTR) return true;  // nothing can be waited on any more
    }
    return fd.revents != 0;
}

}  // namespace quill::platform
