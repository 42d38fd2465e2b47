#pragma once
// The context menu's state between frames, and where a floating area is anchored.

#include <cstdint>

#include "shell/app/menu_entries.hpp"
#include "term/input/frame_input.hpp"

namespace quill::shell {

enum class Align : std::uint8_t { Min, Center, Max };  // left/top, centre, right/bottom

// Which corner of a floating area is put at its position.
struct Anchor {
    Align horizontal = Align::Min;
    Align vertical = Align::Min;
    bool operator==(const Anchor&) const = default;
};

inline constexpr Anchor left_top{Align::Min, Align::Min};
inline constexpr Anchor left_bottom{Align::Min, Align::Max};

struct MenuState {
    enum class Phase : std::uint8_t { Open = 0, OpenedThisFrame = 1, Closed = 2 };
    term::Point position;
    Anchor anchor = left_top;
    Phase phase = Phase::Closed;

    bool closed() const { return phase == Phase::Closed; }
};

}  // namespace quill::shell
