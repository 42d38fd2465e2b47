#include "session/ssh/handler.hpp"

// Asio's inlined scheduler code trips this middle-end warning; it is not ours to fix.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include <algorithm>

#include "session/ssh/fingerprint.hpp"
#include "session/ssh/known_hosts.hpp"

namespace quill::session::ssh {

namespace {

using AnswerChannel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

// Clears the flag however the wait ends (answer, drop, cancellation).
struct PromptFlag {
    std::atomic<bool>& flag;
    explicit PromptFlag(std::atomic<bool>& f) : flag(f) { flag.store(true); }
    ~PromptFlag() { flag.store(false); }
};

std::unexpected<SessionEnd> refuse(const SessionOutcome& outcome) { return end_with(SessionEnd::host_key(outcome)); }

// Whether the task was told to stop while waiting (the handshake timed out or the session was
// aborted): an abandoned check must not write to the known-hosts file.
asio::awaitable<bool> abandoned() {
    const auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

void SshHandler::send(SessionEvent event) const {
    if (gate) {
        gate->send(event_sender, std::move(event));
    } else {
        event_sender.send(std::move(event));
    }
}

asio::awaitable<bool> ask_host_key(SshHandler& handler, std::string fingerprint) {
    auto executor = co_await asio::this_coro::executor;
    auto answers = std::make_shared<AnswerChannel>(executor, 1);
    auto [sender, receiver] = reply_channel();
    receiver.on_reply([answers](bool yes) { answers->try_send(asio::error_code{}, yes); });

    PromptFlag open(*handler.prompt_open);
    handler.send(SessionEvent::AskHostKey{std::move(fingerprint), std::move(sender)});
    auto [error, yes] = co_await answers->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    co_return !error && yes;
}

namespace {

// What the known-hosts file says of the offered key: the line of another key of the same
// algorithm (a changed key), or whether the key itself is there.
struct KnownHostsVerdict {
    std::optional<std::size_t> conflict;
    bool known = false;
};

KnownHostsVerdict judge_entries(const std::vector<KnownHostEntry>& entries, const PublicKey& offered) {
    const std::string algorithm = offered.algorithm();
    KnownHostsVerdict verdict;
    for (const auto& entry : entries) {
        if (entry.key.algorithm() != algorithm) continue;
        if (!entry.key.same_key(offered)) {
            verdict.conflict = entry.line;
            break;
        }
        verdict.known = true;
    }
    return verdict;
}

// The record of a changed key; the old key is looked up on its line once more.
KeyChange key_change(const SshParams& params, std::size_t line, const PublicKey& offered,
                     const std::string& fingerprint) {
    const auto& path = *params.known_hosts;
    const auto again = lookup_known_hosts(path, params.host, params.port);
    const PublicKey* old_key = find_known_key_on_line(again, line);
    KeyChange change;
    change.file = path.string();
    change.line = line;
    change.old = old_fingerprint_or_unknown(host_key_fingerprint_text(old_key));
    change.offered_fingerprint = fingerprint;
    change.new_key = offered.openssh_text().value_or(std::string{});
    return change;
}

// The check against the per-user known-hosts file: a known key passes, a changed one is
// refused, an unknown one is learnt once trusted (asked, unless new keys are accepted).
asio::awaitable<std::expected<void, SessionEnd>> check_known_hosts(SshHandler& handler, const PublicKey& offered,
                                                                   const std::string& fingerprint) {
    const SshParams& params = handler.params;
    const auto& path = *params.known_hosts;
    const auto lookup = lookup_known_hosts(path, params.host, params.port);
    if (!lookup) {
        co_return refuse(SessionOutcome::Failed{"cant read " + path.string() + ": " + lookup.error()});
    }
    const auto verdict = judge_entries(*lookup, offered);
    if (verdict.conflict) {
        co_return refuse(SessionOutcome::HostKeyChanged{key_change(params, *verdict.conflict, offered, fingerprint)});
    }
    if (verdict.known) co_return std::expected<void, SessionEnd>{};

    if (!params.accept_new_host_keys) {
        const bool yes = co_await ask_host_key(handler, fingerprint);
        if (!yes) co_return refuse(SessionOutcome::HostKeyDeclined{});
    }
    if (co_await abandoned()) co_return refuse(SessionOutcome::HostKeyDeclined{});
    // A failed write still lets this session go on; the next one simply asks again.
    (void)learn_known_host(path, params.host, params.port, offered);
    co_return std::expected<void, SessionEnd>{};
}

}  // namespace

asio::awaitable<std::expected<void, SessionEnd>> verify_server_key(SshHandler& handler, const PublicKey& offered) {
    const SshParams& params = handler.params;
    if (offered.is_certificate()) {
        co_return refuse(SessionOutcome::Failed{"host certificates arent supported"});
    }
    const auto fingerprint = host_key_fingerprint_text(offered);
    if (!fingerprint) co_return end_with(SessionEnd::transport("cant read the server key"));

    // Configured fingerprints decide alone.
    if (!params.host_keys.empty()) {
        if (std::ranges::find(params.host_keys, *fingerprint) != params.host_keys.end()) {
            co_return std::expected<void, SessionEnd>{};
        }
        co_return refuse(SessionOutcome::HostKeyMismatch{*fingerprint});
    }
    // Without a per-user folder nothing is remembered: every login asks.
    if (!params.known_hosts) {
        if (co_await ask_host_key(handler, *fingerprint)) co_return std::expected<void, SessionEnd>{};
        co_return refuse(SessionOutcome::HostKeyDeclined{});
    }
    co_return co_await check_known_hosts(handler, offered, *fingerprint);
}

}  // namespace quill::session::ssh
