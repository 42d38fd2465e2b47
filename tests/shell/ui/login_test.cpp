// The login screen drawn headless: the logo's lines, which fields and checkboxes are shown and
// editable, focus, submitting with Enter, and that a typed password leaves no copy in the
// toolkit.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "session/reply.hpp"
#include "shell/ui/login_screen.hpp"
#include "support/app_harness.hpp"
#include "support/silent_server.hpp"

using namespace quill;
using shell::LoginField;
using test::AppHarness;

// Each case runs the logo through logo_lines, takes the widest line in characters and pads every
// line to it. For example, "\n\nab\nc\n" loses its blank outer lines, leaving "ab" (2 characters)
// and "c", which is padded to "c ". A logo of only whitespace gives no lines, CRLF splits lines
// while a lone CR stays inside its line, and an inner blank line is kept and padded with spaces.
TEST(LoginLogo, LinesArePaddedToTheWidestInCharacters) {
    struct Case {
        const char* logo;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"\n\nab\nc\n", {"ab", "c "}},
        {"  \n \t", {}},
        {"", {}},
        {"x\r\ny", {"x", "y"}},
        {"a\rb", {"a\rb"}},
        {"\xc3\xa9\nab", {"\xc3\xa9 ", "ab"}},
        {" a \n\nb", {" a ", "   ", "b  "}},
    };
    for (const auto& c : cases) {
        const auto lines = shell::logo_lines(c.logo);
        std::size_t width = 0;
        for (const auto& l : lines) {
            std::size_t n = 0;
            // Counts characters, not bytes: a byte counts unless it is a UTF-8 continuation byte
            // (10xxxxxx), so the two-byte sequence in one case counts as one character and pads to
            // one space beside "ab".
            for (unsigned char ch : l) n += (ch & 0xC0) != 0x80;
            width = std::max(width, n);
        }
        EXPECT_EQ(shell::pad_text_lines(lines, width), c.lines) << c.logo;
    }
    // logo_block gives the same trimmed, padded lines joined with newlines, with no trailing
    // newline; a logo of spaces gives an empty block.
    EXPECT_EQ(shell::logo_block("\n\nab\nc\n"), "ab\nc ");
    EXPECT_EQ(shell::logo_block(" \n "), "");
}

namespace {

// Reads a field's current text from the form; the password and PIN are read through view() and
// copied into a std::string so that all four fields can be compared the same way.
std::string value_of(const shell::LoginForm& f, LoginField field) {
    switch (field) {
        case LoginField::Server: return f.server;
        case LoginField::Username: return f.username;
        case LoginField::Password: return std::string(f.password.view());
        case LoginField::KioskPin: return std::string(f.kiosk_pin.view());
    }
    return {};
}

// Focuses `field` through the form's request and types "zq"; which fields took the text.
std::vector<LoginField> fields_taking_text(AppHarness& ui, LoginField field) {
    // Sets the form's focus request and then draws three frames so that it can take effect before
    // "zq" is typed in one frame. One more frame follows, and every field whose value now ends
    // with "zq" is reported. Text that lands in the wrong field, or in more than one, therefore
    // shows up.
    ui.app->controller.form.focus_request = true;
    ui.app->controller.form.focus_field = field;
    ui.draw_frames(3);
    ui.draw(test::text_input("zq"));
    ui.draw();
    std::vector<LoginField> took;
    for (auto f : {LoginField::Server, LoginField::Username, LoginField::Password, LoginField::KioskPin}) {
        if (value_of(ui.app->controller.form, f).ends_with("zq")) took.push_back(f);
    }
    return took;
}

}  // namespace

// Each case is checked once per field, and each check uses a fresh harness, so text typed for one
// field cannot carry into the check of the next. The shown and hidden labels are checked only on
// the Server pass, since the drawing does not depend on which field is tried.
TEST(LoginForm, FieldsAndCheckboxesShownAndEditableByConfigurationAndState) {
    struct Case {
        const char* what;
        std::string toml;
        bool kiosk = false;
        bool connecting = false;
        bool saved = false;  // a complete remembered login
        // shown and hidden are label texts looked for in quill_central; editable lists the fields
        // that must take typed text, and any field left out must take none.
        std::vector<std::string> shown;
        std::vector<std::string> hidden = {};
        std::vector<LoginField> editable = {};
    };
    const std::string ssh = test::ssh_head;
    const Case cases[] = {
        {.what = "ssh without a server",
         .toml = ssh,
         .shown = {"Server", "Username", "Password", "Remember server", "Remember username", "Connect"},
         .hidden = {"Kiosk PIN"},
         .editable = {LoginField::Server, LoginField::Username, LoginField::Password}},
        {.what = "fixed server",
         .toml = ssh + "server = \"example.org\"\n",
         .shown = {"Username", "Password", "Remember username"},
         .hidden = {"Server", "Remember server"},
         .editable = {LoginField::Username, LoginField::Password}},
        {.what = "no ssh section",
         .toml = test::app_head,
         .shown = {"Username", "Password"},
         .hidden = {"Server", "Remember server"},
         .editable = {LoginField::Username, LoginField::Password}},
        {.what = "kiosk without a remembered login",
         .toml = ssh,
         .kiosk = true,
         .shown = {"Kiosk PIN (optional)"},
         .editable = {LoginField::Server, LoginField::Username, LoginField::Password, LoginField::KioskPin}},
        {.what = "shell toggle and no remember checkboxes",
         .toml = ssh + "shell_toggle = { label = \"Login shell\" }\n[login]\nremember_username_checkbox = false\n"
                       "remember_server_checkbox = false\n",
         .shown = {"Login shell"},
         .hidden = {"Remember server", "Remember username"},
         .editable = {LoginField::Server, LoginField::Username, LoginField::Password}},
        {.what = "connecting",
         .toml = ssh + "[text]\nconnect = \"Sign in\"\n",
         .connecting = true,
         .shown = {"Server", "Username", "Password", "Connecting to"},
         .hidden = {"Sign in"}},
        {.what = "kiosk, password only",
         .toml = ssh + "shell_toggle = { label = \"Login shell\" }\n",
         .kiosk = true,
         .saved = true,
         .shown = {"Server", "Username", "Password", "Login shell"},
         .hidden = {"Remember server", "Remember username", "Kiosk PIN"},
         .editable = {LoginField::Password}},
    };
    for (const auto& c : cases) {
        for (auto field : {LoginField::Server, LoginField::Username, LoginField::Password, LoginField::KioskPin}) {
            AppHarness ui(c.toml, c.kiosk);
            ASSERT_TRUE(ui.ready());
            // Set before any frame is drawn, so the form is in its connecting mode from the first
            // frame.
            if (c.connecting) ui.app->controller.state = shell::state::Connecting{};
            // A saved setup with server, username and login shell but no kiosk PIN counts as a
            // complete remembered login for the "password only" case.
            if (c.saved)
                ui.app->controller.saved = shell::SavedSetup{
                    .server = "example.org", .username = "alice", .kiosk_pin = std::nullopt, .login_shell = true};
            ui.draw_frames(3);
            if (field == LoginField::Server) {
                for (const auto& s : c.shown) EXPECT_TRUE(test::shows("quill_central", s)) << c.what << ": " << s;
                for (const auto& s : c.hidden) EXPECT_FALSE(test::shows("quill_central", s)) << c.what << ": " << s;
            }
            const bool editable = std::find(c.editable.begin(), c.editable.end(), field) != c.editable.end();
            const auto took = fields_taking_text(ui, field);
            // A field that is not shown or not editable takes no text (the focus may stay
            // where the form's first request put it).
            const bool took_it = std::find(took.begin(), took.end(), field) != took.end();
            EXPECT_EQ(took_it, editable) << c.what << ", field " << static_cast<int>(field);
            // An editable field must be the only one that took the text, so a field that edits its
            // neighbour also fails.
            if (editable) {
                EXPECT_EQ(took.size(), 1u) << c.what;
            }
        }
    }
}

// The logo uses logo_color and the title uses the terminal foreground; the error and the
// unsafe-password warning are checked against the fixed colours the login screen uses for them.
TEST(LoginForm, LogoTitleErrorAndWarningAreDrawnInTheirColours) {
    AppHarness ui(std::string(test::ssh_head) +
                  "[login]\nlogo = \"\\n\\nAB\\nC\\n\"\nlogo_color = \"#00ff00\"\ntitle = \"Welcome\"\n"
                  "[terminal]\nforeground = \"#102030\"\n");
    ASSERT_TRUE(ui.ready());
    ui.app->controller.form.login_error = "Wrong username or password";
    // Both the error and the warning are set before drawing so that all four texts appear in the
    // same frames.
    ui.app->ui.show_unsafe_warning = true;
    ui.draw_frames(3);
    auto logo = test::find_drawn("quill_central", "AB");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->colour, IM_COL32(0, 255, 0, 255));
    auto title = test::find_drawn("quill_central", "Welcome");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->colour, IM_COL32(0x10, 0x20, 0x30, 255));
    auto error = test::find_drawn("quill_central", "Wrong username or password");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->colour, IM_COL32(255, 110, 110, 255));
    auto warning = test::find_drawn("quill_central", "Passwords are saved unprotected");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->colour, IM_COL32(255, 200, 90, 255));
    // Top to bottom: logo, title, fields, error, button, warning.
    auto server = test::find_drawn("quill_central", "Server");
    auto connect = test::find_drawn("quill_central", "Connect");
    ASSERT_TRUE(server && connect);
    // The order is checked by the top edges of the drawn labels.
    EXPECT_LT(logo->pos.y, title->pos.y);
    EXPECT_LT(title->pos.y, server->pos.y);
    EXPECT_LT(server->pos.y, error->pos.y);
    EXPECT_LT(error->pos.y, connect->pos.y);
    EXPECT_LT(connect->pos.y, warning->pos.y);
}

// After three frames the request flag must be cleared, and a typed "d" must be appended ("abc"
// becomes "abcd", "pw" becomes "pwd") rather than replace selected text or land at the start.
TEST(LoginForm, FocusRequestPutsTheCursorAfterTheText) {
    AppHarness ui(test::ssh_head);
    ASSERT_TRUE(ui.ready());
    ui.app->controller.form.username = "abc";
    ui.app->controller.form.password.assign("pw");
    for (auto [field, expect] :
         {std::pair{LoginField::Username, std::string("abcd")}, std::pair{LoginField::Password, std::string("pwd")}}) {
        ui.app->controller.form.focus_request = true;
        ui.app->controller.form.focus_field = field;
        ui.draw_frames(3);
        EXPECT_FALSE(ui.app->controller.form.focus_request);
        ui.draw(test::text_input("d"));
        ui.draw();
        EXPECT_EQ(value_of(ui.app->controller.form, field), expect);
    }
}

TEST(LoginForm, ClickingAFieldMovesTheRememberedFocus) {
    AppHarness ui(test::ssh_head);
    ASSERT_TRUE(ui.ready());
    ui.draw_frames(3);
    auto label = test::find_drawn("quill_central", "Username");
    ASSERT_TRUE(label);
    // The field sits right below its label.
    ui.click(label->pos.x + 10, label->pos.y + ImGui::GetFontSize() * 2.2f);
    EXPECT_EQ(ui.app->controller.form.focus_field, LoginField::Username);
}

namespace {

// Draws the column alone in a window of its own and reports the submit flag.
bool form_frame(AppHarness& ui, const term::FrameInput& in, test::KeyFeeder& keys) {
    // Feeds keys and the pointer and then runs one whole toolkit frame itself, bypassing the app's
    // frame, with only the login column in a window that fills the display. It returns that
    // frame's submit flag, so a test can tell which frame submitted.
    keys.feed(in);
    ImGuiIO& io = ImGui::GetIO();
    if (in.pointer) io.MousePos = ImVec2(in.pointer->x, in.pointer->y);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("form");
    // The view is rebuilt from the controller each frame, as the app does, so state changes made
    // between frames (connecting, focus) take effect.
    const auto view = shell::login_view_of(ui.app->controller, ui.app->ui.fonts, ui.app->ui.show_unsafe_warning);
    const bool submit = shell::login_form(ui.app->controller, ui.app->ui.fonts, ui.window, view, in).submit;
    ImGui::End();
    ImGui::Render();
    return submit;
}

}  // namespace

// Three idle frames let the focus request land and show that nothing submits without Enter; Enter
// is then given one frame and one more, since the submit may be reported on either.
TEST(LoginForm, EnterInAnyEnabledFieldSubmitsButNotWhileConnecting) {
    for (auto field : {LoginField::Server, LoginField::Username, LoginField::Password}) {
        for (bool connecting : {false, true}) {
            AppHarness ui(test::ssh_head);
            ASSERT_TRUE(ui.ready());
            test::KeyFeeder keys;
            ui.draw();
            if (connecting) ui.app->controller.state = shell::state::Connecting{};
            ui.app->controller.form.server = "host";
            ui.app->controller.form.focus_request = true;
            ui.app->controller.form.focus_field = field;
            bool submitted = false;
            // OR-ing keeps a submit from any of the frames instead of only the last.
            for (int i = 0; i < 3; ++i) submitted = form_frame(ui, {}, keys) || submitted;
            EXPECT_FALSE(submitted);
            submitted = form_frame(ui, test::key_input(term::Key::Enter), keys);
            submitted = form_frame(ui, {}, keys) || submitted;
            EXPECT_EQ(submitted, !connecting) << static_cast<int>(field);
        }
    }
}

namespace {

// Whether `text` lies anywhere in the toolkit's text-editing state: its edit buffers (also
// past their ends), the undo record and the queue of typed characters.
bool toolkit_holds(const std::string& text) {
    // Searches raw toolkit memory: edit buffers are scanned up to their capacity rather than their
    // current size, so bytes left behind after text was shortened or replaced still count.
    ImGuiContext& g = *GImGui;
    const auto has_bytes = [&](const void* data, std::size_t size) {
        if (data == nullptr || size < text.size()) return false;
        const char* p = static_cast<const char*>(data);
        return std::search(p, p + size, text.begin(), text.end()) != p + size;
    };
    const auto has_wide = [&](const ImWchar* data, std::size_t count) {
        // Widens each byte to one ImWchar, which matches the stored characters only for ASCII text
        // such as the probe.
        std::vector<ImWchar> wide(text.begin(), text.end());
        return data != nullptr && std::search(data, data + count, wide.begin(), wide.end()) != data + count;
    };
    const auto& s = g.InputTextState;
    // The undo record keeps characters as ints.
    const auto& undo = s.Stb.undostate.undo_char;
    // The whole fixed undo array is searched, unused slots included, so characters left over from
    // earlier edits are found too.
    std::vector<int> as_ints(text.begin(), text.end());
    const bool in_undo =
        std::search(std::begin(undo), std::end(undo), as_ints.begin(), as_ints.end()) != std::end(undo);
    const auto& queue = g.IO.InputQueueCharacters;
    return has_wide(s.TextW.Data, static_cast<std::size_t>(s.TextW.Capacity)) ||
           has_bytes(s.TextA.Data, static_cast<std::size_t>(s.TextA.Capacity)) ||
           has_bytes(s.InitialTextA.Data, static_cast<std::size_t>(s.InitialTextA.Capacity)) || in_undo ||
           has_wide(queue.Data, static_cast<std::size_t>(queue.Capacity));
}

// Needs a non-empty `typed`. The last character is deleted and typed again, so the form ends up
// holding exactly `typed` while the undo record has seen a deletion.
void type_password(AppHarness& ui, const std::string& typed) {
    ui.app->controller.form.focus_request = true;
    ui.app->controller.form.focus_field = LoginField::Password;
    ui.draw_frames(3);
    // A character at a time, with a deletion, so the undo record holds one too.
    for (char c : typed) ui.draw(test::text_input(std::string(1, c)));
    ui.draw(test::key_input(term::Key::Backspace));
    ui.draw(test::text_input(std::string(1, typed.back())));
    ui.draw();
}

}  // namespace

// Ends the editing four ways, and after each one none of the probe may remain in the toolkit's
// editing memory. The password itself must survive, except after Reset, which empties it.
TEST(LoginForm, TypedPasswordLeavesNoCopyInTheToolkit) {
    test::SilentServer server;
    ASSERT_FALSE(server.address().empty());
    const std::string typed = "Hunter2-Secret";
    // Its tail: a later field that takes the editing state over writes over the head only.
    const std::string probe = "2-Secret";
    // Submit presses Enter, ClickAway clicks near the window's top-left corner, ClickUsername
    // moves straight into another field, and Reset clears the password and asks for its field
    // again.
    enum class End { Submit, ClickAway, ClickUsername, Reset };
    for (End end : {End::Submit, End::ClickAway, End::ClickUsername, End::Reset}) {
        AppHarness ui(test::ssh_head);
        ASSERT_TRUE(ui.ready());
        ui.app->controller.form.server = server.address();
        ui.app->controller.form.username = "user";
        type_password(ui, typed);
        // Establishes that typing worked before the toolkit's memory is checked.
        ASSERT_EQ(ui.app->controller.form.password.view(), typed);
        // While the field is edited the toolkit holds the text.
        EXPECT_TRUE(toolkit_holds(probe));
        switch (end) {
            case End::Submit: ui.draw(test::key_input(term::Key::Enter)); break;
            case End::ClickAway: ui.click(2, 2); break;
            case End::ClickUsername: {
                // Straight into another field, which takes the editing state over.
                auto label = test::find_drawn("quill_central", "Username");
                ASSERT_TRUE(label);
                ui.click(label->pos.x + 10, label->pos.y + ImGui::GetFontSize() * 2.2f);
                break;
            }
            case End::Reset:
                ui.app->controller.form.password.clear();
                ui.app->controller.form.focus_request = true;
                ui.app->controller.form.focus_field = LoginField::Password;
                break;
        }
        ui.draw_frames(3);
        EXPECT_FALSE(toolkit_holds(probe)) << static_cast<int>(end);
        EXPECT_EQ(ui.app->controller.form.password.view(), end == End::Reset ? "" : typed) << static_cast<int>(end);
        // Typing after the takeover appends to the existing "user", giving "userz", so clearing
        // the editing state did not break the next field.
        if (end == End::ClickUsername) {
            // The field taken over still edits normally.
            ui.draw(test::text_input("z"));
            ui.draw();
            EXPECT_EQ(ui.app->controller.form.username, "userz");
        }
    }
}

// The login column is centred by its height measured on the previous frame; the measurement has
// to come to rest, or an idle login screen redraws without end.
TEST(LoginForm, AnIdleLoginScreenStopsAskingForFrames) {
    // A logo made of a line of multi-byte characters and a line "ab", in a TOML literal block,
    // plus a title.
    const std::string logo = "[login]\nlogo = '''\n\xe2\x95\xad\xe2\x94\x80\xe2\x95\xae\nab\n'''\ntitle = \"Board\"\n";
    struct Case {
        const char* what;
        std::string toml;
        bool kiosk;
        float height;
    } cases[] = {
        {"plain form", test::ssh_head, false, 800},
        {"kiosk form with logo", std::string(test::ssh_head) + logo, true, 584},
        {"form taller than the window", std::string(test::ssh_head) + logo, false, 300},
        {"odd window height", std::string(test::ssh_head) + logo, true, 651},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness ui(c.toml, c.kiosk);
        ASSERT_TRUE(ui.ready());
        // Set after construction, so the first frames see the new size. Thirty frames give the
        // centring measurement time to settle; after that the repaint log is cleared and five more
        // frames must ask for none.
        ImGui::GetIO().DisplaySize = ImVec2(1045, c.height);
        ui.draw_frames(30);
        ui.window.repaints.clear();
        ui.draw_frames(5);
        EXPECT_TRUE(ui.window.repaints.empty()) << ui.window.repaints.size() << " repaints asked while idle";
    }
}

namespace {

// Whether the last frame drew a text selection's highlight anywhere (in the colour a field
// draws it with, with or without its cursor shown).
bool selection_drawn() {
    // Full-strength and 0.6-strength forms of the selection colour, the two a field's highlight is
    // drawn in.
    const ImU32 shades[] = {ImGui::GetColorU32(ImGuiCol_TextSelectedBg, 1.0f),
                            ImGui::GetColorU32(ImGuiCol_TextSelectedBg, 0.6f)};
    const ImDrawData* draw = ImGui::GetDrawData();
    // With no draw data nothing was drawn, so no selection was drawn.
    if (draw == nullptr) return false;
    for (int l = 0; l < draw->CmdListsCount; ++l) {
        // Every vertex of every draw list is checked, so a highlight anywhere on screen counts,
        // not only in the focused field.
        for (const ImDrawVert& v : draw->CmdLists[l]->VtxBuffer) {
            if (v.col == shades[0] || v.col == shades[1]) return true;
        }
    }
    return false;
}

}  // namespace

// A field that takes the focus when the form asks for it (the on-screen keyboard typed into
// it, Tab moved to it) appends what comes next, and no frame put on screen shows its text
// selected as if the next key would replace it.
TEST(LoginForm, AFieldFocusedForTheFormShowsNoSelectionInAnyFrameShown) {
    // For each focus request, draw_as_window runs the callback once per frame it puts on screen,
    // and every such frame must be free of a selection highlight. Afterwards a widget must hold
    // the keys, and a typed "!" must be appended to the last focused field's text, giving
    // "example!".
    AppHarness ui(test::ssh_head);
    ASSERT_TRUE(ui.ready());
    ui.draw_frames(3);
    ui.app->controller.form.server = "example";
    ui.app->controller.form.username = "alice";
    // Server comes up twice so that a field which has already had the focus is also requested
    // again.
    for (LoginField field : {LoginField::Server, LoginField::Username, LoginField::Server}) {
        SCOPED_TRACE(static_cast<int>(field));
        ui.app->controller.form.focus_field = field;
        ui.app->controller.form.focus_request = true;
        int shown = 0;
        ASSERT_TRUE(ui.draw_as_window({}, [&] {
            ++shown;
            EXPECT_FALSE(selection_drawn()) << "frame " << shown;
        }));
        ASSERT_NE(GImGui->ActiveId, 0u) << "the field has the keys";
    }
    ui.draw(test::text_input("!"));
    ui.draw();
    EXPECT_EQ(ui.app->controller.form.server, "example!");
}
