#pragma once
// What a session reports to the shell: its output, that it is live, a trust question for an
// unknown server key, and finally why it ended.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "session/reply.hpp"

namespace quill::session {

// A server key that differs from the one recorded in the known-hosts file.
struct KeyChange {
    std::string file;      // path of the known-hosts file holding the old key
    std::size_t line = 0;  // 1-based, comment lines not counted
    std::string old;       // fingerprint of the recorded key, "?" when it could not be found again
    std::string offered_fingerprint;  // fingerprint of the offered key
    std::string new_key;   // offered key as OpenSSH public-key text, empty when not renderable

    bool operator==(const KeyChange&) const = default;
    // Diagnostic text, never shown to users.
    std::string describe() const;
};

// Why a session ended. The alternatives keep this order.
struct SessionOutcome {
    struct Exited {
        bool operator==(const Exited&) const = default;
    };
    struct Lost {
        bool operator==(const Lost&) const = default;
    };
    struct Unreachable {
        std::string text;
        bool operator==(const Unreachable&) const = default;
    };
    struct AuthFailed {
        bool operator==(const AuthFailed&) const = default;
    };
    struct HostKeyDeclined {
        bool operator==(const HostKeyDeclined&) const = default;
    };
    struct HostKeyChanged {
        KeyChange change;
        bool operator==(const HostKeyChanged&) const = default;
    };
    struct HostKeyMismatch {
        std::string offered_fingerprint;  // fingerprint of the offered key
        bool operator==(const HostKeyMismatch&) const = default;
    };
    struct NotFound {
        bool operator==(const NotFound&) const = default;
    };
    struct Failed {
        std::string text;
        bool operator==(const Failed&) const = default;
    };

    using Value = std::variant<Exited, Lost, Unreachable, AuthFailed, HostKeyDeclined, HostKeyChanged, HostKeyMismatch,
                               NotFound, Failed>;
    Value value;

    SessionOutcome() = default;
    template <class T>
        requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, SessionOutcome>)
    SessionOutcome(T&& alternative) : value(std::forward<T>(alternative)) {}

    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    template <class T> const T* get_if() const { return std::get_if<T>(&value); }

    bool operator==(const SessionOutcome&) const = default;
    // Diagnostic text: the alternative's name, then its fields with their names.
    std::string describe() const;
};

std::ostream& operator<<(std::ostream& out, const KeyChange& change);
std::ostream& operator<<(std::ostream& out, const SessionOutcome& outcome);

// One message from a session to the shell. Move-only (a trust question owns its reply).
struct SessionEvent {
    // Bytes the program wrote, as one read or one channel message delivered them.
    struct Output {
        std::vector<std::uint8_t> bytes;
    };
    // The remote command or shell has been requested.
    struct Connected {};
    // The server offered an unknown key: send true on `reply` to trust it; false or dropping the
    // reply refuses.
    struct AskHostKey {
        std::string fingerprint;
        ReplySender reply;
    };
    // The session is over.
    struct Ended {
        SessionOutcome outcome;
    };

    using Value = std::variant<Output, Connected, AskHostKey, Ended>;
    Value value;

    template <class T>
        requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, SessionEvent>)
    SessionEvent(T&& alternative) : value(std::forward<T>(alternative)) {}
    SessionEvent(SessionEvent&&) noexcept = default;
    SessionEvent& operator=(SessionEvent&&) noexcept = default;

    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    template <class T> T* get_if() { return std::get_if<T>(&value); }
    template <class T> const T* get_if() const { return std::get_if<T>(&value); }

    // Made out of line: spares every sender the inlined variant moves.
    static SessionEvent ended(SessionOutcome outcome);

    // Diagnostic text (output bytes are summarised by their count).
    std::string describe() const;
};

std::ostream& operator<<(std::ostream& out, const SessionEvent& event);

}  // namespace quill::session
