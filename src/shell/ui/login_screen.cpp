#include "shell/ui/login_screen.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <vector>

#include "platform/secret.hpp"
#include "shell/app/connect.hpp"
#include "shell/host/fonts.hpp"
#include "shell/app/shell_controller.hpp"
#include "shell/host/window.hpp"
#include "shell/host/toolkit_internal.hpp"
#include "shell/ui/drag_scroll.hpp"
#include "shell/ui/layers.hpp"
#include "shell/ui/secret_edit_state.hpp"
#include "shell/ui/widgets.hpp"

namespace quill::shell {

namespace {

constexpr float field_width = 280.0f;
const ImVec4 error_colour = rgb(255, 110, 110);
const ImVec4 warning_colour = rgb(255, 200, 90);

std::string_view trim(std::string_view s) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::size_t char_count(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool masked(LoginField field) { return field == LoginField::Password || field == LoginField::KioskPin; }

// The bytes a field currently holds, to notice when something other than the text widget (the
// on-screen keyboard, a reset of the form) changed them.
std::size_t field_size(const LoginForm& form, LoginField field) {
    switch (field) {
        case LoginField::Server: return form.server.size();
        case LoginField::Username: return form.username.size();
        case LoginField::Password: return form.password.size();
        case LoginField::KioskPin: return form.kiosk_pin.size();
    }
    return 0;
}

// Takes focus when the form asks for it, and puts the cursor after the last character once the
// field is active (which the toolkit does one frame after the request).
void apply_focus_request(LoginForm& form, LoginField field, ImGuiID id, bool enabled) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID size_key = toolkit::key_under("size", id);
    const ImGuiID end_key = toolkit::key_under("cursor_end", id);
    if (toolkit::active_item() == id && storage->GetInt(size_key, -1) != static_cast<int>(field_size(form, field))) {
        // While it is edited the widget keeps its own copy; start it over from the new value.
        toolkit::clear_active_item();
        if (masked(field)) restart_secret_edit();
        form.focus_request = true;
        form.focus_field = field;
    }
    // Not while a button is held: the focus, landing, would take the press from the key or
    // button under the finger, and its release would click nothing. It is asked for once the
    // button is let go.
    if (enabled && form.focus_request && form.focus_field == field && !ImGui::IsAnyMouseDown()) {
        ImGui::SetKeyboardFocusHere();
        storage->SetBool(end_key, true);
        form.focus_request = false;
    }
}

// A modal above the form holds the keys: a field that has them gives them up, and asks for them
// back once nothing above the form takes them.
void hand_keys_to_modal(LoginForm& form, LoginField field, ImGuiID id) {
    if (toolkit::active_item() != id) return;
    toolkit::clear_active_item();
    form.focus_request = true;
    form.focus_field = field;
}

// Notes the field's size and, on the frame a focus request made it active, puts the cursor after
// its text. The toolkit selects the whole text of a field focused that way, and this frame has
// already drawn it so: whether the frame must give way to the next, which shows the cursor after
// the text with nothing selected (new keys append, and nothing should say otherwise).
bool after_edit(LoginForm& form, LoginField field, ImGuiID id) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    storage->SetInt(toolkit::key_under("size", id), static_cast<int>(field_size(form, field)));
    const ImGuiID end_key = toolkit::key_under("cursor_end", id);
    if (!ImGui::IsItemActive() || !storage->GetBool(end_key, false)) return false;
    toolkit::put_edit_cursor_at_end(id);
    storage->SetBool(end_key, false);
    return true;
}

// `mask` draws each character as a dot of its own, large and apart enough to be counted.
bool edit_secret(platform::Secret& secret, std::size_t capacity, ImFont* mask, ImGuiInputTextFlags flags) {
    FontScope dots(mask != nullptr ? mask : ImGui::GetFont());
    char* buf = secret.edit_buffer(std::max(capacity, secret.size()));
    const bool edited = ImGui::InputText("##field", buf, secret.edit_capacity(),
                                         flags | ImGuiInputTextFlags_Password | ImGuiInputTextFlags_NoUndoRedo);
    if (edited) secret.adopt_edit();
    return edited;
}

void draw_logo(const config::Login& login, const Fonts& fonts, const LoginView& view) {
    const std::string block = logo_block(login.logo);
    if (block.empty()) return;
    FontScope mono(fonts.mono(14));
    centre_next(ImGui::CalcTextSize(block.c_str()).x);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(view.logo_colour));
    ImGui::TextUnformatted(block.c_str());
    ImGui::PopStyleColor();
    add_space(12);
}

void draw_title(const config::Login& login, const Fonts& fonts, const LoginView& view) {
    const std::string& title = login.title;
    if (title.empty()) return;
    FontScope big(fonts.ui(20));
    centred_text(title, to_imvec4(view.text_colour));
    add_space(12);
}

void draw_fields(const config::Config& settings, LoginForm& form, const LoginView& view, FormFrame& frame,
                 const term::FrameInput& input) {
    const config::Text& t = settings.text;
    const bool names_editable = view.enabled && !view.password_only;
    if (settings.ssh && !settings.ssh->server) {
        login_field(view, frame, form, LoginField::Server, t.server, names_editable, input);
    }
    login_field(view, frame, form, LoginField::Username, t.username, names_editable, input);
    login_field(view, frame, form, LoginField::Password, t.password, view.enabled, input);
    if (view.show_pin) login_field(view, frame, form, LoginField::KioskPin, t.kiosk_pin, view.enabled, input);
}

void draw_connect(const config::Text& text, const Fonts& fonts, WindowContext& window, const LoginView& view,
                  FormFrame& frame) {
    if (!view.connecting_text) {
        FontScope font(fonts.ui(16));
        centre_next(button_width(text.connect));
        if (ImGui::Button(text.connect.c_str())) frame.submit = true;
        frame.connect = Band{ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().y};
        return;
    }
    spinner(window, 20);
    centred_text(*view.connecting_text, ImGui::GetStyleColorVec4(ImGuiCol_Text));
}

// Whether the area is not as high as on the frame before (a docked keyboard came or went, the
// window was resized); remembers its height.
bool room_changed(float height) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("quill_login_room");
    const bool changed = storage->GetFloat(key, -1.0f) != height;
    storage->SetFloat(key, height);
    return changed;
}

// Once the remembered field has taken the keys or the area has changed its height: scrolls the
// field into view together with the Connect button below it where both fit, else puts the field
// at the top, with as much of the form after it in view as there is room for. What is scrolled
// into view keeps an item's gap from the area's edges.
void keep_in_view(const FormFrame& frame, bool room_changed) {
    if (!frame.focused || !(frame.focus_arrived || room_changed)) return;
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    const float top = ImGui::GetWindowPos().y;
    const float bottom = top + ImGui::GetWindowHeight();
    const Band field = *frame.focused;
    if (frame.connect && frame.connect->bottom - field.top > bottom - top - 2 * gap) {
        ImGui::SetScrollFromPosY(field.top - gap - top, 0.0f);
        return;
    }
    const float wanted_bottom = frame.connect ? std::max(field.bottom, frame.connect->bottom) : field.bottom;
    if (field.top < top + gap) {
        ImGui::SetScrollFromPosY(field.top - gap - top, 0.0f);
    } else if (wanted_bottom > bottom - gap) {
        ImGui::SetScrollFromPosY(wanted_bottom + gap - top, 1.0f);
    }
}

}  // namespace

LoginView login_view_of(const ShellController& controller, const Fonts& fonts, bool show_unsafe_warning) {
    const config::Config& settings = controller.settings;
    LoginView view;
    view.text_colour = config::parse_color(settings.terminal.foreground);
    view.logo_colour = settings.login.logo_color ? config::parse_color(*settings.login.logo_color) : view.text_colour;
    view.enabled = std::holds_alternative<state::LoginScreen>(controller.state);
    view.password_only = controller.kiosk && controller.can_auto_login();
    view.mask = fonts.password_mask();
    view.show_pin = controller.kiosk && !controller.saved;
    if (std::holds_alternative<state::Connecting>(controller.state)) {
        view.connecting_text = config::fill_template(settings.text.connecting, {{"server", form_server(controller)}});
    }
    if (show_unsafe_warning) view.unsafe_warning = settings.text.unsafe_credentials;
    return view;
}

std::vector<std::string> logo_lines(std::string_view logo) {
    std::vector<std::string> lines;
    if (trim(logo).empty()) return lines;
    while (!logo.empty() && logo.front() == '\n') logo.remove_prefix(1);
    while (!logo.empty() && logo.back() == '\n') logo.remove_suffix(1);
    while (true) {
        const auto nl = logo.find('\n');
        std::string_view line = logo.substr(0, nl);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        logo.remove_prefix(nl + 1);
    }
    return lines;
}

std::vector<std::string> pad_text_lines(const std::vector<std::string>& lines, std::size_t width) {
    std::vector<std::string> padded;
    padded.reserve(lines.size());
    for (const auto& line : lines) {
        std::string p = line;
        const std::size_t n = char_count(line);
        if (n < width) p.append(width - n, ' ');
        padded.push_back(std::move(p));
    }
    return padded;
}

std::string logo_block(std::string_view logo) {
    const auto lines = logo_lines(logo);
    std::size_t width = 0;
    for (const auto& line : lines) width = std::max(width, char_count(line));
    std::string block;
    for (const auto& line : pad_text_lines(lines, width)) {
        if (!block.empty()) block += '\n';
        block += line;
    }
    return block;
}

void login_screen(ShellController& controller, const Fonts& fonts, bool show_unsafe_warning, WindowContext& window,
                  const term::FrameInput& input, bool modal_up) {
    LoginView view = login_view_of(controller, fonts, show_unsafe_warning);
    view.takes_keys = !modal_up;
    // The area ends where a floating keyboard begins, so that all of the form can be scrolled
    // into sight above it.
    ImVec2 size = ImGui::GetContentRegionAvail();
    size.y = std::max(1.0f, std::min(size.y, room_above_keyboard().bottom - ImGui::GetCursorScreenPos().y));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("quill_login", size, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    // Centred vertically by the column's height, measured on the frame before.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID height_key = ImGui::GetID("quill_login_height");
    const ImGuiID settle_key = ImGui::GetID("quill_login_settle");
    const float height = storage->GetFloat(height_key, -1.0f);  // nothing measured yet: no offset
    const float avail = ImGui::GetContentRegionAvail().y;
    // Whole points: the toolkit rounds item positions, so a fractional offset would change the
    // measured height again and again.
    if (height >= 0.0f && height < avail) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::floor((avail - height) * 0.5f));
    }
    const float top = ImGui::GetCursorPosY();
    // The column.
    const FormFrame frame = login_form(controller, fonts, window, view, input);
    const float measured = ImGui::GetCursorPosY() - top;
    keep_in_view(frame, room_changed(avail));
    // A field drawn with its whole text selected is not shown: the next frame has the cursor after it.
    if (frame.drawn_selected) window.discard_frame();
    scroll_by_drag();
    // A new height places the column anew; the toolkit settles its scrolling one frame later, so
    // two more frames are drawn at once.
    int settle = storage->GetInt(settle_key, 0);
    if (std::fabs(measured - height) >= 0.5f) {
        storage->SetFloat(height_key, measured);
        settle = 2;
    }
    if (settle > 0) {
        storage->SetInt(settle_key, settle - 1);
        window.request_repaint_after(std::chrono::milliseconds(0));
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // Connect once the form is drawn.
    if (frame.submit && view.enabled) controller.connect();
}

FormFrame login_form(ShellController& controller, const Fonts& fonts, WindowContext& window, const LoginView& view,
                     const term::FrameInput& input) {
    const config::Config& settings = controller.settings;
    LoginForm& form = controller.form;
    FormFrame frame;
    add_space(32);
    draw_logo(settings.login, fonts, view);
    draw_title(settings.login, fonts, view);
    draw_fields(settings, form, view, frame, input);
    login_checkboxes(settings, form, view);
    add_space(6);
    if (form.login_error) {
        centred_text(*form.login_error, error_colour);
        add_space(6);
    }
    draw_connect(settings.text, fonts, window, view, frame);
    if (view.unsafe_warning) {
        add_space(12);
        centred_text(*view.unsafe_warning, warning_colour);
    }
    add_space(32);
    return frame;
}

void login_field(const LoginView& view, FormFrame& frame, LoginForm& form, LoginField field, const std::string& label,
                 bool enabled, const term::FrameInput& input) {
    ImGui::PushID(static_cast<int>(field));
    const float top = ImGui::GetCursorScreenPos().y;
    // The label.
    centred_text(label, to_imvec4(view.text_colour));
    // The field, after its focus request has been applied.
    const ImGuiID id = ImGui::GetID("##field");
    if (view.takes_keys) {
        apply_focus_request(form, field, id, enabled);
    } else {
        hand_keys_to_modal(form, field, id);
    }
    centre_next(field_width);
    ImGui::SetNextItemWidth(field_width);
    ImGui::BeginDisabled(!enabled);
    // Below a modal a field edits nothing, even where the toolkit would give it the keys (a
    // focus it resolves a frame late), and Tab does not reach it.
    const ImGuiInputTextFlags flags = view.takes_keys ? ImGuiInputTextFlags_None : ImGuiInputTextFlags_ReadOnly;
    ImGui::PushAllowKeyboardFocus(view.takes_keys);
    bool edited = false;
    switch (field) {
        case LoginField::Server: edited = ImGui::InputText("##field", &form.server, flags); break;
        case LoginField::Username: edited = ImGui::InputText("##field", &form.username, flags); break;
        case LoginField::Password: edited = edit_secret(form.password, secret_field_capacity, view.mask, flags); break;
        case LoginField::KioskPin: edited = edit_secret(form.kiosk_pin, secret_field_capacity, view.mask, flags); break;
    }
    ImGui::PopAllowKeyboardFocus();
    ImGui::EndDisabled();
    const bool arrived = ImGui::IsItemActivated() || (edited && ImGui::IsItemActive());
    const Band band{top, ImGui::GetItemRectMax().y};
    if (masked(field) && ImGui::IsItemActive()) note_secret_edit(id);
    if (after_edit(form, field, id)) frame.drawn_selected = true;
    // A click or Tab moves the remembered focus (a request for a later field stands).
    if (ImGui::IsItemActive() && !form.focus_request) form.focus_field = field;
    // The remembered field is kept in view with its label, so that nobody types blind: it
    // arrives when it takes the keys, or when its text changes while it has them.
    if (form.focus_field == field) {
        frame.focused = band;
        frame.focus_arrived = arrived;
    }
    // Enter ends the edit and submits. The toolkit may miss a key pressed and released
    // within one frame, so a field still being edited ends its edit here.
    if (view.takes_keys && key_pressed(input, term::Key::Enter) &&
        (ImGui::IsItemDeactivated() || ImGui::IsItemActive())) {
        if (ImGui::IsItemActive()) toolkit::clear_active_item();
        frame.submit = true;
    }
    // Room before the next field.
    add_space(6);
    ImGui::PopID();
}

void login_checkboxes(const config::Config& settings, LoginForm& form, const LoginView& view) {
    struct Box {
        const std::string& label;
        bool* value;
        bool enabled;
        const char* id;
    };
    const config::Config& c = settings;
    std::vector<Box> boxes;
    if (c.ssh && c.ssh->shell_toggle) {
        boxes.push_back({c.ssh->shell_toggle->label, &form.login_shell, view.enabled && !view.password_only, "shell"});
    }
    if (!view.password_only && c.ssh && !c.ssh->server && c.login.remember_server_checkbox) {
        boxes.push_back({c.text.remember_server, &form.remember_server, view.enabled, "remember_server"});
    }
    if (!view.password_only && c.login.remember_username_checkbox) {
        boxes.push_back({c.text.remember_username, &form.remember_username, view.enabled, "remember_username"});
    }
    // One column, centred as a whole: every box starts where the widest one does.
    const auto width_of = [](const std::string& label) {
        return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
               ImGui::CalcTextSize(label.c_str(), nullptr, true).x;
    };
    float column = 0;
    for (const Box& box : boxes) column = std::max(column, width_of(box.label));
    for (const Box& box : boxes) {
        ImGui::PushID(box.id);
        centre_next(column);
        ImGui::BeginDisabled(!box.enabled);
        ImGui::Checkbox(box.label.c_str(), box.value);
        ImGui::EndDisabled();
        ImGui::PopID();
    }
}

}  // namespace quill::shell
