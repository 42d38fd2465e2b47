#pragma once
// StopSignal: tells threads that sit in a blocking wait on a descriptor to give up. Raising it
// closes the writing end of a pipe, which every wait watching the reading end sees at once.

#include <expected>
#include <optional>
#include <string>

#include "platform/unique_fd.hpp"

namespace quill::platform {

class StopSignal {
public:
    // The error is the system's text.
    static std::expected<StopSignal, std::string> make();

    // By the owner; every wait, current or later, ends. A second call does nothing.
    void raise() { write_.reset(); }

    // Any thread: waits until `fd` reports one of `events` (or hangs up or fails) and gives its
    // poll result; nothing once the signal is raised, or when waiting itself fails.
    std::optional<short> wait(int fd, short events) const;
    // Any thread, without waiting: whether the signal has been raised.
    bool raised() const;

private:
    StopSignal(UniqueFd read, UniqueFd write) : read_(std::move(read)), write_(std::move(write)) {}
    UniqueFd read_;
    UniqueFd write_;
};

}  // namespace quill::platform
