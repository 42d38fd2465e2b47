#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/system_message.hpp"

namespace quill::platform {

std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // Large requests may come back short, and a signal may interrupt the wait for entropy.
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_message(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace quill::platform
