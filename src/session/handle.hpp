#pragma once
// How the shell talks to a running session: SessionInput carries the user's bytes and size
// changes to it, and SessionHandle bundles that input with the session's event receiver.
// Releasing the handle ends the session.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "session/event_channel.hpp"
#include "session/events.hpp"

namespace quill::session {

// The shell's side of a session's input. Called on the window thread only; neither operation
// fails: what cannot be delivered is dropped.
class SessionInput {
public:
    virtual ~SessionInput() = default;
    // Bytes typed or pasted by the user.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // The terminal's new size in cells.
    virtual void resize(std::uint16_t cols, std::uint16_t rows) = 0;

    void write_text(std::string_view text) { write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); }
};

// The input of a session that never started: ignores everything.
class NullInput final : public SessionInput {
public:
    void write(std::span<const std::uint8_t>) override {}
    void resize(std::uint16_t, std::uint16_t) override {}
};

// A started session as the shell keeps it. Releasing it releases `events` first (so the
// session's later sends fail and reach nobody), then `input` (which stops the session).
struct SessionHandle {
    EventReceiver events;
    std::unique_ptr<SessionInput> input;

    // No session: a closed channel and no input.
    SessionHandle() = default;
    SessionHandle(EventReceiver receiver, std::unique_ptr<SessionInput> session_input)
        : events(std::move(receiver)), input(std::move(session_input)) {}
    SessionHandle(SessionHandle&&) noexcept = default;
    // Members are assigned in order, so the old events go before the old input.
    SessionHandle& operator=(SessionHandle&&) noexcept = default;
    SessionHandle(const SessionHandle&) = delete;
    SessionHandle& operator=(const SessionHandle&) = delete;
    ~SessionHandle() {
        events.release();
        input.reset();
    }
};

// A session that ended before it began: its channel holds `event` (sent, so `wake` runs once)
// and is closed after it; its input is a NullInput.
SessionHandle single_event_session(SessionEvent event, WakeFn wake);

}  // namespace quill::session
