#pragma once
// SshHandler: the per-session object that judges the server's key during the handshake, with
// the key check itself (`verify_server_key`) and the trust question (`ask_host_key`).

// A standard header first: Asio's configuration depends on the library's macros being known,
// and every translation unit must see the same configuration.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "session/event_channel.hpp"
#include "session/events.hpp"
#include "session/ssh/public_key.hpp"
#include "session/ssh/send_gate.hpp"

namespace quill::session::ssh {

// Why the session body stopped early: a failure of the SSH library, or an outcome the key check
// decided.
struct HandlerError {
    struct Transport {
        std::string text;
    };
    struct HostKey {
        SessionOutcome outcome;
    };
    std::variant<Transport, HostKey> value;

    static HandlerError transport(std::string text) {
        HandlerError error;
        error.value.emplace<Transport>().text = std::move(text);
        return error;
    }
    static HandlerError host_key(const SessionOutcome& outcome) {
        HandlerError error;
        error.value.emplace<HostKey>().outcome = outcome;
        return error;
    }
};

struct SshHandler {
    EventSender event_sender;
    std::string host;
    std::vector<std::string> host_keys;
    std::optional<std::filesystem::path> known_hosts;
    // True exactly while a trust question waits for the user; the handshake timer reads it.
    std::shared_ptr<std::atomic<bool>> prompt_open = std::make_shared<std::atomic<bool>>(false);
    std::uint16_t port = 22;
    bool accept_new_host_keys = false;
    // Closed when the session is aborted; nothing is sent after that. Null: never closed.
    std::shared_ptr<SendGate> gate;

    // Sends through the gate (when there is one).
    void send(SessionEvent event) const;
};

// Accepts the offered key or refuses it with the outcome that ends the session.
asio::awaitable<std::expected<void, HandlerError>> verify_server_key(SshHandler& handler,
                                                                     const PublicKey& offered);

// Puts the fingerprint to the user and waits, without a time limit, for the answer; a dropped
// reply is a no.
asio::awaitable<bool> ask_host_key(SshHandler& handler, std::string fingerprint);

}  // namespace quill::session::ssh
