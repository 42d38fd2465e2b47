// A program that keeps the terminal busy and answers keys: rows 4 to the last scroll a flood of
// numbered lines without pause, while every key read is drawn in the top row, one column further
// each time. The top rows hold still otherwise (the cursor is hidden), so a change there is the
// key's answer. A new size clears the screen and sets the scrolling rows again, as a full-screen
// program redraws: a terminal may start its program at one size and fit it to its window next,
// and that change ends the scrolling region. Runs until the terminal hangs up.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

// Hidden cursor, scrolling region from row 4 down, the cursor in it.
constexpr const char layout[] = "\x1b[?25l\x1b[2J\x1b[4r\x1b[4;1H";

volatile std::sig_atomic_t resized = 0;

void note_resize(int) { resized = 1; }

// Writes all of `text`, waiting for the terminal as it must; false once it has gone.
bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, -1);
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

// About 4 KiB of flood: lines of 100 characters, each numbered, so every frame differs.
std::string flood_chunk(unsigned long& line) {
    std::string out;
    while (out.size() < 4096) {
        char head[32];
        std::snprintf(head, sizeof head, "%10lu ", line++);
        out += head;
        for (int c = 0; c < 88; ++c) out.push_back(static_cast<char>('a' + (line + c) % 26));
        out += "\r\n";
    }
    return out;
}

}  // namespace

int main() {
    termios raw{};
    if (::tcgetattr(0, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(0, TCSANOW, &raw);
    }
    ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
    struct sigaction on_resize {};
    on_resize.sa_handler = note_resize;
    ::sigaction(SIGWINCH, &on_resize, nullptr);
    if (!write_all(1, layout)) return 1;
    unsigned long line = 0;
    int column = 1;
    std::string pending;
    while (true) {
        if (resized != 0) {
            resized = 0;
            if (!write_all(1, layout)) return 0;
        }
        pollfd fds[2] = {{0, POLLIN, 0}, {1, POLLOUT, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) return 0;
        if ((fds[0].revents & POLLIN) != 0) {
            char keys[64];
            const ssize_t n = ::read(0, keys, sizeof keys);
            if (n <= 0) return 0;
            // The key is answered before any more flood: save the cursor, draw, restore.
            std::string answer;
            for (ssize_t i = 0; i < n; ++i) {
                answer +=
                    "\x1b"
                    "7\x1b[1;" +
                    std::to_string(column) + "H" + keys[i] +
                    "\x1b"
                    "8";
                column = column % 100 + 1;
            }
            if (!write_all(1, answer)) return 0;
        }
        if ((fds[1].revents & POLLOUT) != 0) {
            if (pending.empty()) pending = flood_chunk(line);
            const ssize_t n = ::write(1, pending.data(), pending.size());
            if (n > 0) {
                pending.erase(0, static_cast<std::size_t>(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return 0;
            }
        }
    }
}
