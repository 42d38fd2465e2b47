#include "session/handle.hpp"

namespace quill::session {

SessionHandle single_event_session(SessionEvent event, WakeFn wake) {
    auto [sender, receiver] = event_channel(std::move(wake));
    sender.send(std::move(event));
    // The only sender goes out of scope here, so the channel reads as closed after the event.
    return SessionHandle(std::move(receiver), std::make_unique<NullInput>());
}

}  // namespace quill::session
