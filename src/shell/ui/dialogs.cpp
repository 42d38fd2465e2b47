#include "shell/ui/dialogs.hpp"

#include <imgui.h>

#include <cstring>
#include <string_view>

#include "shell/host/fonts.hpp"
#include "shell/store/kiosk_pin.hpp"
#include "shell/app/shell_controller.hpp"
#include "shell/ui/interface_state.hpp"
#include "shell/ui/floating.hpp"
#include "shell/ui/layers.hpp"
#include "shell/ui/modal.hpp"

namespace quill::shell {

namespace {

constexpr float dialog_width = 320.0f;  // the column asked for; a narrow window gets less
constexpr float pad_width = 208.0f;  // three keys of 64 and two gaps of 8
constexpr std::size_t max_pin_digits = 16;

// What one frame of the dialog reported.
struct DialogReport {
    bool confirm = false;
    bool cancel = false;
};

// What the dialog's drawing needs to know besides the dialog itself.
struct DialogContext {
    const config::Text& text;
    const Fonts& fonts;
    std::optional<std::string_view> saved_pin;  // the kiosk PIN text that guards the action
    bool keeps_setup = false;
    float column = dialog_width;  // the column's width in this window
};

// Puts the next item of `width` in the middle of a column `column` wide.
void centre_next(float width, float column) {
    const float left = (column - width) * 0.5f;
    if (left > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + left);
}

// A text wrapped at the column's width, each line centred.
void centred_text(std::string_view text, float column, std::optional<ImVec4> colour = std::nullopt) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end) {
        const char* line_end = font->CalcWordWrapPositionA(1.0f * size / font->FontSize, begin, end, column);
        if (line_end == begin) ++line_end;  // a character wider than the column still moves on
        const char* newline =
            static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(line_end - begin)));
        if (newline != nullptr) line_end = newline;
        const std::string_view line(begin, static_cast<std::size_t>(line_end - begin));
        centre_next(ImGui::CalcTextSize(line.data(), line.data() + line.size()).x, column);
        if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
        ImGui::TextUnformatted(line.data(), line.data() + line.size());
        if (colour) ImGui::PopStyleColor();
        begin = line_end;
        // The break itself (a line feed, or the blanks the wrap stopped at) is not drawn.
        while (begin < end && (*begin == ' ' || *begin == '\n')) {
            const bool was_newline = *begin == '\n';
            ++begin;
            if (was_newline) break;
        }
    }
}

// One bullet per typed digit, or a single space so the line keeps its height.
std::string pin_dots(std::size_t digits) {
    if (digits == 0) return std::string(1, ' ');
    static constexpr std::string_view bullet = "\xE2\x80\xA2";
    std::string dots;
    dots.reserve(digits * bullet.size());
    for (std::size_t i = 0; i < digits; ++i) dots.append(bullet);
    return dots;
}

// Removes the digits past the sixteenth; the cut-off ones are overwritten with zeros when the
// old buffer is released.
void cut_pin(platform::Secret& pin) {
    if (pin.size() > max_pin_digits) pin = platform::Secret(pin.view().substr(0, max_pin_digits));
}

// The twelve keys of the pad; reports confirm for the `ok` key.
void pin_pad_keys(platform::Secret& pin, const DialogContext& ctx, DialogReport& report) {
    static constexpr const char* labels[12] = {"1", "2",    "3", "4", "5", "6", "7", "8", "9", "\xE2\x87\x90",
                                               "0", nullptr};
    ImGui::PushID("quill_pin_pad");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
    ImGui::PushFont(ctx.fonts.ui(20));
    for (int i = 0; i < 12; ++i) {
        if (i % 3 != 0)
            ImGui::SameLine();
        else
            centre_next(pad_width, ctx.column);
        const char* label = labels[i] != nullptr ? labels[i] : ctx.text.ok.c_str();
        ImGui::PushID(i);
        const bool clicked = ImGui::Button(label, ImVec2(64, 48));
        ImGui::PopID();
        if (!clicked) continue;
        if (i == 9)
            pin.pop_back_char();
        else if (i == 11)
            report.confirm = true;
        else
            pin.append(label);
    }
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::PopID();
}

// Digits, Backspace and Enter from the physical keyboard and from the on-screen pad; at most 16 digits.
void pin_pad(platform::Secret& pin, const term::FrameInput& input, const DialogContext& ctx, DialogReport& report) {
    for (const term::InputEvent& event : input.events) {
        if (const auto* typed = std::get_if<term::InputEvent::Text>(&event.value)) {
            for (char c : typed->text) {
                if (is_pin_digit(c)) pin.append(std::string_view(&c, 1));
            }
        } else if (const auto* press = std::get_if<term::InputEvent::KeyPress>(&event.value)) {
            if (press->key == term::Key::Backspace) pin.pop_back_char();
            if (press->key == term::Key::Enter) report.confirm = true;
        }
    }
    pin_pad_keys(pin, ctx, report);
    cut_pin(pin);
}

// The row of equal buttons, 208 wide, 8 between them.
void dialog_buttons(const Dialog& dialog, const DialogContext& ctx, DialogReport& report) {
    const bool logout = dialog.kind == Dialog::Kind::LogoutConfirm;
    const int n = logout ? 2 : 1;
    const float width = (pad_width - 8.0f * static_cast<float>(n - 1)) / static_cast<float>(n);
    const ImVec2 size(width, ImGui::GetFrameHeight());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
    centre_next(pad_width, ctx.column);
    if (logout) {
        if (ImGui::Button(ctx.text.logout_confirm.c_str(), size)) report.confirm = true;
        ImGui::SameLine();
    }
    if (ImGui::Button(ctx.text.cancel.c_str(), size)) report.cancel = true;
    ImGui::PopStyleVar();
}

void dialog_body(Dialog& dialog, const term::FrameInput& input, const DialogContext& ctx, DialogReport& report) {
    // The logout question.
    if (dialog.kind == Dialog::Kind::LogoutConfirm) {
        ImGui::PushFont(ctx.fonts.ui(20));
        centred_text(ctx.text.logout_title, ctx.column);
        ImGui::PopFont();
        centred_text(ctx.keeps_setup ? ctx.text.logout_keeps_setup_body : ctx.text.logout_body, ctx.column);
        ImGui::Dummy(ImVec2(0, 8));
    }
    // The PIN, when one guards the action.
    if (ctx.saved_pin) {
        const bool accept_key = dialog.kind == Dialog::Kind::PinEntry && dialog.purpose == PinPurpose::AcceptKey;
        centred_text(accept_key ? ctx.text.pin_to_accept : ctx.text.pin_title, ctx.column);
        ImGui::PushFont(ctx.fonts.mono(26));
        centred_text(pin_dots(dialog.pin.size()), ctx.column);
        ImGui::PopFont();
        // The line is kept from the start, drawn clear until a PIN was wrong: its coming never
        // moves the pad under a finger about to type again.
        const float shown = dialog.wrong_pin ? 1.0f : 0.0f;
        centred_text(ctx.text.pin_wrong, ctx.column, ImVec4(255 / 255.0f, 110 / 255.0f, 110 / 255.0f, shown));
        ImGui::Dummy(ImVec2(0, 4));
        pin_pad(dialog.pin, input, ctx, report);
        ImGui::Dummy(ImVec2(0, 8));
    }
    // The buttons.
    dialog_buttons(dialog, ctx, report);
}

// The dialog's drawing context: the configured texts and faces, and the kiosk PIN when the
// controller says one guards the dialog's action.
DialogContext context_of(const ShellController& controller, const Dialog& dialog, const Fonts& fonts) {
    const config::Config& settings = controller.settings;
    DialogContext ctx{settings.text, fonts, std::nullopt, settings.ssh && settings.ssh->logout_keeps_setup};
    if (const std::optional<GuardedAction> action = dialog.action()) ctx.saved_pin = controller.pin_guarding(*action);
    return ctx;
}

// What a confirmed dialog does.
void act_on_confirm(ShellController& controller, GuardedAction confirmed) {
    switch (confirmed) {
        case GuardedAction::Exit: controller.request_close(); break;
        case GuardedAction::Logout: controller.perform_logout(); break;
        case GuardedAction::AcceptKey: controller.accept_host_key(); break;
    }
}

}  // namespace

void draw_dialog(const DialogParts& parts, const term::FrameInput& input) {
    Dialog& dialog = parts.dialog;
    if (!dialog.open()) return;
    // The dialog is taken out for the frame; what is left behind is closed.
    Dialog current = std::move(dialog);
    dialog = Dialog{};
    DialogContext ctx = context_of(parts.controller, current, parts.fonts);

    // The modal: the dimmed backdrop, then the dialog's column in the room above the keyboard.
    ctx.column = begin_modal(ModalPlace{layer::dialog, layer::dialog_backdrop, dialog_width, room_above_keyboard()},
                             parts.controller.wake);
    DialogReport report;
    dialog_body(current, input, ctx, report);
    const ModalShown shown = end_modal();

    // A press on the backdrop (not on the dialog, nor on the keyboard above it) or Escape asks
    // the modal to close.
    const bool close_request = modal_close_request(input, shown, layer_area(layer::keyboard));

    // Cancel wins over everything else of the frame; `current` wipes its PIN as it goes.
    if (report.cancel || close_request) {
        return_focus_to_form(parts.controller, dialog, parts.menu);
        return;
    }
    // Nothing decided (no Cancel, no Confirm): the dialog stays, with what was typed.
    if (!report.confirm) {
        dialog = std::move(current);
        return;
    }
    // Confirm: a wrong PIN is cleared and the dialog stays.
    if (ctx.saved_pin && !verify_kiosk_pin(*ctx.saved_pin, current.pin.view())) {
        current.pin.clear();
        current.wrong_pin = true;
        dialog = std::move(current);
        return;
    }
    current.pin.clear();
    if (const std::optional<GuardedAction> action = current.action()) act_on_confirm(parts.controller, *action);
}

}  // namespace quill::shell
