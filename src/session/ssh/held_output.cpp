#include "session/ssh/held_output.hpp"

#include <libssh/libssh.h>

#include <algorithm>

#include "session/ssh/handler.hpp"

namespace quill::session::ssh {

namespace {

// The most output one Output event carries: one channel message, as the server sends them.
// Held output, which the library keeps as one run, goes out in pieces of this size.
constexpr std::size_t output_piece = 32768;

}  // namespace

bool HeldOutput::room() const { return handler_.event_sender.has_room(); }

std::size_t HeldOutput::pass_on(const std::uint8_t* bytes, std::size_t size, bool all) {
    std::size_t sent = 0;
    while (sent < size && (all || room())) {
        const std::size_t piece = std::min(size - sent, output_piece);
        handler_.send(SessionEvent::Output{std::vector<std::uint8_t>(bytes + sent, bytes + sent + piece)});
        sent += piece;
    }
    return sent;
}

void HeldOutput::pass_on_taken(bool all) {
    sent_ += pass_on(taken_.data() + sent_, taken_.size() - sent_, all);
    if (sent_ == taken_.size()) {
        taken_.clear();
        sent_ = 0;
    }
}

std::size_t HeldOutput::offer(const std::uint8_t* bytes, std::size_t size, int stream) {
    const int index = stream != 0 ? 1 : 0;
    // What was taken before goes first.
    if (!taken_.empty()) {
        held_[index] = size > 0;
        left_[index] = size;
        return 0;
    }
    const std::size_t sent = pass_on(bytes, size, false);
    held_[index] = sent < size;
    left_[index] = size - sent;
    return sent;
}

void HeldOutput::release(ssh_channel_struct* channel, bool all) {
    pass_on_taken(all);
    for (int stream : {0, 1}) {
        // The library's share only once the window has room for more.
        if (!taken_.empty() || !(all || room())) return;
        if (!held_[stream] || channel == nullptr) continue;
        held_[stream] = false;
        // How much the library holds; reading all of it reopens the window for that much.
        const int buffered = ssh_channel_poll(channel, stream);
        if (buffered <= 0) continue;
        taken_.resize(static_cast<std::size_t>(buffered));
        const int read =
            ssh_channel_read_nonblocking(channel, taken_.data(), static_cast<std::uint32_t>(buffered), stream);
        taken_.resize(static_cast<std::size_t>(std::max(read, 0)));
        left_[stream] = static_cast<std::size_t>(buffered) - taken_.size();
        pass_on_taken(all);
    }
}

}  // namespace quill::session::ssh
