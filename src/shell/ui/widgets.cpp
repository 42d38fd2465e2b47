#include "shell/ui/widgets.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "shell/host/window.hpp"
#include "shell/host/toolkit_internal.hpp"

namespace quill::shell {

void add_space(float height) {
    // A dummy adds the item gap after itself; taking it back leaves exactly one gap plus `height`.
    ImGui::Dummy(ImVec2(0.0f, height));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
}

void centre_next(float width) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float indent = std::max(0.0f, (avail - width) * 0.5f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
}

namespace {

// One line of at most `wrap` points, cut at the last space that fits (or mid-word when no
// space does); returns where the next line starts.
const char* wrap_line(const char* begin, const char* end, float wrap, const char** line_end) {
    ImFont* font = ImGui::GetFont();
    const char* cut = font->CalcWordWrapPositionA(1.0f, begin, end, wrap);
    if (cut == begin && begin < end) {
        // Not even one character fits: take one anyway, so the text always advances.
        cut = begin + toolkit::utf8_char_bytes(begin, end);
    }
    *line_end = cut;
    while (cut < end && *cut == ' ') ++cut;
    return cut;
}

}  // namespace

void centred_text(std::string_view text, const ImVec4& colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const float start_x = ImGui::GetCursorPosX();
    const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const char* p = text.data();
    const char* end = p + text.size();
    while (true) {
        const char* nl = std::find(p, end, '\n');
        const char* line = p;
        do {
            const char* line_end = nullptr;
            const char* next = wrap_line(line, nl, wrap, &line_end);
            const float w = ImGui::CalcTextSize(line, line_end).x;
            ImGui::SetCursorPosX(start_x);
            centre_next(w);
            ImGui::TextUnformatted(line, line_end);
            line = next;
        } while (line < nl);
        if (nl == end) break;
        p = nl + 1;
    }
    ImGui::PopStyleColor();
}

void spinner(WindowContext& window, float size) {
    centre_next(size);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float radius = size * 0.5f - 2.0f;
    const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
    // It turns in steps, a twelfth of a turn each, and is drawn only when it steps: each frame
    // costs the whole window's layout, which on a large screen of text is far more than the
    // spinner's own few pixels.
    constexpr int steps_per_turn = 12;
    constexpr double steps_per_second = 12.0;
    const double time = ImGui::GetTime();
    const double step = std::floor(time * steps_per_second);
    const float start = static_cast<float>(step / steps_per_turn * 2.0 * 3.14159265358979);
    constexpr int segments = 24;
    draw->PathClear();
    for (int i = 0; i <= segments; ++i) {
        const float a = start + static_cast<float>(i) / segments * 4.5f;
        draw->PathLineTo(ImVec2(centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius));
    }
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, std::max(1.5f, size / 10.0f));
    // The next step, rounded up so the frame finds the step taken.
    const double next = (step + 1.0) / steps_per_second - time;
    window.request_repaint_after(std::chrono::milliseconds(static_cast<long long>(std::ceil(next * 1000.0))));
}

float button_width(std::string_view label) {
    return ImGui::CalcTextSize(label.data(), label.data() + label.size(), true).x +
           ImGui::GetStyle().FramePadding.x * 2.0f;
}

}  // namespace quill::shell
