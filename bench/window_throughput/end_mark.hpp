#pragma once
// What the feeding program writes after the file: the screen cleared and a bar of 40 reversed
// blanks at the top left; no flood draws such a bar on an otherwise empty screen.

namespace quill::bench {

inline constexpr const char end_mark[] =
    "\x1b[0m\x1b[?25l\x1b[2J\x1b[H\x1b[7m                                        \x1b[0m";

}  // namespace quill::bench
