#pragma once
// Looking at what a headless toolkit frame drew, and typing into it: the glyphs of a window's
// draw lists read back as text with their positions and colours (so a test can find a label,
// check its colour and click it), and the frame's keys and typed text handed to the toolkit as
// the window's event handling would.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/frame_inputs.hpp"
#include "term/input/frame_input.hpp"
#include "text/utf8.hpp"

namespace quill::test {

struct DrawnGlyph {
    char32_t c = 0;
    ImVec2 pos;  // top-left of the glyph's quad
    ImU32 colour = 0;
};

// The glyphs drawn in the last rendered frame into the window named `name` and every window
// inside it, in drawing order. Spaces draw nothing and so do not appear. Without a window the
// faces built after the context's own atlas sit in atlases that name themselves as texture
// (shell/fonts.cpp); texture 0 is the context's atlas.
inline std::vector<DrawnGlyph> drawn_glyphs(const char* name) {
    std::vector<DrawnGlyph> out;
    ImGuiContext& g = *GImGui;
    ImGuiWindow* root = ImGui::FindWindowByName(name);
    if (root == nullptr) return out;
    std::map<const ImFontAtlas*, std::map<std::pair<float, float>, char32_t>> by_atlas;
    auto glyphs_of = [&](const ImFontAtlas* atlas) -> const std::map<std::pair<float, float>, char32_t>& {
        auto [it, added] = by_atlas.try_emplace(atlas);
        if (added) {
            for (ImFont* font : atlas->Fonts) {
                for (const ImFontGlyph& glyph : font->Glyphs) {
                    if (glyph.Visible) it->second.emplace(std::make_pair(glyph.U0, glyph.V0), glyph.Codepoint);
                }
            }
        }
        return it->second;
    };
    for (ImGuiWindow* w : g.Windows) {
        if (!w->WasActive || w->DrawList == nullptr) continue;
        bool inside = false;
        for (ImGuiWindow* p = w; p != nullptr; p = p->ParentWindow) inside = inside || p == root;
        if (!inside) continue;
        const ImDrawList& list = *w->DrawList;
        const ImVector<ImDrawVert>& v = list.VtxBuffer;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
            const ImFontAtlas* atlas =
                cmd.TextureId != nullptr ? static_cast<const ImFontAtlas*>(cmd.TextureId) : g.IO.Fonts;
            const auto& by_uv = glyphs_of(atlas);
            // The vertices the command's indices reach, in order.
            unsigned first = ~0u, last = 0;
            for (unsigned e = 0; e < cmd.ElemCount; ++e) {
                const unsigned index = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + e)];
                first = std::min(first, index);
                last = std::max(last, index);
            }
            for (int i = static_cast<int>(first); i + 3 <= static_cast<int>(last); ++i) {
                auto it = by_uv.find({v[i].uv.x, v[i].uv.y});
                if (it == by_uv.end()) continue;
                // A glyph quad: corners top-left, top-right, bottom-right, bottom-left.
                if (v[i + 1].pos.y != v[i].pos.y || v[i + 3].pos.x != v[i].pos.x) continue;
                out.push_back({it->second, v[i].pos, v[i].col});
                i += 3;
            }
        }
    }
    return out;
}

inline std::string utf8_of(char32_t c) {
    std::string s;
    text::append_utf8(s, c);
    return s;
}

inline std::string without_spaces(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != ' ' && c != '\n') out += c;
    }
    return out;
}

// Everything drawn into the window as one text without spaces.
inline std::string drawn_text(const char* name) {
    std::string s;
    for (const auto& g : drawn_glyphs(name)) s += utf8_of(g.c);
    return s;
}

inline bool shows(const char* name, const std::string& text) {
    return drawn_text(name).find(without_spaces(text)) != std::string::npos;
}

// Where `text` (spaces ignored) was drawn: its first glyph's top-left corner and colour.
inline std::optional<DrawnGlyph> find_drawn(const char* name, const std::string& text) {
    const auto glyphs = drawn_glyphs(name);
    std::string all;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        starts.push_back(all.size());
        all += utf8_of(glyphs[i].c);
    }
    const auto at = all.find(without_spaces(text));
    if (at == std::string::npos) return std::nullopt;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (starts[i] == at) return glyphs[i];
    }
    return std::nullopt;
}

// Hands the frame's key presses and typed text to the toolkit, as the window's event handling
// does; keys are down for the frame they are pressed in only.
class KeyFeeder {
public:
    KeyFeeder() {
        ImGuiIO& io = ImGui::GetIO();
        const std::pair<ImGuiKey, term::Key> keys[] = {
            {ImGuiKey_Tab, term::Key::Tab},
            {ImGuiKey_LeftArrow, term::Key::Left},
            {ImGuiKey_RightArrow, term::Key::Right},
            {ImGuiKey_UpArrow, term::Key::Up},
            {ImGuiKey_DownArrow, term::Key::Down},
            {ImGuiKey_Home, term::Key::Home},
            {ImGuiKey_End, term::Key::End},
            {ImGuiKey_Delete, term::Key::Delete},
            {ImGuiKey_Backspace, term::Key::Backspace},
            {ImGuiKey_Enter, term::Key::Enter},
            {ImGuiKey_Escape, term::Key::Escape},
            {ImGuiKey_A, term::Key::A},
            {ImGuiKey_C, term::Key::C},
            {ImGuiKey_V, term::Key::V},
            {ImGuiKey_X, term::Key::X},
            {ImGuiKey_Z, term::Key::Z},
        };
        for (const auto& [imgui_key, key] : keys) {
            io.KeyMap[imgui_key] = static_cast<int>(key);
        }
    }

    void feed(const term::FrameInput& input) {
        ImGuiIO& io = ImGui::GetIO();
        for (bool& down : io.KeysDown) down = false;
        io.KeyCtrl = io.KeyShift = false;
        for (const auto& e : input.events) {
            if (const auto* p = std::get_if<term::InputEvent::KeyPress>(&e.value)) {
                io.KeysDown[static_cast<int>(p->key)] = true;
                io.KeyCtrl = io.KeyCtrl || p->ctrl;
                io.KeyShift = io.KeyShift || p->shift;
            } else if (const auto* t = std::get_if<term::InputEvent::Text>(&e.value)) {
                io.AddInputCharactersUTF8(t->text.c_str());
            }
        }
    }
};

}  // namespace quill::test
