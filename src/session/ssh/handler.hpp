#pragma once
// SshHandler: the per-session object that judges the server's key during the handshake, with
// the key check itself (`verify_server_key`) and the trust question (`ask_host_key`).

// A standard header first: Asio's configuration depends on the library's macros being known,
// and every translation unit must see the same configuration.
#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "session/event_channel.hpp"
#include "session/events.hpp"
#include "session/ssh/params.hpp"
#include "session/ssh/public_key.hpp"
#include "session/ssh/send_gate.hpp"
#include "session/ssh/session_end.hpp"

namespace quill::session::ssh {

// The per-session object the key check works with. It reads what it needs (host, port,
// configured fingerprints, the known-hosts file, whether to learn new keys) from the session's
// parameters, which outlive it.
struct SshHandler {
    const SshParams& params;
    EventSender event_sender;
    // True exactly while a trust question waits for the user; the handshake timer reads it.
    std::shared_ptr<std::atomic<bool>> prompt_open = std::make_shared<std::atomic<bool>>(false);
    // Closed when the session is aborted; nothing is sent after that. Null: never closed.
    std::shared_ptr<SendGate> gate{};

    // Sends through the gate (when there is one).
    void send(SessionEvent event) const;
};

// Accepts the offered key or refuses it with the outcome that ends the session.
asio::awaitable<std::expected<void, SessionEnd>> verify_server_key(SshHandler& handler, const PublicKey& offered);

// Puts the fingerprint to the user and waits, without a time limit, for the answer; a dropped
// reply is a no.
asio::awaitable<bool> ask_host_key(SshHandler& handler, std::string fingerprint);

}  // namespace quill::session::ssh
