#include "session/local/local_session.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace quill::session::local {

namespace {

constexpr std::size_t read_size = 8192;
// How often a reader held up checks whether the session is being released.
constexpr auto held_up_check = std::chrono::milliseconds(50);
// How long a release waits for the killed program to end before it leaves it be: a program
// that is not ours to kill (it changed its user) or is stuck in the kernel must not hold the
// window up.
constexpr auto killed_program_grace = std::chrono::seconds(1);

// A thread that cannot be created leaves the session half made; there is no sane way on.
template <class F> std::thread start_thread(F&& body) {
    try {
        return std::thread(std::forward<F>(body));
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
        std::abort();
    }
}

SessionHandle failed(std::string text, WakeFn wake) {
    return single_event_session(SessionEvent::ended(SessionOutcome::Failed{std::move(text)}), std::move(wake));
}

// False once the session is being released.
bool wait_for_room(const EventSender& sender, const platform::StopSignal& stop) {
    while (!sender.wait_for_room(queued_output_limit, held_up_check)) {
        if (stop.raised()) return false;
    }
    return true;
}

// Reads while there is output, and waits on the terminal only once it has none: while a program
// floods, each read is one system call, as in a plain read loop.
void pty_reader_thread(platform::UniqueFd output, const platform::StopSignal& stop, EventSender sender) {
    std::vector<std::uint8_t> buffer(read_size, 0);
    for (;;) {
        if (!wait_for_room(sender, stop)) return;
        ssize_t n = ::read(output.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (!stop.wait(output.get(), POLLIN)) return;
            continue;
        }
        if (n <= 0) return;  // end of output, or EIO once nobody holds the terminal
        std::vector<std::uint8_t> bytes(buffer.begin(), buffer.begin() + n);
        if (!sender.send(SessionEvent::Output{std::move(bytes)})) return;
    }
}

void pty_exit_waiter_thread(platform::ChildProcess child, const platform::StopSignal& stop, EventSender sender) {
    // Every end of the program counts alike, whatever its status. One given up on release
    // would report to nobody anyway.
    if (!child.wait(stop, killed_program_grace)) return;
    sender.send(SessionEvent::ended(SessionOutcome::Exited{}));
}

}  // namespace

LocalInput::LocalInput(platform::PseudoTerminal master, platform::ChildKiller killer, platform::StopSignal stop)
    : master_(std::move(master)), killer_(std::move(killer)), stop_(std::move(stop)) {}

void LocalInput::start_threads(platform::UniqueFd output, platform::ChildProcess child, platform::UniqueFd input,
                               EventSender sender) {
    reader_ = start_thread([this, output = std::move(output), sender]() mutable {
        pty_reader_thread(std::move(output), stop_, std::move(sender));
    });
    waiter_ = start_thread([this, process = std::move(child), sender]() mutable {
        pty_exit_waiter_thread(std::move(process), stop_, std::move(sender));
    });
    input_writer_ =
        start_thread([this, input = std::move(input)]() mutable { writer_.run_writer(std::move(input), stop_); });
}

LocalInput::~LocalInput() {
    // Each thread is told to end before any is joined: the program is killed (the waiter's
    // wait ends, or gives up after a short grace), the queue closed and the stop raised (the
    // writer's and the reader's waits on the terminal end). None of them then has anything left
    // to wait for.
    kill_child();
    writer_.close();
    stop_.raise();
    for (std::thread* thread : {&reader_, &waiter_, &input_writer_}) {
        if (thread->joinable()) thread->join();
    }
}

void LocalInput::write(std::span<const std::uint8_t> bytes) { (void)writer_.push(bytes); }

void LocalInput::resize(std::uint16_t cols, std::uint16_t rows) {
    std::lock_guard lock(master_lock_);
    (void)master_.resize(cols, rows);
}

void LocalInput::kill_child() {
    std::lock_guard lock(killer_lock_);
    (void)killer_.kill();
}

SessionHandle start_local_session(LaunchRequest request, WakeFn wake) {
    return start_local_session(std::move(request), std::move(wake), LookupContext::of_this_process(),
                               PathRules::linux_rules());
}

SessionHandle start_local_session(LaunchRequest request, WakeFn wake, const LookupContext& context,
                                  const PathRules& rules) {
    auto found = find_program(request.program, context, rules);
    if (!found) {
        return single_event_session(SessionEvent::ended(SessionOutcome::NotFound{}), std::move(wake));
    }

    auto pty = platform::PseudoTerminal::open(request.cols, request.rows);
    if (!pty) return failed(pty.error(), std::move(wake));

    platform::PtyCommand command;
    command.path = found->string();
    command.args = std::move(request.args);
    command.env = platform::current_environment();
    platform::set_environment(command.env, "TERM", request.term);

    auto child = pty->spawn(command);
    if (!child) return failed(child.error(), std::move(wake));

    // From here a failure must not leave the child running: releasing `child` kills it.
    auto reader = pty->clone_master();
    if (!reader) return failed(reader.error(), std::move(wake));
    auto writer = pty->clone_master();
    if (!writer) return failed(writer.error(), std::move(wake));
    if (auto nonblocking = pty->set_nonblocking(); !nonblocking) {
        return failed(nonblocking.error(), std::move(wake));
    }
    auto stop = platform::StopSignal::make();
    if (!stop) return failed(stop.error(), std::move(wake));

    platform::ChildKiller killer = child->killer();
    auto [sender, receiver] = event_channel(std::move(wake));
    auto input = std::make_unique<LocalInput>(std::move(*pty), std::move(killer), std::move(*stop));
    input->start_threads(std::move(*reader), std::move(*child), std::move(*writer), std::move(sender));
    return SessionHandle(std::move(receiver), std::move(input));
}

}  // namespace quill::session::local
