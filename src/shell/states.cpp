/*
 * Defines deadline_after, which adds a count of whole seconds to an instant and gives Instant::max
 * instead of overflowing past it.
 */
#include "shell/shell_app.hpp"

namespace quill::shell {

Instant deadline_after(Instant now, std::uint64_t secs) {
    // The whole seconds left before Instant::max, truncated: with 90.7 seconds left the limit is
    // 90, so 90 seconds gives now + 90 and 91 gives Instant::max.
    const auto left = Instant::max() - now;
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(left).count();
    if (limit < 0 || secs > static_cast<std::uint64_t>(limit)) return Instant::max();
    return now + std::chrono::seconds(static_cast<std::int64_t>(secs));
}

void ShellApp::frame_logic(WindowContext&) {}
void ShellApp::pump_session_events(WindowContext&) {}
void ShellApp::handle_session_event(session::SessionOutcome) {}
void ShellApp::enter_host_key_prompt(std::optional<session::KeyChange>, std::string, bool) {}
void ShellApp::back_to_login(std::optional<std::string>) {}
bool ShellApp::can_auto_login() const { return false; }
std::string ShellApp::server_text() const { return {}; }
void ShellApp::restart_local() {}

}  // namespace quill::shell
