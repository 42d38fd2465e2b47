#include "platform/unique_fd.hpp"

#include <unistd.h>

namespace quill::platform {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);  // EINTR on close still frees the descriptor on Linux
    fd_ = fd;
}

}  // namespace quill::platform
