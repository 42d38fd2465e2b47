/*
 * Renders session events and outcomes as one-line diagnostic text and writes it to streams. A
 * visitor names each SessionOutcome alternative and appends its fields, with text fields quoted by
 * text::toml_quoted. SessionEvent::describe reports Output by its byte count only and uses the
 * outcome's own text for Ended.
 */
#include "session/events.hpp"

#include <ostream>

#include "text/quoted.hpp"

namespace quill::session {

namespace {

// There is an overload for every alternative of SessionOutcome::Value, and std::visit compiles
// only while each alternative has a case here.
struct Describe {
    std::string operator()(const SessionOutcome::Exited&) const { return "Exited"; }
    std::string operator()(const SessionOutcome::Lost&) const { return "Lost"; }
    std::string operator()(const SessionOutcome::Unreachable& u) const {
        return "Unreachable(" + text::toml_quoted(u.text) + ")";
    }
    std::string operator()(const SessionOutcome::AuthFailed&) const { return "AuthFailed"; }
    std::string operator()(const SessionOutcome::HostKeyDeclined&) const { return "HostKeyDeclined"; }
    std::string operator()(const SessionOutcome::HostKeyChanged& h) const {
        // The change's own describe text nests inside, giving HostKeyChanged(KeyChange { file:
        // ..., ... }).
        return "HostKeyChanged(" + h.change.describe() + ")";
    }
    std::string operator()(const SessionOutcome::HostKeyMismatch& h) const {
        return "HostKeyMismatch { new: " + text::toml_quoted(h.offered_fingerprint) + " }";
    }
    std::string operator()(const SessionOutcome::NotFound&) const { return "NotFound"; }
    std::string operator()(const SessionOutcome::Failed& f) const {
        return "Failed(" + text::toml_quoted(f.text) + ")";
    }
};

}  // namespace

std::string KeyChange::describe() const {
    // line prints as a plain number. old may be "?" and new_key may be empty, and both are quoted
    // either way.
    return "KeyChange { file: " + text::toml_quoted(file) + ", line: " + std::to_string(line) +
           ", old: " + text::toml_quoted(old) + ", new: " + text::toml_quoted(offered_fingerprint) +
           ", new_key: " + text::toml_quoted(new_key) + " }";
}

std::string SessionOutcome::describe() const { return std::visit(Describe{}, value); }

std::ostream& operator<<(std::ostream& out, const KeyChange& change) { return out << change.describe(); }

std::ostream& operator<<(std::ostream& out, const SessionOutcome& outcome) { return out << outcome.describe(); }

// GCC 12 reports a variant member moved here as maybe uninitialized (a false positive that
// only shows with the sanitizers' instrumentation).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
SessionEvent SessionEvent::ended(SessionOutcome outcome) { return SessionEvent(Ended{std::move(outcome)}); }
#pragma GCC diagnostic pop

// Checks Output, Connected and AskHostKey in turn; whatever remains is taken as Ended through
// std::get.
std::string SessionEvent::describe() const {
    if (auto* output = get_if<Output>()) {
        // Payload bytes are never printed: a 3-byte Output reads Output(3 bytes).
        return "Output(" + std::to_string(output->bytes.size()) + " bytes)";
    }
    if (is<Connected>()) return "Connected";
    if (auto* ask = get_if<AskHostKey>()) {
        return "AskHostKey { fingerprint: " + text::toml_quoted(ask->fingerprint) + " }";
    }
    return "Ended(" + std::get<Ended>(value).outcome.describe() + ")";
}

std::ostream& operator<<(std::ostream& out, const SessionEvent& event) { return out << event.describe(); }

}  // namespace quill::session
