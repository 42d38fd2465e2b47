#pragma once
// The window's modal questions (the trust question, the logout and PIN dialogs) share one shape:
// a backdrop over the whole window that dims what lies below and takes the pointer from it, and
// the question's column, centred in its room and never wider or taller than the window less its
// margins (a column taller than that scrolls).

#include <functional>
#include <optional>

#include "shell/ui/floating.hpp"
#include "term/input/frame_input.hpp"

namespace quill::shell {

// Space kept free between a modal and the window's edges.
inline constexpr float modal_margin = 8.0f;

// Where and how wide a modal is wanted.
struct ModalPlace {
    const char* id;           // the modal's window
    const char* backdrop_id;  // its backdrop's window
    float column_width;       // the width its content asks for
    Area room;                // where it is centred
};

// What a frame of a modal showed.
struct ModalShown {
    Area area;               // the modal's rectangle
    bool appearing = false;  // its first frame, before the toolkit has sized it
};

// The width a column that asks for `wanted` gets in a window `window_width` wide.
float modal_column_width(float wanted, float window_width);

// Draws the backdrop and begins the modal's window; returns the column's width. Every
// begin_modal is followed by end_modal.
float begin_modal(const ModalPlace& place, const std::function<void()>& wake);
ModalShown end_modal();

// Whether the user asked the modal to close this frame: Escape, or a press outside it (and
// outside `exempt`, an area above its backdrop that keeps its own presses).
bool modal_close_request(const term::FrameInput& input, const ModalShown& shown,
                         const std::optional<Area>& exempt = std::nullopt);

}  // namespace quill::shell
