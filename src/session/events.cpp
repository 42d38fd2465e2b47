#include "session/events.hpp"

#include <cstdio>
#include <ostream>

namespace quill::session {

namespace {

// Quoted with the escapes a reader needs to see the exact bytes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

struct Describe {
    std::string operator()(const SessionOutcome::Exited&) const { return "Exited"; }
    std::string operator()(const SessionOutcome::Lost&) const { return "Lost"; }
    std::string operator()(const SessionOutcome::Unreachable& u) const {
        return "Unreachable(" + quoted(u.text) + ")";
    }
    std::string operator()(const SessionOutcome::AuthFailed&) const { return "AuthFailed"; }
    std::string operator()(const SessionOutcome::HostKeyDeclined&) const {
        return "HostKeyDeclined";
    }
    std::string operator()(const SessionOutcome::HostKeyChanged& h) const {
        return "HostKeyChanged(" + h.change.describe() + ")";
    }
    std::string operator()(const SessionOutcome::HostKeyMismatch& h) const {
        return "HostKeyMismatch { new: " + quoted(h.new_) + " }";
    }
    std::string operator()(const SessionOutcome::NotFound&) const { return "NotFound"; }
    std::string operator()(const SessionOutcome::Failed& f) const {
        return "Failed(" + quoted(f.text) + ")";
    }
};

}  // namespace

std::string KeyChange::describe() const {
    return "KeyChange { file: " + quoted(file) + ", line: " + std::to_string(line) +
           ", old: " + quoted(old) + ", new: " + quoted(new_) + ", new_key: " + quoted(new_key) +
           " }";
}

std::string SessionOutcome::describe() const { return std::visit(Describe{}, value); }

std::ostream& operator<<(std::ostream& out, const KeyChange& change) {
    return out << change.describe();
}

std::ostream& operator<<(std::ostream& out, const SessionOutcome& outcome) {
    return out << outcome.describe();
}

// GCC 12 reports a variant member moved here as maybe uninitialized (a false positive that
// only shows with the sanitizers' instrumentation).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
SessionEvent SessionEvent::ended(SessionOutcome outcome) {
    return SessionEvent(Ended{std::move(outcome)});
}
#pragma GCC diagnostic pop

std::string SessionEvent::describe() const {
    if (auto* output = get_if<Output>()) {
        return "Output(" + std::to_string(output->bytes.size()) + " bytes)";
    }
    if (is<Connected>()) return "Connected";
    if (auto* ask = get_if<AskHostKey>()) {
        return "AskHostKey { fingerprint: " + quoted(ask->fingerprint) + " }";
    }
    return "Ended(" + std::get<Ended>(value).outcome.describe() + ")";
}

std::ostream& operator<<(std::ostream& out, const SessionEvent& event) {
    return out << event.describe();
}

}  // namespace quill::session
