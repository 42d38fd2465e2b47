#include "session/ssh/ssh_session.hpp"

// Asio's inlined scheduler code trips this middle-end warning; it is not ours to fix.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <optional>

#include "platform/child_process.hpp"
#include "platform/runtime.hpp"
#include "platform/unique_fd.hpp"
#include "session/ssh/held_output.hpp"
#include "session/ssh/name_lookup.hpp"
#include "session/ssh/server_key_watch.hpp"
#include "session/ssh/ssh_task.hpp"

namespace quill::session::ssh {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

namespace {

// The task waits on these by co_await, every result (errors too) as a tuple, so a failed or
// cancelled wait is a value to look at rather than an exception.
using AsTuple = asio::experimental::as_tuple_t<asio::use_awaitable_t<>>;
using Socket = AsTuple::as_default_on_t<tcp::socket>;
using Timer = AsTuple::as_default_on_t<asio::steady_timer>;

std::string library_error(ssh_session session, std::string_view fallback) {
    const char* text = session != nullptr ? ssh_get_error(session) : nullptr;
    if (text == nullptr || *text == '\0') return std::string(fallback);
    return text;
}

std::unexpected<SessionEnd> transport(ssh_session session, std::string_view fallback) {
    return end_with(SessionEnd::transport(library_error(session, fallback)));
}

// The SSH library's objects, released in the right order (channel, event, session), and the
// library's own descriptor for the connection: a duplicate of the Asio socket's, so that each
// descriptor has exactly one owner. The library closes the one it holds when the connection
// fails and in ssh_free; ssh_disconnect lets go of a descriptor it was given without closing it.
struct LibSsh {
    ssh_session session = nullptr;
    ssh_event event = nullptr;
    ssh_channel channel = nullptr;
    // The library's descriptor while it is ours: before the library took it and after it gave
    // it back.
    platform::UniqueFd spare;
    // What the library has read from the socket, wherever it read it: also inside calls made
    // for other work, which take in the server's answers without the socket waking us.
    ssh_counter_struct socket_bytes{};
    // Keeps the server's key the checked one through later key exchanges. A member, so that its
    // callbacks outlive the session they are set on.
    std::optional<ServerKeyWatch> key_watch;

    LibSsh() = default;
    LibSsh(const LibSsh&) = delete;
    LibSsh& operator=(const LibSsh&) = delete;
    ~LibSsh() {
        if (channel != nullptr) ssh_channel_free(channel);
        if (event != nullptr) {
            if (session != nullptr) ssh_event_remove_session(event, session);
            ssh_event_free(event);
        }
        if (session != nullptr) ssh_free(session);
    }

    // Gives the library a descriptor of its own for the connected socket.
    Step give_socket(int socket_fd) {
        spare.reset(::fcntl(socket_fd, F_DUPFD_CLOEXEC, 0));
        if (!spare) return end_with(SessionEnd::transport(platform::system_message(errno)));
        socket_t fd = spare.get();
        if (ssh_options_set(session, SSH_OPTIONS_FD, &fd) != SSH_OK) {
            return transport(session, "cant use the connection");
        }
        return {};
    }
    // After each connect step: the library takes the descriptor in its first one.
    void note_taken() {
        if (spare && ssh_get_fd(session) == spare.get()) (void)spare.release();
    }
    // Sends SSH_MSG_DISCONNECT with the message set before; the descriptor comes back to us.
    void send_disconnect() {
        const socket_t held = ssh_get_fd(session);
        ssh_disconnect(session);
        // The library also freed the session's channels.
        channel = nullptr;
        if (held != SSH_INVALID_SOCKET && ssh_get_fd(session) != held) spare.reset(held);
    }
};

// Waits until the socket can be read, or written when the library has output queued. True
// when it can be read: something came from the server.
bool write_pending(ssh_session session) { return (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0; }

asio::awaitable<bool> wait_socket(Socket& socket, ssh_session session) {
    if (write_pending(session)) {
        auto woke = co_await (socket.async_wait(Socket::wait_read) || socket.async_wait(Socket::wait_write));
        co_return woke.index() == 0;
    }
    co_await socket.async_wait(Socket::wait_read);
    co_return true;
}

// The keepalive and its limit, from the end of the handshake on: every interval in which
// nothing came from the server counts as one unanswered keepalive, and one more than the limit
// ends the session. Keepalives are sent only once logged in: OpenSSH answers one sent before
// with "unimplemented", which the library never takes for the reply it waits for, so it would
// not send another for the rest of the session. Until then the server owes us an answer anyway.
// Sends a keepalive unless one is still unanswered. The library takes in the answer to the
// previous one only on its next call, which then sends nothing: the first call here takes in
// that answer, the second sends. While one is unanswered, both calls only look for its answer.
void send_keepalive(ssh_session session) {
    ssh_send_keepalive(session);
    ssh_send_keepalive(session);
}

class Keepalive {
public:
    Keepalive(std::chrono::milliseconds interval, std::size_t limit, const ssh_counter_struct& socket_bytes)
        : interval_(interval),
          limit_(limit),
          next_(Clock::now() + interval),
          socket_bytes_(socket_bytes),
          read_(socket_bytes.in_bytes) {}

    // When the current interval ends; never while keepalives are off (interval 0).
    Clock::time_point deadline() const { return on() ? next_ : Clock::time_point::max(); }
    bool due() const { return on() && Clock::now() >= next_; }
    // Something came from the server.
    void heard() {
        read_ = socket_bytes_.in_bytes;
        unanswered_ = 0;
        next_ = Clock::now() + interval_;
    }
    // The interval passed with no wake from the socket: bytes the library read meanwhile (an
    // answer taken in while sending, say) count as heard; else false once the limit is reached,
    // or sends a keepalive (when logged in) and starts the next interval.
    bool expire(ssh_session session) {
        if (socket_bytes_.in_bytes != read_) {
            heard();
            return true;
        }
        if (++unanswered_ > limit_) return false;
        if (logged_in_) send_keepalive(session);
        next_ = Clock::now() + interval_;
        return true;
    }
    void logged_in() { logged_in_ = true; }

private:
    bool on() const { return interval_.count() > 0; }

    std::chrono::milliseconds interval_;
    std::size_t limit_;
    Clock::time_point next_;
    const ssh_counter_struct& socket_bytes_;
    std::uint64_t read_;
    std::size_t unanswered_ = 0;
    bool logged_in_ = false;
};

std::unexpected<SessionEnd> keepalive_timed_out() { return end_with(SessionEnd::transport("keepalive timed out")); }

// Waits for the socket as `wait_socket` does, no longer than the keepalive allows. False once
// its limit is reached.
asio::awaitable<bool> wait_alive(Socket& socket, ssh_session session, Keepalive& keepalive) {
    if (keepalive.due()) co_return keepalive.expire(session);
    Timer timer(co_await asio::this_coro::executor);
    timer.expires_at(keepalive.deadline());
    auto woke = co_await (wait_socket(socket, session) || timer.async_wait());
    if (woke.index() == 0) {
        if (std::get<0>(woke)) keepalive.heard();
        co_return true;
    }
    co_return !keepalive.due() || keepalive.expire(session);
}

// How a connect attempt ended: connected, or the text that `Unreachable` carries.
using Connected = std::expected<void, std::string>;

constexpr std::string_view timed_out_text = "timed out";
// An empty name would reach the resolver as no name at all, which means this machine.
constexpr std::string_view no_host_text = "no server name";

// The addresses of `host`, unless `deadline` passes first.
asio::awaitable<std::expected<Endpoints, std::string>> lookup_before(const std::string& host, std::uint16_t port,
                                                                     Clock::time_point deadline) {
    auto executor = co_await asio::this_coro::executor;
    Timer timer(executor, deadline);
    using asio::experimental::deferred;
    auto [order, error, found, timer_error] =
        co_await asio::experimental::make_parallel_group(async_lookup(executor, host, port, deferred),
                                                         timer.async_wait(deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)timer_error;
    if (order[0] == 1) co_return std::unexpected(std::string(timed_out_text));
    if (error) co_return std::unexpected(error.message());
    co_return std::move(found);
}

// Connects to the first of `endpoints` that answers, before `deadline`. The deadline closes the
// socket, since a pending connect is not reliably cancelled otherwise and the kernel would keep
// trying for minutes.
asio::awaitable<Connected> connect_before(Socket& socket, const Endpoints& endpoints, Clock::time_point deadline) {
    auto executor = co_await asio::this_coro::executor;
    struct Attempt {
        Socket* socket = nullptr;
        bool expired = false;
    };
    auto attempt = std::make_shared<Attempt>();
    attempt->socket = &socket;
    asio::steady_timer timer(executor, deadline);
    // Runs on the same strand as this coroutine; it finds the pointer cleared once we are done.
    timer.async_wait([attempt](asio::error_code error) {
        if (error || attempt->socket == nullptr) return;
        attempt->expired = true;
        asio::error_code ignored;
        attempt->socket->close(ignored);
    });
    auto [error, endpoint] = co_await asio::async_connect(socket, endpoints);
    (void)endpoint;
    attempt->socket = nullptr;
    timer.cancel();
    if (attempt->expired) co_return std::unexpected(std::string(timed_out_text));
    if (error) co_return std::unexpected(error.message());
    co_return Connected{};
}

// Connects to the first address of `host` that answers, the name lookup included, within
// `limit`.
asio::awaitable<Connected> connect_within(Socket& socket, const std::string& host, std::uint16_t port,
                                          std::chrono::milliseconds limit) {
    if (host.empty()) co_return std::unexpected(std::string(no_host_text));
    const auto deadline = Clock::now() + limit;
    auto endpoints = co_await lookup_before(host, port, deadline);
    if (!endpoints) co_return std::unexpected(std::move(endpoints.error()));
    co_return co_await connect_before(socket, *endpoints, deadline);
}

// Finishes once `limit` passed with no trust question open; an open question restarts it.
asio::awaitable<void> handshake_timer(std::chrono::milliseconds limit, std::shared_ptr<std::atomic<bool>> prompt_open) {
    Timer timer(co_await asio::this_coro::executor);
    while (true) {
        timer.expires_after(limit);
        co_await timer.async_wait();
        if (!prompt_open->load()) co_return;
    }
}

asio::awaitable<Step> handshake(Socket& socket, LibSsh& ssh, SshHandler& handler) {
    while (true) {
        const int rc = ssh_connect(ssh.session);
        ssh.note_taken();
        if (rc == SSH_OK) break;
        if (rc == SSH_ERROR) co_return transport(ssh.session, "handshake failed");
        co_await wait_socket(socket, ssh.session);
    }
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(ssh.session, &raw) != SSH_OK || raw == nullptr) {
        co_return transport(ssh.session, "the server sent no key");
    }
    PublicKey offered(raw);
    auto verdict = co_await verify_server_key(handler, offered);
    if (verdict) ssh.key_watch->keep(std::move(offered));
    co_return verdict;
}

// What the channel callbacks learn while the library runs.
struct ChannelState {
    ChannelState(SshHandler& h, const ServerKeyWatch& watch) : handler(&h), key_watch(&watch), output(h) {}

    SshHandler* handler = nullptr;
    const ServerKeyWatch* key_watch = nullptr;
    std::optional<std::uint32_t> exit_status;
    bool signalled = false;
    bool closed = false;
    HeldOutput output;
};

int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* user) {
    auto* state = static_cast<ChannelState*>(user);
    // Nothing that came with another server key reaches the window.
    if (state->key_watch->changed_to()) return 0;
    return static_cast<int>(state->output.offer(static_cast<const std::uint8_t*>(data), len, is_stderr));
}

// The channel's callbacks and what they work on live in the frame of the steps after the login;
// the library may still run them later, while it frees the channel (its last packets are
// handled then), so they are taken off the channel when that frame ends.
class ChannelCallbacksOff {
public:
    ChannelCallbacksOff(LibSsh& ssh, ssh_channel_callbacks_struct& callbacks) : ssh_(ssh), callbacks_(callbacks) {}
    ~ChannelCallbacksOff() {
        if (ssh_.channel != nullptr) ssh_remove_channel_callbacks(ssh_.channel, &callbacks_);
    }
    ChannelCallbacksOff(const ChannelCallbacksOff&) = delete;
    ChannelCallbacksOff& operator=(const ChannelCallbacksOff&) = delete;

private:
    LibSsh& ssh_;
    ssh_channel_callbacks_struct& callbacks_;
};

// While the data pump runs, the window's taking of queued output wakes the task.
class RoomWatch {
public:
    RoomWatch(const EventSender& events, CommandChannel& commands) : events_(events) {
        events_.watch_room([&commands] { commands.wake(); });
    }
    ~RoomWatch() { events_.watch_room(nullptr); }
    RoomWatch(const RoomWatch&) = delete;
    RoomWatch& operator=(const RoomWatch&) = delete;

private:
    const EventSender& events_;
};

void on_exit_status(ssh_session, ssh_channel, int status, void* user) {
    static_cast<ChannelState*>(user)->exit_status = static_cast<std::uint32_t>(status);
}

void on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*, const char*, void* user) {
    static_cast<ChannelState*>(user)->signalled = true;
}

void on_close(ssh_session, ssh_channel, void* user) { static_cast<ChannelState*>(user)->closed = true; }

// The polite end: SSH_MSG_DISCONNECT with reason 11 (by application). The library puts its own
// description in place of an empty one.
void end_politely(LibSsh& ssh) {
    ssh_session_set_disconnect_message(ssh.session, "");
    ssh.send_disconnect();
}

bool session_broken(const LibSsh& ssh) {
    if (ssh.key_watch && ssh.key_watch->changed_to()) return true;
    return (ssh_get_status(ssh.session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0 || ssh_is_connected(ssh.session) == 0;
}

// Lets the library read and handle everything the socket holds now. Returns false on a
// transport failure.
bool pump(Socket& socket, LibSsh& ssh, bool& traffic) {
    // Bounded, so commands get their turn even under a flood of output.
    for (int round = 0; round < 256; ++round) {
        int waiting = 0;
        if (::ioctl(socket.native_handle(), FIONREAD, &waiting) != 0) waiting = 0;
        const bool flush = write_pending(ssh.session);
        if (waiting <= 0 && !flush && round > 0) break;
        if (waiting > 0) traffic = true;
        if (ssh_event_dopoll(ssh.event, 0) == SSH_ERROR) return false;
        if (session_broken(ssh)) return false;
        if (waiting <= 0) break;
    }
    return true;
}

}  // namespace

std::chrono::milliseconds probe_limit(std::chrono::milliseconds connect_timeout) {
    return std::min<std::chrono::milliseconds>(connect_timeout, std::chrono::seconds(3));
}

asio::awaitable<SessionOutcome> probe_server(std::string end_text, const SshParams& params) {
    Socket socket(co_await asio::this_coro::executor);
    const auto limit = probe_limit(params.connect_timeout);
    const auto connected = co_await connect_within(socket, params.host, params.port, limit);
    if (connected) {
        asio::error_code ignored;
        socket.close(ignored);
        co_return SessionOutcome::Lost{};
    }
    co_return SessionOutcome::Unreachable{std::move(end_text)};
}

namespace {

// What the steps after the handshake work on.
struct Connection {
    Socket& socket;
    LibSsh& ssh;
    Keepalive keepalive;

    // Runs one SSH request call (password, open, pty, exec, ...) until it completes, within
    // the keepalive's limit: the call's result, or the keepalive's time-out.
    template <class Call> asio::awaitable<std::expected<int, SessionEnd>> until_done(Call call, int again = SSH_AGAIN) {
        while (true) {
            const int rc = call();
            if (rc != again) co_return rc;
            if (!co_await wait_alive(socket, ssh.session, keepalive)) co_return keepalive_timed_out();
        }
    }
};

// One password attempt; the key has been accepted by now.
asio::awaitable<Step> authenticate(Connection& c, const SshParams& params) {
    platform::Secret password(params.password.view());
    password.append(std::string_view("\0", 1));
    const auto rc = co_await c.until_done(
        [&] { return ssh_userauth_password(c.ssh.session, params.username.c_str(), password.data()); }, SSH_AUTH_AGAIN);
    if (!rc) co_return end_with(rc.error());
    if (*rc == SSH_AUTH_ERROR) co_return transport(c.ssh.session, "authentication failed");
    if (*rc != SSH_AUTH_SUCCESS) co_return end_with(SessionOutcome::AuthFailed{});
    c.keepalive.logged_in();
    co_return Step{};
}

// The session channel, reporting through the callbacks from here on.
asio::awaitable<Step> open_channel(Connection& c, ssh_channel_callbacks_struct& callbacks) {
    auto& ssh = c.ssh;
    ssh.channel = ssh_channel_new(ssh.session);
    if (ssh.channel == nullptr) co_return transport(ssh.session, "cant open a channel");
    const auto rc = co_await c.until_done([&] { return ssh_channel_open_session(ssh.channel); });
    if (!rc) co_return end_with(rc.error());
    if (*rc != SSH_OK) co_return transport(ssh.session, "cant open a channel");
    ssh_set_channel_callbacks(ssh.channel, &callbacks);
    ssh.event = ssh_event_new();
    if (ssh.event == nullptr || ssh_event_add_session(ssh.event, ssh.session) != SSH_OK) {
        co_return end_with(SessionEnd::transport("out of memory"));
    }
    co_return Step{};
}

// The pseudo-terminal. The library waits for the server's answer; a refusal leaves the
// session without one, as if no answer had been asked for.
asio::awaitable<Step> request_pty(Connection& c, const SshParams& params) {
    const auto rc = co_await c.until_done(
        [&] { return ssh_channel_request_pty_size(c.ssh.channel, params.term.c_str(), params.cols, params.rows); });
    if (!rc) co_return end_with(rc.error());
    if (*rc == SSH_ERROR && ssh_get_error_code(c.ssh.session) != SSH_REQUEST_DENIED) {
        co_return transport(c.ssh.session, "pty request failed");
    }
    co_return Step{};
}

// The exec or shell request (sent, or answered when called again): SSH_OK once accepted,
// SSH_AGAIN while the answer is outstanding, else the end it brings.
std::expected<int, SessionEnd> request_start(LibSsh& ssh, const SshParams& params) {
    const int rc = params.command ? ssh_channel_request_exec(ssh.channel, params.command->c_str())
                                  : ssh_channel_request_shell(ssh.channel);
    if (rc != SSH_ERROR) return rc;
    if (ssh_get_error_code(ssh.session) == SSH_REQUEST_DENIED) {
        return end_with(SessionOutcome::Failed{"the server refused to start the session"});
    }
    return transport(ssh.session, "cant start the session");
}

// Sends the user's bytes; while the server's window is full, output keeps flowing.
asio::awaitable<Step> send_input(Connection& c, const SessionCommand::Input& input, const ChannelState& state,
                                 bool& traffic) {
    auto& ssh = c.ssh;
    std::size_t done = 0;
    while (done < input.bytes.size()) {
        const auto rest = static_cast<std::uint32_t>(std::min<std::size_t>(input.bytes.size() - done, 1u << 30));
        const int wrote = ssh_channel_write(ssh.channel, input.bytes.data() + done, rest);
        if (wrote < 0) co_return transport(ssh.session, "cant send input");
        done += static_cast<std::size_t>(wrote);
        if (done == input.bytes.size()) break;
        if (!co_await wait_alive(c.socket, ssh.session, c.keepalive)) co_return keepalive_timed_out();
        if (!pump(c.socket, ssh, traffic)) co_return transport(ssh.session, "connection lost");
        if (state.closed) break;
    }
    co_return Step{};
}

// Sends one command of the shell to the server.
asio::awaitable<Step> send_command(Connection& c, const SessionCommand& command, const ChannelState& state,
                                   bool& traffic) {
    if (const auto* input = std::get_if<SessionCommand::Input>(&command.value)) {
        co_return co_await send_input(c, *input, state, traffic);
    }
    const auto& size = std::get<SessionCommand::Resize>(command.value);
    if (ssh_channel_change_pty_size(c.ssh.channel, size.cols, size.rows) == SSH_ERROR) {
        co_return transport(c.ssh.session, "cant send the window size");
    }
    co_return Step{};
}

// Sleeps until the socket, the keepalive or the command channel's wake-up (a new command, or
// room in the window for held output) needs attention. The group always has the same four
// waits: without queued output the second socket wait watches for reading as well. An abort
// ends the session here at the latest.
asio::awaitable<Step> wait_for_work(Connection& c, CommandChannel& commands) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer keepalive_timer(executor);
    keepalive_timer.expires_at(c.keepalive.deadline());
    auto& wakeup = commands.wakeup();
    wakeup.expires_at(Clock::time_point::max());
    const auto second_socket_wait = write_pending(c.ssh.session) ? Socket::wait_write : Socket::wait_read;
    using asio::experimental::deferred;
    co_await asio::experimental::make_parallel_group(
        c.socket.async_wait(Socket::wait_read, deferred), c.socket.async_wait(second_socket_wait, deferred),
        keepalive_timer.async_wait(deferred), wakeup.async_wait(deferred))
        .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
        co_return end_with(SessionEnd::aborted());
    }
    co_return Step{};
}

// The shell closed the command channel: an abort when it released the session, else the user's
// way out, which ends the session politely.
Step commands_closed(LibSsh& ssh, SendGate& gate) {
    if (gate.closed()) return end_with(SessionEnd::aborted());
    end_politely(ssh);
    return end_with(SessionOutcome::Exited{});
}

// The data pump, until the channel closes (nothing) or the session ends otherwise.
asio::awaitable<Step> data_loop(Connection& c, const SshParams& params, CommandChannel& commands, SendGate& gate,
                                ChannelState& state, bool start_pending) {
    auto& ssh = c.ssh;
    bool traffic = false;
    while (true) {
        if (!pump(c.socket, ssh, traffic)) co_return transport(ssh.session, "connection lost");
        if (traffic) {
            traffic = false;
            c.keepalive.heard();
        }
        // Checked in the same turn as the sleep below, so that room which comes later wakes it.
        if (state.output.holding()) state.output.release(ssh.channel, false);
        if (start_pending) {
            const auto rc = request_start(ssh, params);
            if (!rc) co_return end_with(rc.error());
            start_pending = *rc == SSH_AGAIN;
        }
        if (state.closed || ssh_channel_is_closed(ssh.channel) != 0) co_return Step{};

        if (c.keepalive.due()) {
            if (!c.keepalive.expire(ssh.session)) co_return keepalive_timed_out();
            continue;
        }

        // A command, one per turn so output keeps flowing between them. Not while the start
        // request is unanswered: the library handles one request at a time, and commands keep
        // their order. Nor while the keys are being exchanged again, until the server's key is
        // known to be the checked one.
        std::optional<SessionCommand> command;
        if (!start_pending && !ssh.key_watch->exchanging()) {
            command = commands.take();
            if (!command && commands.finished()) co_return commands_closed(ssh, gate);
        }
        if (!command) {
            if (auto woke = co_await wait_for_work(c, commands); !woke) co_return woke;
            continue;
        }
        if (auto sent = co_await send_command(c, *command, state, traffic); !sent) co_return sent;
    }
}

// How the program ended, once its channel closed: a clean exit ends politely, anything else is
// judged by whether the server still answers.
SessionEnd program_end(LibSsh& ssh, const ChannelState& state) {
    if (state.exit_status == 0u && !state.signalled) {
        end_politely(ssh);
        return SessionEnd::outcome(SessionOutcome::Exited{});
    }
    return SessionEnd::transport(state.exit_status ? "exited with status " + std::to_string(*state.exit_status)
                                                   : std::string("session closed"));
}

// Login, channel, program, data pump and how the program ended.
asio::awaitable<SessionEnd> run_logged_in(Connection& c, SshParams& params, SshHandler& handler,
                                          CommandChannel& commands, SendGate& gate) {
    if (auto logged_in = co_await authenticate(c, params); !logged_in) co_return logged_in.error();

    ChannelState state(handler, *c.ssh.key_watch);
    ssh_channel_callbacks_struct callbacks{};
    callbacks.userdata = &state;
    callbacks.channel_data_function = on_data;
    callbacks.channel_exit_status_function = on_exit_status;
    callbacks.channel_exit_signal_function = on_exit_signal;
    callbacks.channel_close_function = on_close;
    ssh_callbacks_init(&callbacks);
    const ChannelCallbacksOff callbacks_off(c.ssh, callbacks);
    if (auto opened = co_await open_channel(c, callbacks); !opened) co_return opened.error();
    if (auto pty = co_await request_pty(c, params); !pty) co_return pty.error();

    // The command or a login shell; its answer is taken inside the loop. The session is live
    // as soon as the request is on its way, so even a refusal comes after Connected.
    const auto started = request_start(c.ssh, params);
    const bool refused = !started && started.error().is<SessionEnd::Outcome>();
    if (started || refused) handler.send(SessionEvent::Connected{});
    if (!started) co_return started.error();

    const RoomWatch room(handler.event_sender, commands);
    const auto pumped = co_await data_loop(c, params, commands, gate, state, *started == SSH_AGAIN);
    // The program's last output, still held for the window, comes before its end.
    if (!c.ssh.key_watch->changed_to()) state.output.release(c.ssh.channel, true);
    if (!pumped) co_return pumped.error();
    co_return program_end(c.ssh, state);
}

// The library on the connected socket, non-blocking, reading no configuration of its own.
Step set_up_library(LibSsh& ssh, Socket& socket, const SshParams& params) {
    ssh.session = ssh_new();
    if (ssh.session == nullptr) return end_with(SessionEnd::transport("out of memory"));
    if (auto given = ssh.give_socket(socket.native_handle()); !given) {
        return given;
    }
    const int no = 0;
    const unsigned int port = params.port;
    ssh_options_set(ssh.session, SSH_OPTIONS_HOST, params.host.c_str());
    ssh_options_set(ssh.session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(ssh.session, SSH_OPTIONS_USER, params.username.c_str());
    ssh_options_set(ssh.session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(ssh.session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(ssh.session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_set_blocking(ssh.session, 0);
    ssh_set_counters(ssh.session, &ssh.socket_bytes, nullptr);
    ssh.key_watch.emplace(ssh.session, socket.native_handle());
    return {};
}

// However the body saw the connection end, another server key in a later exchange decides.
SessionEnd with_key_kept(SessionEnd end, const ServerKeyWatch& watch) {
    const auto& changed = watch.changed_to();
    if (!changed || end.is<SessionEnd::Aborted>()) return end;
    return SessionEnd::host_key(SessionOutcome::HostKeyMismatch{*changed});
}

// The handshake against its timer, which waits while a trust question is open. The first to
// finish decides, and a fault in either (an exception) is not taken for the other one winning.
asio::awaitable<Step> handshake_within(Socket& socket, LibSsh& ssh, SshHandler& handler,
                                       std::chrono::milliseconds limit) {
    auto executor = co_await asio::this_coro::executor;
    using asio::experimental::deferred;
    auto [order, handshake_fault, verdict, timer_fault] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, handshake(socket, ssh, handler), deferred),
            asio::co_spawn(executor, handshake_timer(limit, handler.prompt_open), deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    const auto& winner_fault = order[0] == 0 ? handshake_fault : timer_fault;
    if (winner_fault) std::rethrow_exception(winner_fault);
    if (order[0] == 1) co_return end_with(SessionOutcome::Unreachable{"server didnt answer"});
    co_return verdict;
}

}  // namespace

asio::awaitable<SessionEnd> run_ssh_session(SshParams& params, const EventSender& events, CommandChannel& commands,
                                            std::shared_ptr<SendGate> gate) {
    Socket socket(co_await asio::this_coro::executor);
    const auto connected = co_await connect_within(socket, params.host, params.port, params.connect_timeout);
    if (!connected) co_return SessionEnd::outcome(SessionOutcome::Unreachable{connected.error()});
    // Latency matters more than packet count for a terminal.
    {
        asio::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
    }

    LibSsh ssh;
    if (auto ready = set_up_library(ssh, socket, params); !ready) co_return ready.error();

    SshHandler handler{.params = params, .event_sender = events, .gate = gate};
    if (auto trusted = co_await handshake_within(socket, ssh, handler, params.connect_timeout); !trusted) {
        co_return trusted.error();
    }

    // Every wait for the server is limited by the keepalive from here on.
    Connection connection{socket, ssh, Keepalive(params.keepalive, params.keepalive_max, ssh.socket_bytes)};
    co_return with_key_kept(co_await run_logged_in(connection, params, handler, commands, *gate), *ssh.key_watch);
}

namespace {

// The one outcome an end is reported with; nothing for an abort.
asio::awaitable<std::optional<SessionOutcome>> reported_outcome(SessionEnd end, const SshParams& params) {
    if (auto* decided = std::get_if<SessionEnd::Outcome>(&end.value)) co_return decided->outcome;
    if (auto* refused = std::get_if<SessionEnd::HostKey>(&end.value)) co_return refused->outcome;
    if (auto* broken = std::get_if<SessionEnd::Transport>(&end.value)) {
        co_return co_await probe_server(std::move(broken->text), params);
    }
    co_return std::nullopt;
}

// Whether `error` is the runtime carrying out the shell's abort: Asio ends the coroutine's next
// wait that way once the task is cancelled.
bool is_abort(const asio::system_error& error, const SendGate& gate) {
    return error.code() == asio::error::operation_aborted && gate.closed();
}

}  // namespace

asio::awaitable<void> ssh_session_task(SshParams params, EventSender events, std::shared_ptr<SessionLink> link) {
    try {
        auto end = co_await run_ssh_session(params, events, *link->commands, link->gate);
        if (auto outcome = co_await reported_outcome(std::move(end), params)) {
            link->gate->send(events, SessionEvent::Ended{std::move(*outcome)});
        }
    } catch (const asio::system_error& error) {
        // Aborted: the session falls silent. Anything else is a fault, not an end.
        if (!is_abort(error, *link->gate)) throw;
    }
}

SshInput::~SshInput() {
    link_->gate->close();
    asio::post(link_->strand, [link = link_] { link->abort.emit(asio::cancellation_type::all); });
    link_->commands->close();
}

void SshInput::write(std::span<const std::uint8_t> bytes) {
    link_->commands->push(SessionCommand{SessionCommand::Input{{bytes.begin(), bytes.end()}}});
}

void SshInput::resize(std::uint16_t cols, std::uint16_t rows) {
    link_->commands->push(SessionCommand{SessionCommand::Resize{cols, rows}});
}

SessionHandle spawn_ssh_session(asio::io_context& context, SshParams params, WakeFn wake) {
    auto [sender, receiver] = event_channel(std::move(wake));
    auto link = std::make_shared<SessionLink>(context);
    // A fault that escapes the task is no end of the session: rather than leave the shell
    // waiting for an end that never comes, it ends the program.
    auto rethrow_fault = [](std::exception_ptr fault) {
        if (fault) std::rethrow_exception(fault);
    };
    asio::co_spawn(link->strand, ssh_session_task(std::move(params), std::move(sender), link),
                   asio::bind_cancellation_slot(link->abort.slot(), rethrow_fault));
    return SessionHandle(std::move(receiver), std::make_unique<SshInput>(link));
}

SessionHandle spawn_ssh_session(platform::Runtime& runtime, SshParams params, WakeFn wake) {
    return spawn_ssh_session(runtime.context(), std::move(params), std::move(wake));
}

}  // namespace quill::session::ssh
