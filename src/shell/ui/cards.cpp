/*
 * Builds the card shown over the session view for states other than Running and the login states,
 * draws it, and carries out the clicked button. state_card asks card_for_state for a StatusCard
 * made from the controller's state and configuration, dims the view, has status_card draw the
 * card, then hands any click to apply_card_button. The card is rebuilt every frame; only the
 * button row's measured width lasts between frames, in the toolkit's state storage. Countdowns
 * come from secs_left.
 */
#include "shell/ui/cards.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>

#include "shell/app/connect.hpp"
#include "shell/host/fonts.hpp"
#include "shell/app/shell_controller.hpp"
#include "shell/ui/interface_state.hpp"
#include "shell/host/window.hpp"
#include "shell/ui/layers.hpp"
#include "shell/ui/widgets.hpp"

namespace quill::shell {

namespace {

// Used for the prompt card's title and for the alarm line.
const ImVec4 alarm_colour = rgb(255, 110, 110);

// What the card's conditions read from the configuration and the controller.
struct CardRules {
    bool logout = false;     // a Logout button may be offered
    bool retry_now = false;  // a Retry now button may be offered
    bool attached = false;   // a session is running behind the card
    bool accept = false;     // a changed key may be accepted with the button
};

CardRules rules_of(const ShellController& controller) {
    // Without ssh settings, logout, retry_now and accept are all false.
    const auto& ssh = controller.settings.ssh;
    // Logout also needs controller.saved to hold a value.
    return CardRules{ssh && ssh->logout_button && controller.saved.has_value(), ssh && ssh->retry_button,
                     controller.current_session.has_value(), ssh && ssh->changed_key_accept};
}

void add_logout(const config::Text& text, const CardRules& rules, StatusCard& card) {
    // The button is appended, so a caller fixes its place in the row by when it calls this.
    if (rules.logout) card.buttons.emplace_back(CardButton::Logout, text.menu_logout);
}

StatusCard key_card(const ShellController& controller, const CardRules& rules, const state::HostKeyPrompt& p,
                    Instant now) {
    const config::Text& t = controller.settings.text;
    StatusCard card;
    card.prompt = true;
    card.title = t.key_changed_title;
    // What the login form was connecting to, or the remembered server.
    const std::string server = connecting_server(controller, p.was_connecting);
    // A recorded change fills the long template with old and new fingerprints, line and file;
    // otherwise the shorter mismatch text names only the offered fingerprint.
    if (p.change) {
        const std::string line = std::to_string(p.change->line);
        card.body = config::fill_template(t.key_changed_body, {{"server", server},
                                                               {"old", p.change->old},
                                                               {"new", p.change->offered_fingerprint},
                                                               {"line", line},
                                                               {"file", p.change->file}});
    } else {
        card.body = config::fill_template(t.key_mismatch_body, {{"server", server}, {"new", p.offered_fingerprint}});
    }
    // An error takes the alarm line ahead of the accept countdown; with neither, there is no alarm
    // line.
    if (p.error) {
        card.alarm_line = *p.error;
    } else if (p.accept_at) {
        card.alarm_line = config::fill_template(t.accept_key_in, {{"secs", secs_left(*p.accept_at, now)}});
    }
    card.spinner = rules.attached;
    // Row order: AcceptKey (only with a change and accept allowed), RetryNow, then Cancel or
    // Logout.
    if (p.change && rules.accept) card.buttons.emplace_back(CardButton::AcceptKey, t.accept_key);
    if (rules.retry_now) card.buttons.emplace_back(CardButton::RetryNow, t.retry_now);
    // A prompt raised while the login form was connecting offers Cancel back to it; otherwise
    // Logout, if allowed.
    if (p.was_connecting) {
        card.buttons.emplace_back(CardButton::Cancel, t.cancel);
    } else {
        add_logout(t, rules, card);
    }
    return card;
}

// Lays the buttons out left to right from the current cursor; the first never wraps, even if wider
// than the column.
void status_card_buttons(StatusCard& card, float row_left, float row_right) {
    bool first = true;
    for (const auto& [kind, label] : card.buttons) {
        const float w = button_width(label);
        if (!first) {
            // A row that would run past the column goes on in the next line.
            ImGui::SameLine();
            // Example: row_right 400, cursor at 340 after SameLine, button 80 wide: 420 > 400, so
            // it starts a new line at row_left.
            if (ImGui::GetCursorScreenPos().x + w > row_right) {
                ImGui::NewLine();
                ImGui::SetCursorScreenPos(ImVec2(row_left, ImGui::GetCursorScreenPos().y));
            }
        }
        first = false;
        // The kind, not the label, makes the ID, so two buttons with equal text stay apart.
        ImGui::PushID(static_cast<int>(kind));
        // If more than one fires in a frame, the last one is kept.
        if (ImGui::Button(label.c_str())) card.clicked = kind;
        ImGui::PopID();
    }
}

// The row is centred by its width measured on the frame before; a new width is stored and the
// frame discarded and drawn again at once, so an off-centre row is never shown.
void center_status_buttons(const Fonts& fonts, WindowContext& window, StatusCard& card) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("quill_status_buttons");
    // -1 means never measured; the indent then counts the row as 0 wide, so the first frame starts
    // at the middle and is discarded.
    const float stored = storage->GetFloat(key, -1.0f);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Example: avail 400, stored 180 gives an indent of 110; a row wider than avail gets 0.
    float indent = std::max(0.0f, (avail - std::max(0.0f, stored)) * 0.5f);
    // Snaps the indent to steps of 1/32 pixel.
    indent = std::round(indent * 32.0f) / 32.0f;
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = left + avail;
    ImGui::SetCursorScreenPos(ImVec2(left + indent, ImGui::GetCursorScreenPos().y));
    const float start = ImGui::GetCursorScreenPos().x;
    float end = start;
    {
        FontScope font(fonts.ui(16));
        ImGui::BeginGroup();
        status_card_buttons(card, left, right);
        ImGui::EndGroup();
        // The group's right edge; when the row wraps, the width measured is that of its widest
        // line.
        end = ImGui::GetItemRectMax().x;
    }
    const float measured = end - start;
    // Only a changed width discards the frame, so a stable row is drawn once per frame without
    // redraws.
    if (stored < 0.0f || stored != measured) {
        storage->SetFloat(key, measured);
        window.discard_frame();
    }
}

void status_card_body(const Fonts& fonts, WindowContext& window, StatusCard& card) {
    if (!card.title.empty()) {
        // The prompt card gets a larger title in the alarm colour.
        FontScope font(fonts.ui(card.prompt ? 26.0f : 22.0f));
        centred_text(card.title, card.prompt ? alarm_colour : ImGui::GetStyleColorVec4(ImGuiCol_Text));
    }
    if (!card.body.empty()) {
        add_space(6);
        // The body uses the monospace face, smaller on the prompt card.
        FontScope font(fonts.mono(card.prompt ? 14.0f : 16.0f));
        centred_text(card.body, ImGui::GetStyleColorVec4(ImGuiCol_Text));
    }
    // The countdown or error line, in the alarm colour.
    if (card.alarm_line) {
        add_space(6);
        FontScope font(fonts.ui(16));
        centred_text(*card.alarm_line, alarm_colour);
    }
    if (card.spinner) {
        add_space(8);
        spinner(window, 24);
    }
    if (!card.buttons.empty()) {
        add_space(10);
        center_status_buttons(fonts, window, card);
    }
}

}  // namespace

std::string secs_left(Instant deadline, Instant now) {
    // A deadline at or before now gives "0", so the count is never negative.
    if (deadline <= now) return "0";
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
    constexpr long long second = 1'000'000'000;
    // Example: 1.2 s left is 1'200'000'000 ns, giving 1 plus 1 for the remainder, "2"; exactly 3 s
    // gives "3".
    return std::to_string(left / second + (left % second != 0 ? 1 : 0));
}

std::optional<StatusCard> card_for_state(const ShellController& controller, Instant now) {
    const config::Text& t = controller.settings.text;
    const CardRules rules = rules_of(controller);
    // The generic lambda picks its branch at compile time from the type held in controller.state.
    return std::visit(
        [&](const auto& s) -> std::optional<StatusCard> {
            using S = std::decay_t<decltype(s)>;
            StatusCard card;
            if constexpr (std::is_same_v<S, state::Reconnecting>) {
                card.title = config::fill_template(t.connecting, {{"server", controller.server_text()}});
                card.spinner = true;
                add_logout(t, rules, card);
            } else if constexpr (std::is_same_v<S, state::Interrupted> || std::is_same_v<S, state::ConnectionLost>) {
                constexpr bool lost = std::is_same_v<S, state::ConnectionLost>;
                card.title = lost ? t.lost_title : t.interrupted_title;
                // Only a lost connection shows a countdown to its retry.
                card.body = lost ? config::fill_template(t.lost_body, {{"secs", secs_left(s.retry_at, now)}})
                                 : t.interrupted_body;
                // Interrupted always spins; a lost connection spins only while a session is
                // attached.
                card.spinner = !lost || rules.attached;
                // Retry now is offered only when allowed and no session is running behind the
                // card.
                if (rules.retry_now && !rules.attached) card.buttons.emplace_back(CardButton::RetryNow, t.retry_now);
                add_logout(t, rules, card);
            } else if constexpr (std::is_same_v<S, state::HostKeyPrompt>) {
                card = key_card(controller, rules, s, now);
            } else if constexpr (std::is_same_v<S, state::ProgramError>) {
                card.body = s.message;
                card.spinner = rules.attached;
                // A program error has no title and offers Retry and Exit whatever the
                // configuration says.
                card.buttons.emplace_back(CardButton::Retry, t.retry);
                card.buttons.emplace_back(CardButton::Exit, t.exit);
            } else {
                return std::nullopt;  // Running and the login states
            }
            return card;
        },
        controller.state);
}

void status_card(const Fonts& fonts, WindowContext& window, StatusCard& card, ImVec2 view_min, ImVec2 view_max) {
    const float view_width = view_max.x - view_min.x;
    // Example: a view 800 wide allows 640, so a prompt card is 640 wide and any other card 460.
    const float width = std::min(0.8f * view_width, card.prompt ? 720.0f : 460.0f);
    constexpr float margin = 24.0f;
    // Centred on the view, below the menu and the overlay keyboard.
    ImGui::SetNextWindowPos(ImVec2((view_min.x + view_max.x) * 0.5f, (view_min.y + view_max.y) * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Equal minimum and maximum fix the width, margins included; the height follows the contents.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width + 2 * margin, 0.0f), ImVec2(width + 2 * margin, FLT_MAX));
    // The window frame; red for a server key that is not the expected one.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    // Counts the pushes so the pops below match either branch.
    int colours = 0;
    int vars = 1;
    if (card.prompt) {
        ImGui::PushStyleColor(ImGuiCol_WindowBg, rgb(60, 8, 8));
        ImGui::PushStyleColor(ImGuiCol_Border, rgb(220, 40, 40));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 3.0f);
        colours = 2;
        ++vars;
    }
    ImGui::Begin(layer::card, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Begin has already applied the frame's padding, colours and border; popping them here keeps
    // them off the card's contents.
    ImGui::PopStyleVar(vars);
    ImGui::PopStyleColor(colours);
    status_card_body(fonts, window, card);
    ImGui::End();
}

void apply_card_button(ShellController& controller, Dialog& dialog, WindowContext& window, CardButton button,
                       Instant now) {
    switch (button) {
        case CardButton::RetryNow: {
            // retry_now may say how soon another frame is needed; that becomes a repaint request.
            const FrameNeed need = controller.retry_now(now);
            if (need.within) window.request_repaint_after(*need.within);
            break;
        }
        case CardButton::Retry: controller.restart_local(); break;
        case CardButton::Logout: open_dialog(dialog, Dialog::logout_confirm()); break;
        case CardButton::Cancel: controller.back_to_login(std::nullopt); break;
        case CardButton::AcceptKey:
            // When a PIN guards accepting, the PIN dialog opens instead, and the key is accepted
            // only once that dialog is confirmed.
            if (controller.pin_guarding(GuardedAction::AcceptKey)) {
                open_dialog(dialog, Dialog::pin_entry(PinPurpose::AcceptKey));
            } else {
                controller.accept_host_key();
            }
            break;
        case CardButton::Exit: controller.request_close(); break;
    }
}

void state_card(ShellController& controller, Dialog& dialog, const Fonts& fonts, WindowContext& window, ImVec2 view_min,
                ImVec2 view_max) {
    const Instant now = Clock::now();
    std::optional<StatusCard> card = card_for_state(controller, now);
    if (!card) return;
    // The dimming goes into the current window's draw list, under the card window; alpha 170 of
    // 255.
    ImGui::GetWindowDrawList()->AddRectFilled(view_min, view_max, IM_COL32(0, 0, 0, 170));
    status_card(fonts, window, *card, view_min, view_max);
    // The click is acted on after drawing, with the same `now` the card was built with.
    if (card->clicked) apply_card_button(controller, dialog, window, *card->clicked, now);
}

}  // namespace quill::shell
