#pragma once
// WindowSizeStore: writes the window's inner size to "window.toml" once it has been stable for
// 500 ms, and at exit when a change is pending. The first size of a run is never written.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/host/window_geometry.hpp"

namespace quill::shell {

// The text of "window.toml" for `size`: `width` then `height`, each a TOML float that reads
// back as the same 32-bit float.
std::string window_size_text(const InnerSize& size);

class WindowSizeStore {
public:
    explicit WindowSizeStore(std::optional<std::filesystem::path> dir) : dir_(std::move(dir)) {}

    // The window-size step of a frame. A new size that has not held long enough yet gives how
    // soon a frame should look again.
    std::optional<std::chrono::milliseconds> observe(const WindowInfo& info,
                                                     std::chrono::steady_clock::time_point now);
    // Writes a pending size now.
    void save();

    const std::optional<InnerSize>& saved_size() const { return saved_size_; }
    bool has_pending() const { return pending_.has_value(); }

private:
    struct Pending {
        InnerSize size;
        std::chrono::steady_clock::time_point since;
    };
    std::optional<std::filesystem::path> dir_;
    std::optional<Pending> pending_;
    std::optional<InnerSize> saved_size_;
};

}  // namespace quill::shell
