/*
 * Opens a pseudo terminal pair of a given size and starts one program on its terminal side in a
 * forked child. open obtains and unlocks the master, opens the terminal side by its name and
 * applies the size. spawn moves the terminal side out, so a second spawn on the same object fails.
 * The child reports any failure up to and including execve as an errno through a close-on-exec
 * pipe: the parent reads end-of-file when the exec succeeded and the error value when it did not.
 * The environment helpers build the "NAME=value" list the command is given.
 */
#include "platform/pty.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

extern char** environ;

namespace quill::platform {

namespace {

// Reads errno when called, so it must come right after the failing call, before anything that
// could change errno.
std::unexpected<std::string> last_error() { return std::unexpected(system_message(errno)); }

// The pointers borrow from `texts`, which must outlive the result and stay unchanged; the trailing
// null ends the array as execve expects.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));
    out.push_back(nullptr);
    return out;
}

// Runs in the forked child: only async-signal-safe calls from here to execve.
[[noreturn]] void exec_child(int terminal, int error_pipe, const char* path, char* const* argv, char* const* envp,
                             int max_fd) {
    // The signal mask and handlers survive fork and execve, so they are reset to empty and default
    // for the program; sigaction fails for signals that cannot be changed, and that is ignored.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dflt, nullptr);

    int error = 0;
    // setsid leaves the child with no controlling terminal, which TIOCSCTTY requires before it can
    // make the terminal the controlling one.
    if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) < 0) {
        error = errno;
    } else if (dup2(terminal, 0) < 0 || dup2(terminal, 1) < 0 || dup2(terminal, 2) < 0) {
        error = errno;
    } else {
        // Nothing else of ours may leak into the program. The error pipe closes itself on a
        // successful exec.
        bool closed = (error_pipe <= 3 || close_range(3, static_cast<unsigned>(error_pipe) - 1, 0) == 0) &&
                      close_range(static_cast<unsigned>(error_pipe) + 1, ~0u, 0) == 0;
        if (!closed) {
            for (int fd = 3; fd <= max_fd; ++fd) {
                if (fd != error_pipe) close(fd);
            }
        }
        execve(path, argv, envp);
        error = errno;
    }
    // Reached only when a step failed: the parent reads this errno, and the exit status is 127.
    ssize_t ignored = write(error_pipe, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

}  // namespace

std::vector<std::string> current_environment() {
    std::vector<std::string> env;
    // environ may be null, which gives an empty list.
    for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
    return env;
}

void set_environment(std::vector<std::string>& env, std::string_view name, std::string_view value) {
    // An entry matches only when the name is followed directly by '=', so setting TERM leaves
    // TERMINFO alone; the new entry is appended last.
    std::erase_if(env, [&](const std::string& entry) {
        return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    });
    std::string entry(name);
    entry += '=';
    entry += value;
    env.push_back(std::move(entry));
}

std::expected<PseudoTerminal, std::string> PseudoTerminal::open(std::uint16_t cols, std::uint16_t rows) {
    // O_NOCTTY keeps this process from taking the terminal as its own controlling terminal.
    UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) return last_error();
    if (grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) return last_error();
    char name[PATH_MAX];
    // ptsname_r returns its error number instead of setting errno.
    if (int rc = ptsname_r(master.get(), name, sizeof name); rc != 0) {
        return std::unexpected(system_message(rc));
    }
    UniqueFd terminal(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal) return last_error();
    PseudoTerminal pty(std::move(master), std::move(terminal));
    if (auto resized = pty.resize(cols, rows); !resized) return std::unexpected(resized.error());
    return pty;
}

std::expected<ChildProcess, std::string> PseudoTerminal::spawn(const PtyCommand& command) {
    // Moved into a local so the terminal side is closed when spawn returns on any path.
    UniqueFd terminal = std::move(terminal_);
    if (!terminal) return std::unexpected(std::string("the terminal is already in use"));
    // A C string would silently end at the nul and run or pass something else.
    auto has_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    if (has_nul(command.path) || std::ranges::any_of(command.args, has_nul) ||
        std::ranges::any_of(command.env, has_nul)) {
        return std::unexpected(std::string("nul byte found in the command"));
    }

    std::vector<std::string> argv_texts;
    argv_texts.reserve(command.args.size() + 1);
    // The path also serves as argv[0].
    argv_texts.push_back(command.path);
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    auto argv = pointers(argv_texts);
    auto envp = pointers(command.env);

    int pipe_fds[2];
    // Close-on-exec on both ends: the child's write end vanishes on a successful exec, which the
    // parent sees as end-of-file.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return last_error();
    UniqueFd error_read(pipe_fds[0]);
    UniqueFd error_write(pipe_fds[1]);

    long open_max = sysconf(_SC_OPEN_MAX);
    // Computed before fork so the child does not call sysconf; an unknown or very large limit
    // becomes 65535, while 1024 gives 1023.
    int max_fd = open_max > 0 && open_max < 65536 ? static_cast<int>(open_max) - 1 : 65535;

    pid_t pid = fork();
    if (pid < 0) return last_error();
    if (pid == 0) {
        exec_child(terminal.get(), error_write.get(), command.path.c_str(), argv.data(), envp.data(), max_fd);
    }
    ChildProcess child(pid);
    // The parent's write end must go, or the read below would never see end-of-file and would
    // block.
    error_write.reset();
    terminal.reset();

    int child_error = 0;
    ssize_t got;
    do {
        got = ::read(error_read.get(), &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    // A full errno means the exec failed: the child is reaped and its error returned; end-of-file
    // means the program runs.
    if (got == static_cast<ssize_t>(sizeof child_error)) {
        (void)child.wait();
        return std::unexpected(system_message(child_error));
    }
    return child;
}

std::expected<UniqueFd, std::string> PseudoTerminal::clone_master() const {
    UniqueFd copy(fcntl(master_.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy) return last_error();
    return copy;
}

std::expected<void, std::string> PseudoTerminal::resize(std::uint16_t cols, std::uint16_t rows) const {
    struct winsize size {};
    size.ws_col = cols;
    size.ws_row = rows;
    // The size is set on the master side and is what the program sees for its terminal.
    if (ioctl(master_.get(), TIOCSWINSZ, &size) != 0) return last_error();
    return {};
}

std::expected<void, std::string> PseudoTerminal::set_nonblocking() const {
    int flags = fcntl(master_.get(), F_GETFL);
    // The existing status flags are kept. They belong to the open file description, which every
    // clone of the master shares.
    if (flags < 0 || fcntl(master_.get(), F_SETFL, flags | O_NONBLOCK) != 0) return last_error();
    return {};
}

}  // namespace quill::platform
