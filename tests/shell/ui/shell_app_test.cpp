// Building the application object: style, banners, stores, first screen, kiosk record, window
// size saver.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "shell/store/window_size.hpp"
#include "support/app_harness.hpp"

using namespace quill;
namespace state = shell::state;

namespace {

// Banner text expected when the binary name is left out or set to "quillbox"; its cases pair it
// with on_login_screen true, so it is also shown on the login screen.
const char* const name_warning =
    "Please use a different binary name than quillbox! If you don't know what this is about, contact the "
    "maintainer of your application.";
// Banner text expected when credentials are stored "unsafe" and the warning is kept; its cases
// pair it with on_login_screen false.
const char* const unsafe_text = "Passwords are saved unprotected on this device (development build)";

// Fixes name and id and puts `binary` and `sections` on lines of their own, so app_with("", "")
// leaves an empty binary line and the framework's name applies. The id "test.quill.Build" also
// names the per-user folder checked for the credentials file below.
std::string app_with(const std::string& binary, const std::string& sections) {
    return "[app]\nname = \"Build\"\nid = \"test.quill.Build\"\n" + binary + "\n" + sections;
}

// Two buttons side by side and one below them, drawn with the current style: where they are
// and how large the label is.
struct ButtonLayout {
    // `first` is "Connect", `beside` is "Exit" on the same line, `below` is "Retry" on the next
    // line.
    ImRect first, beside, below;
    // Size of the "Connect" text in the current font, so a button's padding is its size minus
    // this.
    ImVec2 label;
};
// Draws one frame with whatever style the current toolkit context has, so the same probe measures
// both the app's style and the toolkit's default. The window sits at the origin without decoration
// or saved settings.
ButtonLayout lay_out_buttons() {
    ButtonLayout out;
    test::draw_frame({}, [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::Button("Connect");
        out.first = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        // After SameLine, the gap beside.Min.x - first.Max.x is the horizontal item spacing.
        // Without it, "Retry" starts a new line, so below.Min.y - first.Max.y is the vertical
        // spacing.
        ImGui::SameLine();
        ImGui::Button("Exit");
        out.beside = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::Button("Retry");
        out.below = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        out.label = ImGui::CalcTextSize("Connect");
        ImGui::End();
    });
    return out;
}

}  // namespace

// In each case, the banners are listed in the order the app must hold them. With both conditions,
// the name warning comes before the unsafe one. An [ssh] section without `credentials` keeps a
// MemoryStore. unsafe_warning = false keeps the FileStore but drops the banner and flag.
TEST(ShellAppCreate, BannersAndStoresFollowTheConfiguration) {
    struct Case {
        const char* what;
        std::string config;
        std::vector<shell::Banner> banners = {};
        bool unsafe_warning = false;
        bool file_store = false;
    };
    const std::string named = "binary = \"build\"";
    const std::vector<Case> cases = {
        {.what = "the framework's name", .config = app_with("", ""), .banners = {{name_warning, true}}},
        {.what = "named explicitly so",
         .config = app_with("binary = \"quillbox\"", ""),
         .banners = {{name_warning, true}}},
        {.what = "another name", .config = app_with(named, "")},
        {.what = "memory credentials", .config = app_with(named, "[ssh]\n")},
        {.what = "unsafe credentials",
         .config = app_with(named, "[ssh]\ncredentials = \"unsafe\"\n"),
         .banners = {{unsafe_text, false}},
         .unsafe_warning = true,
         .file_store = true},
        {.what = "unsafe, no warning",
         .config = app_with(named, "[ssh]\ncredentials = \"unsafe\"\nunsafe_warning = false\n"),
         .file_store = true},
        {.what = "both",
         .config = app_with("", "[ssh]\ncredentials = \"unsafe\"\n"),
         .banners = {{name_warning, true}, {unsafe_text, false}},
         .unsafe_warning = true,
         .file_store = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness h;
        // The capture spans make() alone, so `err` holds exactly what creating the app printed.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(h.make(c.config));
        auto& app = *h.app;
        const std::string err = testing::internal::GetCapturedStderr();

        // Asserted rather than expected, so the loop below never indexes past either vector.
        ASSERT_EQ(app.ui.banners.size(), c.banners.size());
        std::string expected_err;
        for (std::size_t i = 0; i < c.banners.size(); ++i) {
            EXPECT_EQ(app.ui.banners[i].text, c.banners[i].text);
            EXPECT_EQ(app.ui.banners[i].on_login_screen, c.banners[i].on_login_screen);
            // Each banner is echoed to stderr as a tab, "warning: ", its text and a newline, in
            // banner order. When there are no banners, nothing is printed.
            expected_err += "\twarning: " + c.banners[i].text + "\n";
        }
        EXPECT_EQ(err, expected_err);
        EXPECT_EQ(app.ui.show_unsafe_warning, c.unsafe_warning);
        // Exactly one of the two store kinds is expected in every case.
        EXPECT_EQ(dynamic_cast<shell::FileStore*>(app.controller.store.get()) != nullptr, c.file_store);
        EXPECT_EQ(dynamic_cast<shell::MemoryStore*>(app.controller.store.get()) != nullptr, !c.file_store);
        if (c.file_store) {
            // The id is passed explicitly because app_dir defaults to "test.quill.Shell", not the
            // id app_with sets.
            EXPECT_EQ(dynamic_cast<shell::FileStore&>(*app.controller.store).path(),
                      h.app_dir("test.quill.Build") / "credentials");
        }
    }
}

// With neither variable set, no per-user folder is found. Even an "unsafe" credentials setting
// then falls back to a MemoryStore.
TEST(ShellAppCreate, WithoutAPerUserFolderPasswordsStayInMemory) {
    test::AppHarness h;
    test::ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
    test::ScopedEnv no_home("HOME", nullptr);
    ASSERT_TRUE(h.make(test::app_config("[ssh]\ncredentials = \"unsafe\"\nunsafe_warning = false\n")));
    auto& app = *h.app;
    EXPECT_FALSE(app.controller.data_dir);
    EXPECT_NE(dynamic_cast<shell::MemoryStore*>(app.controller.store.get()), nullptr);
    ASSERT_TRUE(app.window_size) << "sizes are still tracked, only not written";
}

// Without a [terminal] size the first screen is 35 rows by 120 columns. Giving rows, cols or both,
// or running as kiosk, leaves window_size empty. Only kiosk gets an on-screen keyboard.
TEST(ShellAppCreate, FirstScreenColoursAndWindowSizeSaver) {
    struct Case {
        const char* what;
        std::string terminal;
        bool kiosk = false;
        std::size_t rows, cols;
        bool window_size;
    };
    const std::vector<Case> cases = {
        {.what = "defaults", .terminal = "", .rows = 35, .cols = 120, .window_size = true},
        {.what = "24 by 80",
         .terminal = "[terminal]\nrows = 24\ncols = 80\n",
         .rows = 24,
         .cols = 80,
         .window_size = false},
        {.what = "rows only", .terminal = "[terminal]\nrows = 30\n", .rows = 30, .cols = 120, .window_size = false},
        {.what = "cols only", .terminal = "[terminal]\ncols = 100\n", .rows = 35, .cols = 100, .window_size = false},
        {.what = "kiosk", .terminal = "", .kiosk = true, .rows = 35, .cols = 120, .window_size = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness h;
        ASSERT_TRUE(h.make(test::app_config(c.terminal), c.kiosk));
        auto& app = *h.app;
        EXPECT_EQ(app.controller.screen.rows, c.rows);
        EXPECT_EQ(app.controller.screen.cols, c.cols);
        EXPECT_EQ(app.window_size.has_value(), c.window_size);
        EXPECT_EQ(app.ui.keyboard.has_value(), c.kiosk);
        EXPECT_TRUE(std::holds_alternative<state::LoginScreen>(app.controller.state));
        EXPECT_FALSE(app.controller.current_session);
        // The cell size stays unmeasured because building the app draws nothing yet.
        EXPECT_FALSE(app.ui.terminal.cell_size.measured());
        EXPECT_NE(app.ui.terminal.terminal_font, nullptr);
        EXPECT_EQ(app.controller.wake != nullptr, true);
    }

    test::AppHarness h;
    // "#102030" parses to red 0x10, green 0x20, blue 0x30, fully opaque. "nonsense" does not
    // parse, so the background falls back to magenta.
    ASSERT_TRUE(h.make(test::app_config("[terminal]\nforeground = \"#102030\"\nbackground = \"nonsense\"\n")));
    auto& app = *h.app;
    EXPECT_EQ(app.ui.terminal.default_fg, (config::Color{0x10, 0x20, 0x30, 255}));
    EXPECT_EQ(app.ui.terminal.default_bg, (config::Color{255, 0, 255, 255})) << "what does not parse is magenta";
}

// Of three keyboard rows, "a b {nope}" does not parse and is dropped, leaving 2. The keyboard
// starts hidden with Shift and Ctrl unlatched.
TEST(ShellAppCreate, KioskModeHasTouchSpacingAndAHiddenKeyboard) {
    test::AppHarness h;
    ASSERT_TRUE(h.make(test::app_config("[kiosk]\nkeyboard_mode = \"overlay\"\n"
                                        "keyboard = [\"a b {nope}\", \"a b\", \"{enter}\"]\n"
                                        "keyboard_shift = [\"A B\"]\n"),
                       true));
    auto& app = *h.app;
    ASSERT_TRUE(app.ui.keyboard);
    EXPECT_FALSE(app.ui.keyboard->visible);
    EXPECT_FALSE(app.ui.keyboard->shift_latched);
    EXPECT_FALSE(app.ui.keyboard->ctrl_latched);
    EXPECT_EQ(app.ui.keyboard->mode, config::KeyboardMode::Overlay);
    EXPECT_EQ(app.ui.keyboard->layout.rows.size(), 2u) << "a row that does not parse is left out";
    EXPECT_EQ(app.ui.keyboard->shift_layout.rows.size(), 1u);

    // Buttons are spaced and padded for fingers: 10 apart both ways, the label 14 in from either
    // side and at least 10 from top and bottom, each at least 40 high.
    h.frame();
    // Measured after one logic frame of the kiosk app, with the style the app set up.
    const ButtonLayout b = lay_out_buttons();
    EXPECT_EQ(b.beside.Min.x - b.first.Max.x, 10.0f);
    EXPECT_EQ(b.below.Min.y - b.first.Max.y, 10.0f);
    // Exact: a label 60 wide gives a button 60 + 28 = 88 wide.
    EXPECT_EQ(b.first.GetWidth(), b.label.x + 2 * 14.0f);
    EXPECT_GE(b.first.GetHeight(), 40.0f);
    // Together with the line above, the height is at least the larger of 40 and the label height
    // plus 20.
    EXPECT_GE(b.first.GetHeight(), b.label.y + 2 * 10.0f);
}

TEST(ShellAppCreate, OutsideKioskModeButtonsKeepTheToolkitsSpacing) {
    // The same buttons in a context of the toolkit's own style.
    ButtonLayout plain;
    {
        // The block scope ends this context before the harness builds the app's own.
        test::HeadlessUi toolkit;
        ImGui::StyleColorsDark();
        plain = lay_out_buttons();
    }
    test::AppHarness h;
    ASSERT_TRUE(h.make(test::app_config("")));
    h.frame();
    const ButtonLayout b = lay_out_buttons();
    EXPECT_EQ(b.beside.Min.x - b.first.Max.x, plain.beside.Min.x - plain.first.Max.x);
    EXPECT_EQ(b.below.Min.y - b.first.Max.y, plain.below.Min.y - plain.first.Max.y);
    // The faces differ, the padding above and below the label does not.
    EXPECT_EQ(b.first.GetHeight() - b.label.y, plain.first.GetHeight() - plain.label.y);
}

// Before any saved setup, the form is empty and both remember flags are on. Focus goes to Server
// only when [ssh] leaves the server free. Without [ssh], or with a fixed server, it goes to
// Username. A shell toggle with default = false starts login_shell off.
TEST(ShellAppCreate, TheFormStartsFromTheConfigurationWithoutARememberedLogin) {
    struct Case {
        const char* what;
        std::string ssh;
        bool login_shell;
        shell::LoginField focus;
    };
    const std::vector<Case> cases = {
        {"no ssh", "", true, shell::LoginField::Username},
        {"ssh", "[ssh]\n", true, shell::LoginField::Server},
        {"fixed server", "[ssh]\nserver = \"example\"\n", true, shell::LoginField::Username},
        {"shell toggle off", "[ssh]\n[ssh.shell_toggle]\nlabel = \"Shell\"\ndefault = false\n", false,
         shell::LoginField::Server},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness h;
        ASSERT_TRUE(h.make(test::app_config(c.ssh)));
        auto& app = *h.app;
        EXPECT_EQ(app.controller.form.server, "");
        EXPECT_EQ(app.controller.form.username, "");
        EXPECT_TRUE(app.controller.form.password.empty());
        EXPECT_FALSE(app.controller.form.login_error);
        EXPECT_EQ(app.controller.form.login_shell, c.login_shell);
        EXPECT_TRUE(app.controller.form.remember_server);
        EXPECT_TRUE(app.controller.form.remember_username);
        EXPECT_TRUE(app.controller.form.focus_request);
        EXPECT_EQ(app.controller.form.focus_field, c.focus);
    }
}

// reset_login_form copies the saved setup and clears password, PIN and error. Focus goes to the
// first empty field among server and username, else to Password. For "no server", server "" moves
// focus to Server, although username is "alice".
TEST(ShellAppCreate, ResetFormFromARememberedLogin) {
    struct Case {
        const char* what;
        shell::SavedSetup saved;
        shell::LoginField focus;
    };
    const std::vector<Case> cases = {
        {"complete",
         {.server = "host", .username = "alice", .kiosk_pin = std::nullopt, .remember_server = false},
         shell::LoginField::Password},
        {"no user",
         {.server = "host", .username = "", .kiosk_pin = std::nullopt, .login_shell = true, .remember_username = false},
         shell::LoginField::Username},
        {"no server",
         {.server = "", .username = "alice", .kiosk_pin = std::nullopt, .login_shell = true},
         shell::LoginField::Server},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness h;
        ASSERT_TRUE(h.make(test::app_config("[ssh]\n")));
        auto& app = *h.app;
        app.controller.saved = c.saved;
        // Stale values are set first, so the checks below show reset_login_form clearing them.
        app.controller.form.password.assign("secret");
        app.controller.form.kiosk_pin.assign("1234");
        app.controller.form.login_error = "old";
        app.controller.reset_login_form();
        EXPECT_EQ(app.controller.form.server, c.saved.server);
        EXPECT_EQ(app.controller.form.username, c.saved.username);
        EXPECT_TRUE(app.controller.form.password.empty());
        EXPECT_TRUE(app.controller.form.kiosk_pin.empty());
        EXPECT_FALSE(app.controller.form.login_error);
        EXPECT_EQ(app.controller.form.login_shell, c.saved.login_shell);
        EXPECT_EQ(app.controller.form.remember_server, c.saved.remember_server);
        EXPECT_EQ(app.controller.form.remember_username, c.saved.remember_username);
        EXPECT_EQ(app.controller.form.focus_field, c.focus);
    }
}

// close_requested stays set across frames, so each of the three frames asks the window once, for 3
// in all. Before the flag is set there are none.
TEST(ShellAppCreate, CloseIsAskedForEveryFrameOnceRequested) {
    test::AppHarness h;
    ASSERT_TRUE(h.make(test::app_config("")));
    auto& app = *h.app;
    h.frame();
    EXPECT_EQ(h.window.close_requests, 0);
    app.controller.close_requested = true;
    for (int i = 0; i < 3; ++i) h.frame();
    EXPECT_EQ(h.window.close_requests, 3);
}

TEST(ShellAppCreate, TheFramesTrackTheWindowSizeAndExitWritesAPendingOne) {
    for (const bool kiosk : {false, true}) {
        SCOPED_TRACE(kiosk ? "kiosk" : "windowed");
        test::AppHarness h;
        ASSERT_TRUE(h.make(test::app_config(""), kiosk));
        auto& app = *h.app;
        h.frame();  // the first size of the run is only noted
        // The second frame sees 1000 x 700, a change from the size noted in the first.
        h.window.info.inner = shell::InnerSize{1000, 700};
        h.frame();
        EXPECT_FALSE(std::filesystem::exists(h.app_dir() / "window.toml")) << "not stable for long enough yet";
        // on_exit writes the pending size only when a window size saver exists. In kiosk mode
        // there is none, so no file appears.
        app.on_exit();
        EXPECT_EQ(std::filesystem::exists(h.app_dir() / "window.toml"), !kiosk);
        if (!kiosk) {
            // The size read back is the one pending at exit.
            EXPECT_EQ(shell::read_saved_window_size(h.app_dir()), (shell::InnerSize{1000, 700}));
        }
    }
}
