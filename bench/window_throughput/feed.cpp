// Feeds a file to the terminal it runs in and marks the end on the screen:
//
//   flood_feed FILE STAMP
//
// writes FILE to standard output, then the monotonic clock's reading (in nanoseconds) from just
// before the first byte into STAMP, then the end mark; then waits until the terminal hangs up,
// so the last frame stays on the screen.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "end_mark.hpp"

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: flood_feed FILE STAMP\n");
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (in < 0) return 1;
    std::vector<char> buffer(1 << 16);
    timespec first{};
    ::clock_gettime(CLOCK_MONOTONIC, &first);
    while (true) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (!write_all(1, buffer.data(), static_cast<std::size_t>(n))) return 1;
    }
    ::close(in);
    // The note is there before the mark, so whoever sees the mark finds it.
    FILE* stamp = std::fopen(argv[2], "w");
    if (stamp == nullptr) return 1;
    std::fprintf(stamp, "%lld\n", static_cast<long long>(first.tv_sec) * 1000000000LL + first.tv_nsec);
    if (std::fclose(stamp) != 0) return 1;
    if (!write_all(1, quill::bench::end_mark, std::strlen(quill::bench::end_mark))) return 1;
    // Until the terminal goes: its hang-up ends the read (or the signal ends the program).
    char c;
    while (true) {
        const ssize_t n = ::read(0, &c, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    return 0;
}
