// The kiosk's on-screen keyboard: its rows sized to the panel, the Shift and Ctrl latches, and
// where each tapped key goes.

#include "shell/ui/keyboard_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "shell/app/shell_controller.hpp"
#include "shell/store/kiosk_pin.hpp"
#include "term/input/keys.hpp"

namespace quill::shell {

namespace {

constexpr float key_spacing = 4.0f;
constexpr float key_height = 46.0f;

// How a special key looks and what it does: its label, its width in units, and the terminal
// key it stands for (`Other` for Shift and Ctrl, which latch instead).
struct SpecialKeyInfo {
    std::string_view label;
    float units = 1.0f;
    term::Key key = term::Key::Other;
};

SpecialKeyInfo special_key_info(config::SpecialKey key) {
    using S = config::SpecialKey;
    using K = term::Key;
    switch (key) {
        case S::Esc: return {"Esc", 1.0f, K::Escape};
        case S::Tab: return {"Tab \xE2\x87\xA5", 1.5f, K::Tab};
        case S::Bksp: return {"Bksp", 1.5f, K::Backspace};
        case S::Enter: return {"Enter", 1.75f, K::Enter};
        case S::Shift: return {"\xE2\x87\xA7", 1.75f, K::Other};
        case S::Ctrl: return {"Ctrl", 1.5f, K::Other};
        case S::Space: return {" ", 5.0f, K::Space};
        case S::Up: return {"\xE2\x86\x91", 1.0f, K::Up};
        case S::Down: return {"\xE2\x86\x93", 1.0f, K::Down};
        case S::Left: return {"\xE2\x86\x90", 1.0f, K::Left};
        case S::Right: return {"\xE2\x86\x92", 1.0f, K::Right};
        case S::Home: return {"Home", 1.0f, K::Home};
        case S::End: return {"End", 1.0f, K::End};
        case S::PgUp: return {"PgUp", 1.0f, K::PageUp};
        case S::PgDn: return {"PgDn", 1.0f, K::PageDown};
        case S::Del: return {"Del", 1.0f, K::Delete};
        case S::Ins: return {"Ins", 1.0f, K::Insert};
        case S::F1: return {"F1", 1.0f, K::F1};
        case S::F2: return {"F2", 1.0f, K::F2};
        case S::F3: return {"F3", 1.0f, K::F3};
        case S::F4: return {"F4", 1.0f, K::F4};
        case S::F5: return {"F5", 1.0f, K::F5};
        case S::F6: return {"F6", 1.0f, K::F6};
        case S::F7: return {"F7", 1.0f, K::F7};
        case S::F8: return {"F8", 1.0f, K::F8};
        case S::F9: return {"F9", 1.0f, K::F9};
        case S::F10: return {"F10", 1.0f, K::F10};
        case S::F11: return {"F11", 1.0f, K::F11};
        case S::F12: return {"F12", 1.0f, K::F12};
    }
    return {};
}

bool is_special(const config::KeyToken& key, config::SpecialKey which) {
    return key.kind == config::KeyToken::Kind::Special && key.special == which;
}

// The length of the UTF-8 character that `text` starts with (1 for a stray byte).
std::size_t first_char_length(std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    n = std::min(n, text.size());
    for (std::size_t i = 1; i < n; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
    }
    return n;
}

// Removes the last UTF-8 character of a plain text field.
void pop_back_char(std::string& text) {
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

// A tapped key with the latches as they stand: the event it makes, or none for a latch.
std::optional<OnScreenKey> fire(OnScreenKeyboard& keyboard, const config::KeyToken& key) {
    using Kind = OnScreenKey::Kind;
    std::optional<OnScreenKey> event;
    if (is_special(key, config::SpecialKey::Shift)) {
        keyboard.shift_latched = !keyboard.shift_latched;
        return std::nullopt;
    }
    if (is_special(key, config::SpecialKey::Ctrl)) {
        keyboard.ctrl_latched = !keyboard.ctrl_latched;
        return std::nullopt;
    }
    if (key.kind == config::KeyToken::Kind::Special) {
        event = OnScreenKey{Kind::Key, {}, special_key_info(key.special).key};
    } else if (keyboard.ctrl_latched) {
        event = OnScreenKey{Kind::CtrlChar, key.text.substr(0, first_char_length(key.text)), term::Key::Other};
    } else {
        event = OnScreenKey{Kind::TypedText, key.text, term::Key::Other};
    }
    // Every event uses up both latches.
    keyboard.shift_latched = false;
    keyboard.ctrl_latched = false;
    return event;
}

// One row, centred: its keys at their widths, the latched keys shown selected.
void keyboard_row(OnScreenKeyboard& keyboard, const config::KeyboardRow& row, float unit,
                  std::vector<OnScreenKey>& keys) {
    float row_width = key_spacing * static_cast<float>(row.size());
    for (const config::KeyToken& key : row) row_width += key_units(key) * unit;
    // Centred: the row starts after half of what it leaves.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + leading_space(ImGui::GetContentRegionAvail().x, row_width));
    for (std::size_t i = 0; i < row.size(); ++i) {
        const config::KeyToken& key = row[i];
        if (i > 0) ImGui::SameLine();
        const bool selected = (is_special(key, config::SpecialKey::Shift) && keyboard.shift_latched) ||
                              (is_special(key, config::SpecialKey::Ctrl) && keyboard.ctrl_latched);
        const std::string label(key_label(key));
        const float text_width = ImGui::CalcTextSize(label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
        const ImVec2 size(std::max(key_units(key) * unit, text_width), key_height);
        // A key shows only whether it is latched, and while pressed, that it is: a finger leaves
        // the pointer on the last key it tapped, and a key lit by hovering there would look held
        // or latched.
        const ImVec4 fill = ImGui::GetStyleColorVec4(selected ? ImGuiCol_ButtonActive : ImGuiCol_Button);
        ImGui::PushStyleColor(ImGuiCol_Button, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::Button(label.c_str(), size);
        ImGui::PopID();
        ImGui::PopStyleColor(2);
        if (clicked) {
            if (std::optional<OnScreenKey> event = fire(keyboard, key)) keys.push_back(std::move(*event));
        }
    }
}

// The most keys and the most units of any row of a layer, both at least 1.
struct RowExtent {
    std::size_t keys = 1;
    float units = 1.0f;
};

RowExtent widest_row(const config::KeyboardLayout& layer) {
    RowExtent widest;
    for (const config::KeyboardRow& row : layer.rows) {
        float units = 0;
        for (const config::KeyToken& key : row) units += key_units(key);
        widest.keys = std::max(widest.keys, row.size());
        widest.units = std::max(widest.units, units);
    }
    return widest;
}

// The fields the on-screen keyboard can type into, in Tab order.
std::vector<LoginField> editable_fields(const ShellController& controller) {
    if (controller.kiosk && controller.can_auto_login()) return {LoginField::Password};
    std::vector<LoginField> fields;
    if (controller.settings.ssh && !controller.fixed_server()) fields.push_back(LoginField::Server);
    fields.push_back(LoginField::Username);
    fields.push_back(LoginField::Password);
    if (controller.kiosk && !controller.saved) fields.push_back(LoginField::KioskPin);
    return fields;
}

// An on-screen key on the login form.
void login_form_key(ShellController& controller, const OnScreenKey& key) {
    LoginForm& form = controller.form;
    const std::vector<LoginField> fields = editable_fields(controller);
    auto at = std::find(fields.begin(), fields.end(), form.focus_field);
    if (at == fields.end()) {
        at = fields.begin();
        form.focus_field = *at;
    }
    auto append = [&form](std::string_view text) {
        switch (form.focus_field) {
            case LoginField::Server: form.server += text; break;
            case LoginField::Username: form.username += text; break;
            case LoginField::Password: form.password.append(text); break;
            case LoginField::KioskPin: form.kiosk_pin.append(text); break;
        }
    };
    switch (key.kind) {
        case OnScreenKey::Kind::TypedText: append(key.text); break;
        case OnScreenKey::Kind::CtrlChar: break;
        case OnScreenKey::Kind::Key:
            switch (key.key) {
                case term::Key::Tab:
                    ++at;
                    form.focus_field = at == fields.end() ? fields.front() : *at;
                    break;
                case term::Key::Backspace:
                    switch (form.focus_field) {
                        case LoginField::Server: pop_back_char(form.server); break;
                        case LoginField::Username: pop_back_char(form.username); break;
                        case LoginField::Password: form.password.pop_back_char(); break;
                        case LoginField::KioskPin: form.kiosk_pin.pop_back_char(); break;
                    }
                    break;
                case term::Key::Space: append(" "); break;
                case term::Key::Enter: controller.connect(); break;
                default: break;  // the form has no use for the other keys
            }
            break;
    }
    // The focused field keeps the keyboard focus, whatever the key did.
    form.focus_request = true;
}

}  // namespace

float key_units(const config::KeyToken& key) {
    return key.kind == config::KeyToken::Kind::Special ? special_key_info(key.special).units : 1.0f;
}

std::string_view key_label(const config::KeyToken& key) {
    return key.kind == config::KeyToken::Kind::Special ? special_key_info(key.special).label : key.text;
}

float unit_width(float available, std::size_t max_keys, float max_units) {
    const float width = (available - key_spacing * static_cast<float>(max_keys)) / max_units;
    return std::clamp(width, 24.0f, 90.0f);
}

float leading_space(float available, float row_width) {
    const float half = std::max(0.0f, (available - row_width) * 0.5f);
    return std::round(half * 32.0f) / 32.0f;
}

void keyboard_panel(OnScreenKeyboard& keyboard, std::vector<OnScreenKey>& keys, ImFont* label_font) {
    // The layer is chosen once: a Shift tap shows the other one from the next frame on.
    const config::KeyboardLayout& layer = keyboard.shift_latched ? keyboard.shift_layout : keyboard.layout;
    const RowExtent widest = widest_row(layer);
    const float unit = unit_width(ImGui::GetContentRegionAvail().x, widest.keys, widest.units);
    // The rows top to bottom, keys and rows `key_spacing` apart.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(key_spacing, key_spacing));
    ImGui::PushFont(label_font);
    ImGui::PushID("quill_keys");
    for (std::size_t r = 0; r < layer.rows.size(); ++r) {
        ImGui::PushID(static_cast<int>(r));
        keyboard_row(keyboard, layer.rows[r], unit, keys);
        ImGui::PopID();
    }
    ImGui::PopID();
    ImGui::PopFont();
    ImGui::PopStyleVar();
}

void route_screen_key(ShellController& controller, Dialog& dialog, const MenuState& menu, const OnScreenKey& key) {
    // An open dialog takes digits and Bksp into its PIN; it is never confirmed from here.
    if (dialog.open()) {
        if (key.kind == OnScreenKey::Kind::TypedText &&
            std::all_of(key.text.begin(), key.text.end(), is_pin_digit)) {
            dialog.pin.append(key.text);
        } else if (key.kind == OnScreenKey::Kind::Key && key.key == term::Key::Backspace) {
            dialog.pin.pop_back_char();
        }
        return;
    }
    // A trust question or an open menu swallows the key.
    if (controller.pending_question || !menu.closed()) return;
    if (std::holds_alternative<state::LoginScreen>(controller.state)) {
        login_form_key(controller, key);
        return;
    }
    // The running program gets its bytes; anywhere else the key is dropped.
    if (std::holds_alternative<state::Running>(controller.state)) controller.send_input(term::encode_screen_key(key, term::key_modes(controller.screen)));
}

}  // namespace quill::shell
