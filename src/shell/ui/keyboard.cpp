// The kiosk's on-screen keyboard: its rows sized to the panel, the Shift and Ctrl latches, and
// where each tapped key goes.

#include "shell/ui/keyboard.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "shell/shell_controller.hpp"
#include "term/input/keys.hpp"

namespace quill::shell {

namespace {

constexpr float key_spacing = 4.0f;
constexpr float key_height = 46.0f;

// Special keys with their labels, and the terminal key each one stands for (`space`, `shift`
// and `ctrl` have none: space types its byte, the other two latch).
struct SpecialKeyInfo {
    std::string_view name;
    std::string_view label;
    std::optional<term::Key> key;
};

constexpr std::array<SpecialKeyInfo, 29> special_keys = {{
    {"esc", "Esc", term::Key::Escape},
    {"tab", "Tab \xE2\x87\xA5", term::Key::Tab},
    {"bksp", "Bksp", term::Key::Backspace},
    {"enter", "Enter", term::Key::Enter},
    {"shift", "\xE2\x87\xA7", std::nullopt},
    {"ctrl", "Ctrl", std::nullopt},
    {"space", " ", std::nullopt},
    {"up", "\xE2\x86\x91", term::Key::Up},
    {"down", "\xE2\x86\x93", term::Key::Down},
    {"left", "\xE2\x86\x90", term::Key::Left},
    {"right", "\xE2\x86\x92", term::Key::Right},
    {"home", "Home", term::Key::Home},
    {"end", "End", term::Key::End},
    {"pgup", "PgUp", term::Key::PageUp},
    {"pgdn", "PgDn", term::Key::PageDown},
    {"del", "Del", term::Key::Delete},
    {"ins", "Ins", term::Key::Insert},
    {"f1", "F1", term::Key::F1},
    {"f2", "F2", term::Key::F2},
    {"f3", "F3", term::Key::F3},
    {"f4", "F4", term::Key::F4},
    {"f5", "F5", term::Key::F5},
    {"f6", "F6", term::Key::F6},
    {"f7", "F7", term::Key::F7},
    {"f8", "F8", term::Key::F8},
    {"f9", "F9", term::Key::F9},
    {"f10", "F10", term::Key::F10},
    {"f11", "F11", term::Key::F11},
    {"f12", "F12", term::Key::F12},
}};

const SpecialKeyInfo* special_key(std::string_view name) {
    for (const SpecialKeyInfo& info : special_keys) {
        if (info.name == name) return &info;
    }
    return nullptr;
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
    if (key.kind == config::KeyToken::Kind::Special) {
        if (key.text == "shift") {
            keyboard.shift_latched = !keyboard.shift_latched;
            return std::nullopt;
        }
        if (key.text == "ctrl") {
            keyboard.ctrl_latched = !keyboard.ctrl_latched;
            return std::nullopt;
        }
        event = OnScreenKey{Kind::SpecialKey, key.text};
    } else if (keyboard.ctrl_latched) {
        event = OnScreenKey{Kind::CtrlChar, key.text.substr(0, first_char_length(key.text))};
    } else {
        event = OnScreenKey{Kind::TypedText, key.text};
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
    // 1. The leading space.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + leading_space(ImGui::GetContentRegionAvail().x, row_width));
    // 2. The keys, left to right.
    for (std::size_t i = 0; i < row.size(); ++i) {
        const config::KeyToken& key = row[i];
        if (i > 0) ImGui::SameLine();
        const bool special = key.kind == config::KeyToken::Kind::Special;
        const bool selected = special && ((key.text == "shift" && keyboard.shift_latched) ||
                                          (key.text == "ctrl" && keyboard.ctrl_latched));
        const std::string label(key_label(key));
        const float text_width = ImGui::CalcTextSize(label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
        const ImVec2 size(std::max(key_units(key) * unit, text_width), key_height);
        if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::Button(label.c_str(), size);
        ImGui::PopID();
        if (selected) ImGui::PopStyleColor();
        // 3. A tap fires the key.
        if (clicked) {
            if (std::optional<OnScreenKey> event = fire(keyboard, key)) keys.push_back(std::move(*event));
        }
    }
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
        case OnScreenKey::Kind::SpecialKey:
            if (key.text == "tab") {
                ++at;
                form.focus_field = at == fields.end() ? fields.front() : *at;
            } else if (key.text == "bksp") {
                switch (form.focus_field) {
                    case LoginField::Server: pop_back_char(form.server); break;
                    case LoginField::Username: pop_back_char(form.username); break;
                    case LoginField::Password: form.password.pop_back_char(); break;
                    case LoginField::KioskPin: form.kiosk_pin.pop_back_char(); break;
                }
            } else if (key.text == "space") {
                append(" ");
            } else if (key.text == "enter") {
                controller.connect();
            }
            break;
    }
    // The focused field keeps the keyboard focus, whatever the key did.
    controller.form.focus_request = true;
}

}  // namespace

float key_units(const config::KeyToken& key) {
    if (key.kind != config::KeyToken::Kind::Special) return 1.0f;
    if (key.text == "tab" || key.text == "bksp" || key.text == "ctrl") return 1.5f;
    if (key.text == "enter" || key.text == "shift") return 1.75f;
    if (key.text == "space") return 5.0f;
    return 1.0f;
}

std::string_view key_label(const config::KeyToken& key) {
    if (key.kind == config::KeyToken::Kind::Special) {
        if (const SpecialKeyInfo* info = special_key(key.text)) return info->label;
    }
    return key.text;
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
    // 1. The layer, chosen once: a Shift tap shows the other one from the next frame on.
    const config::KeyboardLayout& layer = keyboard.shift_latched ? keyboard.shift_layout : keyboard.layout;
    // 2. The widest row in keys and in units, both at least 1.
    std::size_t max_keys = 1;
    float max_units = 1.0f;
    for (const config::KeyboardRow& row : layer.rows) {
        float units = 0;
        for (const config::KeyToken& key : row) units += key_units(key);
        max_keys = std::max(max_keys, row.size());
        max_units = std::max(max_units, units);
    }
    // 3. The unit width.
    const float unit = unit_width(ImGui::GetContentRegionAvail().x, max_keys, max_units);
    // 4. Spacing, 5. the rows top to bottom.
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

namespace {

// The bytes an on-screen key sends to a running program; empty for none.
std::string screen_key_bytes(const OnScreenKey& key) {
    switch (key.kind) {
        case OnScreenKey::Kind::TypedText: return key.text;
        case OnScreenKey::Kind::CtrlChar: {
            if (key.text.size() != 1) return {};
            const char c = key.text[0];
            if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 1));
            if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 1));
            if (c == '@' || c == ' ') return std::string(1, '\0');
            if (c == '[') return "\x1B";
            if (c == '\\') return "\x1C";
            if (c == ']') return "\x1D";
            return {};
        }
        case OnScreenKey::Kind::SpecialKey: {
            if (key.text == "space") return " ";
            const SpecialKeyInfo* info = special_key(key.text);
            if (info == nullptr || !info->key) return {};
            const std::optional<std::string_view> bytes = term::encode_key(*info->key, false);
            return bytes ? std::string(*bytes) : std::string{};
        }
    }
    return {};
}

}  // namespace

void route_screen_key(ShellController& controller, Dialog& dialog, const MenuState& menu, const OnScreenKey& key) {
    // An open dialog takes digits and Bksp into its PIN; it is never confirmed from here.
    if (dialog.open()) {
        if (key.kind == OnScreenKey::Kind::TypedText &&
            std::all_of(key.text.begin(), key.text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            dialog.pin.append(key.text);
        } else if (key.kind == OnScreenKey::Kind::SpecialKey && key.text == "bksp") {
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
    auto& session = controller.current_session;
    if (std::holds_alternative<state::Running>(controller.state)) {
        const std::string bytes = screen_key_bytes(key);
        if (!bytes.empty() && session && session->input) session->input->write_text(bytes);
    }
}

}  // namespace quill::shell
