// Where the per-user folder and the key's data folder are.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/app_config_dir.hpp"
#include "platform/data_protection.hpp"
#include "support/env.hpp"

using quill::platform::app_config_dir;
using quill::test::ScopedEnv;

// Each case pairs XDG_CONFIG_HOME and HOME with the expected folder: an absolute XDG value gets
// the app id appended, a null, empty or relative one falls back to HOME/.config, and with no
// usable HOME (null, relative or empty) there is no folder.
TEST(AppConfigDir, Cases) {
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
        // Declared inside the loop, so each pair of variables lives for its own case only.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        auto dir = app_config_dir("org.example.App");
        // Presence is asserted first, so *c.dir below is read only when both sides hold a folder;
        // "-" marks a null variable in the message.
        ASSERT_EQ(dir.has_value(), c.dir.has_value()) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
        if (dir) {
            EXPECT_EQ(dir->string(), *c.dir);
        }
    }
}

TEST(AppConfigDir, TheKeysDataFolderFollowsTheSameRules) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> file;
    };
    // An absolute XDG_DATA_HOME is used as it stands, otherwise HOME/.local/share, with
    // credentials.key inside the app's folder.
    const std::vector<Case> cases = {
        {"/x/data", "/home/u", "/x/data/org.example.App/credentials.key"},
        {nullptr, "/home/u", "/home/u/.local/share/org.example.App/credentials.key"},
        {"relative/data", "/home/u", "/home/u/.local/share/org.example.App/credentials.key"},
        {nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        auto file = quill::platform::data_key_file("org.example.App");
        ASSERT_EQ(file.has_value(), c.file.has_value()) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
        if (file) {
            EXPECT_EQ(file->string(), *c.file);
        }
    }
}
