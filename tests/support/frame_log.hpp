#pragma once
// The window tests' reader of the program's frame log (QUILL_TEST_FRAME_LOG): one line for each
// frame put on screen, naming the toolkit windows it showed, back to front.

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/files.hpp"
#include "support/wait.hpp"

namespace quill::test {

// The lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Whether a line of the frame log names this window.
inline bool has_window(const std::string& frame, const std::string& name) {
    std::istringstream words(frame);
    for (std::string word; words >> word;) {
        if (word == name) return true;
    }
    return false;
}

class FrameLog {
public:
    explicit FrameLog(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }

    // The frames shown so far, each the toolkit windows it showed.
    std::vector<std::string> frames() const { return lines_of(read_text(file_)); }

    // Whether the last frame shown has this window.
    bool shows_window(const std::string& name) const {
        const auto all = frames();
        return !all.empty() && has_window(all.back(), name);
    }

    // Waits until at least `new_frames` frames more than `seen` were shown and then none for
    // `quiet`: the window has drawn what it was given and rests.
    bool wait_for_rest(std::size_t seen, std::size_t new_frames = 0,
                       std::chrono::milliseconds quiet = std::chrono::milliseconds(700)) const {
        std::size_t count = frames().size();
        auto quiet_since = std::chrono::steady_clock::now();
        return wait_until([&] {
            const std::size_t now = frames().size();
            if (now != count) {
                count = now;
                quiet_since = std::chrono::steady_clock::now();
            }
            return count >= seen + new_frames && std::chrono::steady_clock::now() - quiet_since > quiet;
        });
    }
    bool wait_for_rest() const { return wait_for_rest(0); }
    // Does `act` (a key that moves the focus, text typed into a field the dump does not show)
    // and waits until the window has drawn at least one frame for it and rests.
    template <class Act> bool rests_after(Act&& act) const {
        const std::size_t seen = frames().size();
        act();
        return wait_for_rest(seen, 1);
    }

private:
    std::filesystem::path file_;
};

}  // namespace quill::test
