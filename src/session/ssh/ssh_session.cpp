#include "session/ssh/ssh_session.hpp"

// Asio's inlined scheduler code trips this middle-end warning; it is not ours to fix.
#pragma GCC diagnostic ignored "-Wnull-dereference"
// So does Asio's coroutine frame, whose own operator delete matches its own operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <optional>

#include "session/ssh/channel_callbacks.hpp"
#include "session/ssh/keepalive.hpp"
#include "session/ssh/libssh.hpp"
#include "session/ssh/server_connect.hpp"
#include "session/ssh/server_key_watch.hpp"
#include "session/ssh/ssh_task.hpp"

namespace quill::session::ssh {

using namespace asio::experimental::awaitable_operators;

namespace {

// A server that took the connection but leaves the handshake or the login unanswered.
SessionOutcome no_answer() { return SessionOutcome::Unreachable{"server didnt answer"}; }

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


}  // namespace

namespace {

// What the steps after the handshake work on.
struct Connection {
    Socket& socket;
    LibSsh& ssh;
    Keepalive keepalive;
    // The login (password, channel, pseudo-terminal) is answered by then or not at all. Traffic
    // that answers nothing (SSH_MSG_IGNORE, say) keeps the keepalive content but does not move
    // this: a server could otherwise hold the window at Connecting for ever.
    Clock::time_point login_deadline;

    // Runs one login request call (password, open, pty) until it completes, within the
    // keepalive's limit and the login's: the call's result, or the end a limit brings.
    template <class Call> asio::awaitable<std::expected<int, SessionEnd>> until_done(Call call, int again = SSH_AGAIN) {
        while (true) {
            const int rc = call();
            if (rc != again) co_return rc;
            if (Clock::now() >= login_deadline) co_return end_with(no_answer());
            Timer login_timer(co_await asio::this_coro::executor, login_deadline);
            auto woke = co_await (wait_alive(socket, ssh.session, keepalive) || login_timer.async_wait());
            if (woke.index() == 1) co_return end_with(no_answer());
            if (!std::get<0>(woke)) co_return keepalive_timed_out();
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

// The connection broke while the data pump ran: a server that overran the window is named as
// such, else the library says what went wrong.
std::unexpected<SessionEnd> broken_off(const LibSsh& ssh, const ChannelState& state, std::string_view fallback) {
    if (state.window_overrun) return end_with(SessionEnd::transport("the server sent more than the window allows"));
    return transport(ssh.session, fallback);
}

// Sends the user's bytes; while the server's window is full, output keeps flowing.
asio::awaitable<Step> send_input(Connection& c, const SessionCommand::Input& input, const ChannelState& state,
                                 bool& traffic) {
    auto& ssh = c.ssh;
    std::size_t done = 0;
    while (done < input.bytes.size()) {
        const auto rest = static_cast<std::uint32_t>(std::min<std::size_t>(input.bytes.size() - done, 1u << 30));
        const int wrote = ssh_channel_write(ssh.channel, input.bytes.data() + done, rest);
        if (wrote < 0) co_return broken_off(ssh, state, "cant send input");
        done += static_cast<std::size_t>(wrote);
        if (done == input.bytes.size()) break;
        if (!co_await wait_alive(c.socket, ssh.session, c.keepalive)) co_return keepalive_timed_out();
        if (!pump(c.socket, ssh, traffic)) co_return broken_off(ssh, state, "connection lost");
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
        if (!pump(c.socket, ssh, traffic)) co_return broken_off(ssh, state, "connection lost");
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
    ssh_channel_callbacks_struct callbacks = channel_callbacks(state);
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

// Whatever the server asks of us that nothing here takes (a channel it opens towards us, a
// request we do not know): answered with the library's default reply, a refusal ("administratively
// prohibited" for a channel), and freed at once. Left unanswered, each would wait in the
// library's queue for the rest of the session.
int refuse_request(ssh_session, ssh_message, void*) { return 1; }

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
    ssh_set_message_callback(ssh.session, refuse_request, nullptr);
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
    if (order[0] == 1) co_return end_with(no_answer());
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
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    }

    LibSsh ssh;
    if (auto ready = set_up_library(ssh, socket, params); !ready) co_return ready.error();

    SshHandler handler{.params = params, .event_sender = events, .gate = gate};
    if (auto trusted = co_await handshake_within(socket, ssh, handler, params.connect_timeout); !trusted) {
        co_return trusted.error();
    }

    // Every wait for the server is limited by the keepalive from here on.
    Connection connection{socket, ssh, Keepalive(params.keepalive, params.keepalive_max, ssh.socket_bytes),
                          Clock::now() + params.connect_timeout};
    co_return with_key_kept(co_await run_logged_in(connection, params, handler, commands, *gate), *ssh.key_watch);
}

}  // namespace quill::session::ssh
