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
#include "session/ssh/ssh_task.hpp"

namespace quill::session::ssh {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

std::string library_error(ssh_session session, std::string_view fallback) {
    const char* text = session != nullptr ? ssh_get_error(session) : nullptr;
    if (text == nullptr || *text == '\0') return std::string(fallback);
    return text;
}

HandlerError transport(ssh_session session, std::string_view fallback) {
    return HandlerError::transport(library_error(session, fallback));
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
    std::expected<void, HandlerError> give_socket(int socket_fd) {
        spare.reset(::fcntl(socket_fd, F_DUPFD_CLOEXEC, 0));
        if (!spare) return std::unexpected(HandlerError::transport(platform::system_message(errno)));
        socket_t fd = spare.get();
        if (ssh_options_set(session, SSH_OPTIONS_FD, &fd) != SSH_OK) {
            return std::unexpected(transport(session, "cant use the connection"));
        }
        return {};
    }
    // After each connect step: the library takes the descriptor in its first one.
    void note_taken() {
        if (spare && ssh_get_fd(session) == spare.get()) (void)spare.release();
    }
    // Sends SSH_MSG_DISCONNECT; the descriptor comes back to us.
    void disconnect() {
        const socket_t held = ssh_get_fd(session);
        ssh_disconnect(session);
        // The library also freed the session's channels.
        channel = nullptr;
        if (held != SSH_INVALID_SOCKET && ssh_get_fd(session) != held) spare.reset(held);
    }
};

// Waits until the socket can be read, or written when the library has output queued. True
// when it can be read: something came from the server.
asio::awaitable<bool> wait_socket(tcp::socket& socket, ssh_session session) {
    if ((ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0) {
        auto woke = co_await (socket.async_wait(tcp::socket::wait_read, tuple_awaitable) ||
                              socket.async_wait(tcp::socket::wait_write, tuple_awaitable));
        co_return woke.index() == 0;
    }
    co_await socket.async_wait(tcp::socket::wait_read, tuple_awaitable);
    co_return true;
}

// The keepalive and its limit, from the end of the handshake on: every interval in which
// nothing came from the server counts as one unanswered keepalive, and one more than the limit
// ends the session. Keepalives are sent only once logged in: OpenSSH answers one sent before
// with "unimplemented", which the library never takes for the reply it waits for, so it would
// not send another for the rest of the session. Until then the server owes us an answer anyway.
class Keepalive {
public:
    Keepalive(std::chrono::milliseconds interval, std::size_t limit)
        : interval_(interval), limit_(limit), next_(Clock::now() + interval) {}

    // When the current interval ends; never while keepalives are off (interval 0).
    Clock::time_point deadline() const { return on() ? next_ : Clock::time_point::max(); }
    bool due() const { return on() && Clock::now() >= next_; }
    // Something came from the server.
    void heard() {
        unanswered_ = 0;
        next_ = Clock::now() + interval_;
    }
    // The interval passed in silence: false once the limit is reached, else sends a keepalive
    // (when logged in) and starts the next interval.
    bool expire(ssh_session session) {
        if (++unanswered_ > limit_) return false;
        if (logged_in_) ssh_send_keepalive(session);
        next_ = Clock::now() + interval_;
        return true;
    }
    void logged_in() { logged_in_ = true; }

private:
    bool on() const { return interval_.count() > 0; }

    std::chrono::milliseconds interval_;
    std::size_t limit_;
    Clock::time_point next_;
    std::size_t unanswered_ = 0;
    bool logged_in_ = false;
};

HandlerError keepalive_timed_out() { return HandlerError::transport("keepalive timed out"); }

// Waits for the socket as `wait_socket` does, no longer than the keepalive allows. False once
// its limit is reached.
asio::awaitable<bool> wait_alive(tcp::socket& socket, ssh_session session, Keepalive& keepalive) {
    if (keepalive.due()) co_return keepalive.expire(session);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_at(keepalive.deadline());
    auto woke = co_await (wait_socket(socket, session) || timer.async_wait(tuple_awaitable));
    if (woke.index() == 0) {
        if (std::get<0>(woke)) keepalive.heard();
        co_return true;
    }
    co_return !keepalive.due() || keepalive.expire(session);
}

// Connects to the first address of `host` that answers, within `limit`: nothing when the limit
// passed first, else the connect's result. The limit closes the socket, since a pending connect
// is not reliably cancelled otherwise and the kernel would keep trying for minutes.
asio::awaitable<std::optional<asio::error_code>> connect_within(tcp::socket& socket,
                                                                const std::string& host,
                                                                std::uint16_t port,
                                                                std::chrono::milliseconds limit) {
    auto executor = co_await asio::this_coro::executor;
    struct Attempt {
        tcp::socket* socket = nullptr;
        tcp::resolver* resolver = nullptr;
        bool expired = false;
    };
    auto attempt = std::make_shared<Attempt>();
    tcp::resolver resolver(executor);
    attempt->socket = &socket;
    attempt->resolver = &resolver;
    asio::steady_timer timer(executor, limit);
    // Runs on the same strand as this coroutine; it finds the pointers cleared once we are done.
    timer.async_wait([attempt](asio::error_code error) {
        if (error || attempt->socket == nullptr) return;
        attempt->expired = true;
        attempt->resolver->cancel();
        asio::error_code ignored;
        attempt->socket->close(ignored);
    });
    auto finish = [&](asio::error_code error) -> std::optional<asio::error_code> {
        const bool expired = attempt->expired;
        attempt->socket = nullptr;
        attempt->resolver = nullptr;
        timer.cancel();
        if (expired) return std::nullopt;
        return error;
    };
    auto [resolve_error, results] =
        co_await resolver.async_resolve(host, std::to_string(port), tuple_awaitable);
    if (resolve_error || attempt->expired) co_return finish(resolve_error);
    auto [connect_error, endpoint] = co_await asio::async_connect(socket, results, tuple_awaitable);
    (void)endpoint;
    co_return finish(connect_error);
}

// Finishes once `limit` passed with no trust question open; an open question restarts it.
asio::awaitable<void> handshake_timer(std::chrono::milliseconds limit,
                                      std::shared_ptr<std::atomic<bool>> prompt_open) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (true) {
        timer.expires_after(limit);
        co_await timer.async_wait(tuple_awaitable);
        if (!prompt_open->load()) co_return;
    }
}

asio::awaitable<std::expected<void, HandlerError>> handshake(tcp::socket& socket, LibSsh& ssh,
                                                             SshHandler& handler) {
    while (true) {
        const int rc = ssh_connect(ssh.session);
        ssh.note_taken();
        if (rc == SSH_OK) break;
        if (rc == SSH_ERROR) co_return std::unexpected(transport(ssh.session, "handshake failed"));
        co_await wait_socket(socket, ssh.session);
    }
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(ssh.session, &raw) != SSH_OK || raw == nullptr) {
        co_return std::unexpected(transport(ssh.session, "the server sent no key"));
    }
    const PublicKey offered(raw);
    co_return co_await verify_server_key(handler, offered);
}

// What the channel callbacks learn while the library runs.
struct ChannelState {
    SshHandler* handler = nullptr;
    std::optional<std::uint32_t> exit_status;
    bool signalled = false;
    bool closed = false;
};

int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int, void* user) {
    auto* state = static_cast<ChannelState*>(user);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    state->handler->send(SessionEvent::Output{std::vector<std::uint8_t>(bytes, bytes + len)});
    return static_cast<int>(len);
}

void on_exit_status(ssh_session, ssh_channel, int status, void* user) {
    static_cast<ChannelState*>(user)->exit_status = static_cast<std::uint32_t>(status);
}

void on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*, const char*,
                    void* user) {
    static_cast<ChannelState*>(user)->signalled = true;
}

void on_close(ssh_session, ssh_channel, void* user) { static_cast<ChannelState*>(user)->closed = true; }

// The polite end: SSH_MSG_DISCONNECT with reason 11 (by application). The library puts its own
// description in place of an empty one.
void disconnect(LibSsh& ssh) {
    ssh_session_set_disconnect_message(ssh.session, "");
    ssh.disconnect();
}

bool session_broken(ssh_session session) {
    return (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0 ||
           ssh_is_connected(session) == 0;
}

// Lets the library read and handle everything the socket holds now. Returns false on a
// transport failure.
bool pump(tcp::socket& socket, LibSsh& ssh, bool& traffic) {
    // Bounded, so commands get their turn even under a flood of output.
    for (int round = 0; round < 256; ++round) {
        int waiting = 0;
        if (::ioctl(socket.native_handle(), FIONREAD, &waiting) != 0) waiting = 0;
        const bool flush = (ssh_get_poll_flags(ssh.session) & SSH_WRITE_PENDING) != 0;
        if (waiting <= 0 && !flush && round > 0) break;
        if (waiting > 0) traffic = true;
        if (ssh_event_dopoll(ssh.event, 0) == SSH_ERROR) return false;
        if (session_broken(ssh.session)) return false;
        if (waiting <= 0) break;
    }
    return true;
}

}  // namespace

bool CommandChannel::push(SessionCommand command) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(std::move(command));
    }
    wake();
    return true;
}

void CommandChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake();
}

void CommandChannel::wake() {
    // On the strand, so it cannot fall between the task's look at the queue and its wait.
    asio::post(strand_, [self = shared_from_this()] { self->wakeup_.cancel(); });
}

std::optional<SessionCommand> CommandChannel::take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    auto command = std::move(queue_.front());
    queue_.pop_front();
    return command;
}

bool CommandChannel::finished() {
    std::lock_guard lock(mutex_);
    return closed_ && queue_.empty();
}

std::chrono::milliseconds probe_limit(std::chrono::milliseconds connect_timeout) {
    return std::min<std::chrono::milliseconds>(connect_timeout, std::chrono::seconds(3));
}

asio::awaitable<SessionOutcome> probe_server(std::string end_text, const SshParams& params) {
    tcp::socket socket(co_await asio::this_coro::executor);
    const auto result =
        co_await connect_within(socket, params.host, params.port, probe_limit(params.connect_timeout));
    if (result && !*result) {
        asio::error_code ignored;
        socket.close(ignored);
        co_return SessionOutcome::Lost{};
    }
    co_return SessionOutcome::Unreachable{std::move(end_text)};
}

namespace {

// What the steps after the handshake work on.
struct Connection {
    tcp::socket& socket;
    LibSsh& ssh;
    Keepalive keepalive;

    // Runs one SSH request call (password, open, pty, exec, ...) until it completes, within
    // the keepalive's limit: the call's result, or the keepalive's time-out.
    template <class Call>
    asio::awaitable<std::expected<int, HandlerError>> until_done(Call call, int again = SSH_AGAIN) {
        while (true) {
            const int rc = call();
            if (rc != again) co_return rc;
            if (!co_await wait_alive(socket, ssh.session, keepalive)) {
                co_return std::unexpected(keepalive_timed_out());
            }
        }
    }
};

// The result of the session body; a step that ends it early gives it, one that goes on nothing.
using BodyResult = std::expected<SessionOutcome, HandlerError>;
using StepEnd = std::optional<BodyResult>;

StepEnd end_with(HandlerError error) { return BodyResult(std::unexpected(std::move(error))); }
StepEnd end_with(SessionOutcome outcome) { return BodyResult(std::move(outcome)); }

// 6. One password attempt; the key has been accepted by now.
asio::awaitable<StepEnd> authenticate(Connection& c, const SshParams& params) {
    platform::Secret password(params.password.view());
    password.append(std::string_view("\0", 1));
    const auto rc = co_await c.until_done([&] {
        return ssh_userauth_password(c.ssh.session, params.username.c_str(), password.data());
    }, SSH_AUTH_AGAIN);
    if (!rc) co_return end_with(rc.error());
    if (*rc == SSH_AUTH_ERROR) co_return end_with(transport(c.ssh.session, "authentication failed"));
    if (*rc != SSH_AUTH_SUCCESS) co_return end_with(SessionOutcome::AuthFailed{});
    c.keepalive.logged_in();
    co_return std::nullopt;
}

// 7. The session channel, reporting through the callbacks from here on.
asio::awaitable<StepEnd> open_channel(Connection& c, ssh_channel_callbacks_struct& callbacks) {
    auto& ssh = c.ssh;
    ssh.channel = ssh_channel_new(ssh.session);
    if (ssh.channel == nullptr) co_return end_with(transport(ssh.session, "cant open a channel"));
    const auto rc = co_await c.until_done([&] { return ssh_channel_open_session(ssh.channel); });
    if (!rc) co_return end_with(rc.error());
    if (*rc != SSH_OK) co_return end_with(transport(ssh.session, "cant open a channel"));
    ssh_set_channel_callbacks(ssh.channel, &callbacks);
    ssh.event = ssh_event_new();
    if (ssh.event == nullptr || ssh_event_add_session(ssh.event, ssh.session) != SSH_OK) {
        co_return end_with(HandlerError::transport("out of memory"));
    }
    co_return std::nullopt;
}

// 8. The pseudo-terminal. The library waits for the server's answer; a refusal leaves the
// session without one, as if no answer had been asked for.
asio::awaitable<StepEnd> request_pty(Connection& c, const SshParams& params) {
    const auto rc = co_await c.until_done([&] {
        return ssh_channel_request_pty_size(c.ssh.channel, params.term.c_str(), params.cols,
                                            params.rows);
    });
    if (!rc) co_return end_with(rc.error());
    if (*rc == SSH_ERROR && ssh_get_error_code(c.ssh.session) != SSH_REQUEST_DENIED) {
        co_return end_with(transport(c.ssh.session, "pty request failed"));
    }
    co_return std::nullopt;
}

// 9. The exec or shell request (sent, or answered when called again): SSH_OK once accepted,
// SSH_AGAIN while the answer is outstanding, else the end it brings.
std::expected<int, BodyResult> request_start(LibSsh& ssh, const SshParams& params) {
    const int rc = params.command ? ssh_channel_request_exec(ssh.channel, params.command->c_str())
                                  : ssh_channel_request_shell(ssh.channel);
    if (rc != SSH_ERROR) return rc;
    if (ssh_get_error_code(ssh.session) == SSH_REQUEST_DENIED) {
        return std::unexpected(BodyResult(SessionOutcome::Failed{"the server refused to start the session"}));
    }
    return std::unexpected(BodyResult(std::unexpected(transport(ssh.session, "cant start the session"))));
}

// Sends one command of the shell to the server.
asio::awaitable<StepEnd> send_command(Connection& c, const SessionCommand& command,
                                      const ChannelState& state, bool& traffic) {
    auto& ssh = c.ssh;
    if (const auto* input = std::get_if<SessionCommand::Input>(&command.value)) {
        std::size_t done = 0;
        while (done < input->bytes.size()) {
            const auto rest = static_cast<std::uint32_t>(
                std::min<std::size_t>(input->bytes.size() - done, 1u << 30));
            const int wrote = ssh_channel_write(ssh.channel, input->bytes.data() + done, rest);
            if (wrote < 0) co_return end_with(transport(ssh.session, "cant send input"));
            done += static_cast<std::size_t>(wrote);
            if (done < input->bytes.size()) {
                // The server's window is full: let it open while output keeps flowing.
                if (!co_await wait_alive(c.socket, ssh.session, c.keepalive)) {
                    co_return end_with(keepalive_timed_out());
                }
                if (!pump(c.socket, ssh, traffic)) {
                    co_return end_with(transport(ssh.session, "connection lost"));
                }
                if (state.closed) break;
            }
        }
        co_return std::nullopt;
    }
    const auto& size = std::get<SessionCommand::Resize>(command.value);
    if (ssh_channel_change_pty_size(ssh.channel, size.cols, size.rows) == SSH_ERROR) {
        co_return end_with(transport(ssh.session, "cant send the window size"));
    }
    co_return std::nullopt;
}

// Sleeps until the socket, the keepalive or (unless `commands_too` is false) a new command
// needs attention.
asio::awaitable<void> wait_for_work(Connection& c, CommandChannel& commands, bool commands_too) {
    asio::steady_timer keepalive_timer(co_await asio::this_coro::executor);
    keepalive_timer.expires_at(c.keepalive.deadline());
    auto& socket = c.socket;
    auto& wakeup = commands.wakeup();
    wakeup.expires_at(Clock::time_point::max());
    if ((ssh_get_poll_flags(c.ssh.session) & SSH_WRITE_PENDING) != 0) {
        co_await asio::experimental::make_parallel_group(
            socket.async_wait(tcp::socket::wait_read, asio::experimental::deferred),
            socket.async_wait(tcp::socket::wait_write, asio::experimental::deferred),
            keepalive_timer.async_wait(asio::experimental::deferred),
            wakeup.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    } else if (!commands_too) {
        co_await asio::experimental::make_parallel_group(
            socket.async_wait(tcp::socket::wait_read, asio::experimental::deferred),
            keepalive_timer.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    } else {
        co_await asio::experimental::make_parallel_group(
            socket.async_wait(tcp::socket::wait_read, asio::experimental::deferred),
            keepalive_timer.async_wait(asio::experimental::deferred),
            wakeup.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    }
    // An abort lands here at the latest.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
        throw asio::system_error(asio::error::operation_aborted);
    }
}

// 11. The data pump, until the channel closes (nothing) or the session ends otherwise.
asio::awaitable<StepEnd> data_loop(Connection& c, const SshParams& params, CommandChannel& commands,
                                   SendGate& gate, const ChannelState& state, bool start_pending) {
    auto& ssh = c.ssh;
    bool traffic = false;
    while (true) {
        if (!pump(c.socket, ssh, traffic)) co_return end_with(transport(ssh.session, "connection lost"));
        if (traffic) {
            traffic = false;
            c.keepalive.heard();
        }
        if (start_pending) {
            const auto rc = request_start(ssh, params);
            if (!rc) co_return rc.error();
            start_pending = *rc == SSH_AGAIN;
        }
        if (state.closed || ssh_channel_is_closed(ssh.channel) != 0) co_return std::nullopt;

        if (c.keepalive.due()) {
            if (!c.keepalive.expire(ssh.session)) co_return end_with(keepalive_timed_out());
            continue;
        }

        // A command, one per turn so output keeps flowing between them. Not while the start
        // request is unanswered: the library handles one request at a time, and commands keep
        // their order.
        std::optional<SessionCommand> command;
        if (!start_pending) {
            command = commands.take();
            if (!command && commands.finished()) {
                if (gate.closed()) throw asio::system_error(asio::error::operation_aborted);
                disconnect(ssh);
                co_return end_with(SessionOutcome::Exited{});
            }
        }
        if (!command) {
            co_await wait_for_work(c, commands, !start_pending);
            continue;
        }
        if (auto end = co_await send_command(c, *command, state, traffic)) co_return end;
    }
}

// Steps 6 to 12: login, channel, program, data pump and how the program ended.
asio::awaitable<BodyResult> run_logged_in(Connection& c, SshParams& params, SshHandler& handler,
                                          CommandChannel& commands, SendGate& gate) {
    if (auto end = co_await authenticate(c, params)) co_return std::move(*end);

    ChannelState state;
    state.handler = &handler;
    ssh_channel_callbacks_struct callbacks{};
    callbacks.userdata = &state;
    callbacks.channel_data_function = on_data;
    callbacks.channel_exit_status_function = on_exit_status;
    callbacks.channel_exit_signal_function = on_exit_signal;
    callbacks.channel_close_function = on_close;
    ssh_callbacks_init(&callbacks);
    if (auto end = co_await open_channel(c, callbacks)) co_return std::move(*end);
    if (auto end = co_await request_pty(c, params)) co_return std::move(*end);

    // 9. The command or a login shell; its answer is taken inside the loop.
    const auto started = request_start(c.ssh, params);
    if (!started) {
        // A refusal still comes after Connected, as it would from inside the loop.
        if (started.error() && started.error()->is<SessionOutcome::Failed>()) {
            handler.send(SessionEvent::Connected{});
        }
        co_return started.error();
    }

    // 10. Live as soon as the request is on its way.
    handler.send(SessionEvent::Connected{});

    // 11. The data pump.
    if (auto end = co_await data_loop(c, params, commands, gate, state, *started == SSH_AGAIN)) {
        co_return std::move(*end);
    }

    // 12. How the program ended.
    if (state.exit_status == 0u && !state.signalled) {
        disconnect(c.ssh);
        co_return SessionOutcome::Exited{};
    }
    std::string end_text = state.exit_status
                               ? "exited with status " + std::to_string(*state.exit_status)
                               : std::string("session closed");
    co_return co_await probe_server(std::move(end_text), params);
}

}  // namespace

asio::awaitable<std::expected<SessionOutcome, HandlerError>> run_ssh_session(
    SshParams& params, const EventSender& events, CommandChannel& commands,
    std::shared_ptr<SendGate> gate) {
    auto executor = co_await asio::this_coro::executor;

    // 1. TCP connect, every address, within the time limit.
    tcp::socket socket(executor);
    {
        const auto connected =
            co_await connect_within(socket, params.host, params.port, params.connect_timeout);
        if (!connected) co_return SessionOutcome::Unreachable{"timed out"};
        if (*connected) co_return SessionOutcome::Unreachable{connected->message()};
    }
    // 2. Latency matters more than packet count for a terminal.
    {
        asio::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
    }

    // 3. The library on our socket, non-blocking, reading no configuration of its own.
    LibSsh ssh;
    ssh.session = ssh_new();
    if (ssh.session == nullptr) co_return std::unexpected(HandlerError::transport("out of memory"));
    {
        if (auto given = ssh.give_socket(socket.native_handle()); !given) {
            co_return std::unexpected(std::move(given.error()));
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
    }

    // 4. The handler, judging the server's key.
    SshHandler handler;
    handler.event_sender = events;
    handler.host = params.host;
    handler.host_keys = params.host_keys;
    handler.known_hosts = params.known_hosts;
    handler.port = params.port;
    handler.accept_new_host_keys = params.accept_new_host_keys;
    handler.gate = gate;

    // 5. The handshake against its timer, which waits while a trust question is open.
    {
        auto raced = co_await (handshake(socket, ssh, handler) ||
                               handshake_timer(params.connect_timeout, handler.prompt_open));
        if (raced.index() == 1) co_return SessionOutcome::Unreachable{"server didnt answer"};
        auto& verdict = std::get<0>(raced);
        if (!verdict) co_return std::unexpected(std::move(verdict.error()));
    }

    // 6. to 12., every wait for the server limited by the keepalive from here on.
    Connection connection{socket, ssh, Keepalive(params.keepalive, params.keepalive_max)};
    co_return co_await run_logged_in(connection, params, handler, commands, *gate);
}

asio::awaitable<void> ssh_session_task(SshParams params, EventSender events,
                                       std::shared_ptr<SessionLink> link) {
    try {
        auto result = co_await run_ssh_session(params, events, *link->commands, link->gate);
        SessionOutcome outcome;
        if (result) {
            outcome = std::move(*result);
        } else if (auto* decided = std::get_if<HandlerError::HostKey>(&result.error().value)) {
            outcome = std::move(decided->outcome);
        } else {
            auto text = std::get<HandlerError::Transport>(result.error().value).text;
            outcome = co_await probe_server(std::move(text), params);
        }
        link->gate->send(events, SessionEvent::Ended{std::move(outcome)});
    } catch (...) {
        // Aborted (or the runtime is going away): the session falls silent.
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
    asio::co_spawn(link->strand, ssh_session_task(std::move(params), std::move(sender), link),
                   asio::bind_cancellation_slot(link->abort.slot(), asio::detached));
    return SessionHandle(std::move(receiver), std::make_unique<SshInput>(link));
}

SessionHandle spawn_ssh_session(platform::Runtime& runtime, SshParams params, WakeFn wake) {
    return spawn_ssh_session(runtime.context(), std::move(params), std::move(wake));
}

}  // namespace quill::session::ssh
