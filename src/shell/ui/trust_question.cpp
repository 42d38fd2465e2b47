/*
 * Asks in a modal above everything whether to trust a server key, for as long as the controller
 * holds a pending question. trust_modal fills the body template with the server and the
 * fingerprint, draws the title, the body and two buttons within the column that begin_modal
 * returns, and hands the answer back to the controller.
 */
#include "shell/ui/trust_question.hpp"

#include <string>
#include <variant>

#include "shell/app/connect.hpp"
#include "shell/app/shell_controller.hpp"
#include "shell/host/fonts.hpp"
#include "shell/ui/layers.hpp"
#include "shell/ui/modal.hpp"
#include "shell/ui/widgets.hpp"

namespace quill::shell {

namespace {

constexpr float trust_column_width = 520.0f;

enum class TrustAnswer { None, Trust, Refuse };

// Cancel is checked second, so within one frame it overrides Trust.
TrustAnswer trust_buttons(const config::Text& text) {
    TrustAnswer answer = TrustAnswer::None;
    if (ImGui::Button(text.trust.c_str())) answer = TrustAnswer::Trust;
    ImGui::SameLine();
    if (ImGui::Button(text.cancel.c_str())) answer = TrustAnswer::Refuse;
    return answer;
}

TrustAnswer trust_dialog_body(const config::Text& text, const Fonts& fonts, const std::string& body, float column) {
    {
        FontScope heading(fonts.ui(20));
        // The wrap position is relative to the cursor, so text breaks at the modal's column.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column);
        ImGui::TextUnformatted(text.host_key_title.c_str());
        ImGui::PopTextWrapPos();
    }
    add_space(4);
    {
        FontScope mono(fonts.mono(14));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column);
        ImGui::TextUnformatted(body.c_str());
        ImGui::PopTextWrapPos();
    }
    add_space(8);
    return trust_buttons(text);
}

}  // namespace

bool trust_modal(ShellController& controller, const Fonts& fonts, const term::FrameInput& input) {
    // With no question pending nothing is drawn and false is returned.
    if (!controller.pending_question) return false;
    const config::Text& text = controller.settings.text;
    // A question during a login from the form is about the server just typed.
    const std::string server =
        connecting_server(controller, std::holds_alternative<state::Connecting>(controller.state));
    const std::string body = config::fill_template(
        text.host_key_body, {{"server", server}, {"fingerprint", controller.pending_question->fingerprint}});
    const float column = begin_modal(ModalPlace{layer::trust, layer::trust_backdrop, trust_column_width, window_area()},
                                     controller.wake);
    TrustAnswer answer = trust_dialog_body(text, fonts, body, column);
    const ModalShown shown = end_modal();
    // A close request counts as Refuse, but only when neither button was pressed.
    if (answer == TrustAnswer::None && modal_close_request(input, shown)) answer = TrustAnswer::Refuse;
    // Still unanswered: the question stays pending and is drawn again next frame.
    if (answer == TrustAnswer::None) return true;
    controller.answer_trust_question(answer == TrustAnswer::Trust);
    return true;
}

// Only the pointer, interaction, touch and shift state are copied; every other field stays as a
// default-built FrameInput has it.
term::FrameInput below_question(const term::FrameInput& input) {
    term::FrameInput seen;
    seen.pointer = input.pointer;
    seen.interaction = input.interaction;
    seen.touch_active = input.touch_active;
    seen.shift_held = input.shift_held;
    return seen;
}

}  // namespace quill::shell
