// The SSH session task as the shell starts and stops it: one `Ended` event for each session,
// and the input that queues commands for it.

// Asio's inlined scheduler code trips this middle-end warning; it is not ours to fix.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <asio.hpp>

#include "platform/runtime.hpp"
#include "session/ssh/ssh_session.hpp"
#include "session/ssh/ssh_task.hpp"

namespace quill::session::ssh {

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
