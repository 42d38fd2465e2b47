// Where the per-user folder is.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/app_data_dir.hpp"
#include "support/env.hpp"

using quill::platform::app_data_dir;
using quill::test::ScopedEnv;

// An absolute XDG_CONFIG_HOME wins; an empty or relative one falls back to HOME/.config; with
// neither usable, including a relative or empty HOME, there is no folder at all.
TEST(AppDataDir, Cases) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> dir;
    };
    const std::vector<Case> cases = {
        {"/x/config", "/home/u", "/x/config/org.example.App"},
        {nullptr, "/home/u", "/home/u/.config/org.example.App"},
        {"", "/home/u", "/home/u/.config/org.example.App"},
        {"relative/config", "/home/u", "/home/u/.config/org.example.App"},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "relative-home", std::nullopt},
        {"relative", "", std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        auto dir = app_data_dir("org.example.App");
        // A case without a variable is shown as "-" so a failure names the exact pair.
        ASSERT_EQ(dir.has_value(), c.dir.has_value()) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
        if (dir) {
            EXPECT_EQ(dir->string(), *c.dir);
        }
    }
}
