#pragma once
// InputQueue: the user's bytes on their way into the local program. The window thread only
// appends to it; a writer thread of its own empties it into the terminal, so a program that
// stops reading its input never holds up the window. What exceeds the bound is dropped.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/stop_signal.hpp"
#include "platform/unique_fd.hpp"

namespace quill::session::local {

class InputQueue {
public:
    // Bytes waiting beyond which a further write is dropped (a single write into an empty
    // queue is always taken whole).
    static constexpr std::size_t max_pending = 1 << 20;

    // Never waits for the program. Returns whether the bytes were taken.
    bool push(std::span<const std::uint8_t> bytes);
    // Ends the writer thread; later pushes are dropped.
    void close();

    // Body of the writer thread: writes queued bytes to `input` (non-blocking descriptor) until
    // the queue is closed or `stop` is raised.
    void run_writer(platform::UniqueFd input, const platform::StopSignal& stop);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::uint8_t> pending_;
    bool closed_ = false;
};

}  // namespace quill::session::local
