#pragma once
// HeldOutput: the remote program's output on its way from the SSH channel to the window, held
// back while the window has no room for more. Output left with the SSH library keeps the
// channel's window shut (the library reopens it only for output taken from it), so a server
// that writes faster than the window takes its output is held back by its own flow control,
// and every buffer on the way stays bounded: the event channel's limit, what was taken from the
// library but not yet passed on (one window's worth at most), and the window itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct ssh_channel_struct;

namespace quill::session::ssh {

struct SshHandler;

class HeldOutput {
public:
    explicit HeldOutput(const SshHandler& handler) : handler_(handler) {}

    // From the channel's data callback, with everything the library holds of `stream` (0 data,
    // 1 extended data): passes on what the window has room for, oldest first, and returns how
    // many bytes of it the library may let go of.
    std::size_t offer(const std::uint8_t* bytes, std::size_t size, int stream);
    // Passes on held output while the window has room, or all of it when `all` (the session is
    // over). Output still with the library is taken from it only once everything taken before
    // has been passed on, and then all of it at once, so that the window it reopens is never
    // more than what the library holds back.
    void release(ssh_channel_struct* channel, bool all);
    bool holding() const { return !taken_.empty() || held_[0] || held_[1]; }
    // What the library holds of both streams that was not taken from it yet: all of it within
    // the window the session granted, from a server that keeps to it.
    std::size_t left_with_library() const { return left_[0] + left_[1]; }

private:
    bool room() const;
    // Sends `bytes` as Output events of at most one channel message each, while there is room
    // (or all of them); returns how many went.
    std::size_t pass_on(const std::uint8_t* bytes, std::size_t size, bool all);
    void pass_on_taken(bool all);

    const SshHandler& handler_;
    // Per stream: the library still holds output that was offered and not let go of.
    std::array<bool, 2> held_{};
    // Per stream: how much of it the library held when it last told us, less what it let go of.
    std::array<std::size_t, 2> left_{};
    // Taken from the library, not yet passed on; `taken_[0, sent_)` is gone already.
    std::vector<std::uint8_t> taken_;
    std::size_t sent_ = 0;
};

}  // namespace quill::session::ssh
