#include "shell/store/window_size_store.hpp"

#include <charconv>
#include <cstdio>
#include <string>

#include "shell/store/user_files.hpp"

namespace quill::shell {

namespace {

constexpr std::chrono::milliseconds stable_for{500};

// The shortest text that reads back as the same 32-bit float, always a TOML float.
std::string float_text(float value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // "inf" and "nan" are floats already
    return text;
}

}  // namespace

std::string window_size_text(const InnerSize& size) {
    return "width = " + float_text(size.width) + "\nheight = " + float_text(size.height) + "\n";
}

std::optional<std::chrono::milliseconds> WindowSizeStore::observe(const WindowInfo& info,
                                                                  std::chrono::steady_clock::time_point now) {
    // Nothing to learn from a window of unknown, minimized, maximized or fullscreen size.
    if (!info.inner || info.minimized || info.maximized || info.fullscreen) return std::nullopt;
    // The first size of a run is only remembered.
    const InnerSize size = *info.inner;
    if (!saved_size_) {
        saved_size_ = size;
        return std::nullopt;
    }
    // Back at the saved size: nothing to write.
    if (size == *saved_size_) {
        pending_.reset();
        return std::nullopt;
    }
    // A new size waits until it has held for a while.
    if (!pending_ || pending_->size != size) pending_ = Pending{size, now};
    const auto elapsed = now - pending_->since;
    if (elapsed >= stable_for) {
        save();
        return std::nullopt;
    }
    // Rounded up, so the frame it asks for finds the size due.
    return std::chrono::ceil<std::chrono::milliseconds>(stable_for - elapsed);
}

void WindowSizeStore::save() {
    // Take the pending size out.
    if (!pending_) return;
    const InnerSize size = pending_->size;
    pending_.reset();
    // Write it when there is a folder.
    if (dir_) {
        if (auto written = write_file_with_dirs(*dir_ / window_size_file_name, window_size_text(size)); !written) {
            std::fprintf(stderr, "cant save the window size: %s\n", written.error().c_str());
        }
    }
    // It counts as saved either way, so a failing folder is not retried every frame.
    saved_size_ = size;
}

}  // namespace quill::shell
