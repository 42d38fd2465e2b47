#pragma once
// The environment a window test starts an application in: the virtual display, per-user folders
// of its own below a temporary home (so no test reads or leaves the setup of another), X11 even
// where a Wayland session is around, and the files its screen dump and frame log go to.

#include <filesystem>
#include <map>
#include <string>

namespace quill::test {

inline std::map<std::string, std::string> window_environment(const std::string& display,
                                                             const std::filesystem::path& home,
                                                             const std::filesystem::path& screen_dump,
                                                             const std::filesystem::path& frame_log) {
    return {{"DISPLAY", display},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"WAYLAND_DISPLAY", ""},
            {"QUILL_TEST_SCREEN_DUMP", screen_dump.string()},
            {"QUILL_TEST_FRAME_LOG", frame_log.string()}};
}

}  // namespace quill::test
