#pragma once
// Painter: what the terminal view needs of a drawing surface. The toolkit's implementation draws
// into its draw lists; tests record the calls.

#include "term/view/rgba.hpp"

namespace quill::term {

class Painter {
public:
  virtual ~Painter() = default;
    // A filled rectangle from (x0, y0) to (x1, y1), no rounding and no stroke.
  virtual void fill_rect(float x0, float y0, float x1, float y1, Rgba colour) = 0;
    // One character with the top-left corner of its line box at (x, y), not clipped to a cell.
    // A character that no face of the font has shows the replacement character U+FFFD.
  virtual void glyph(float x, float y, char32_t ch, Rgba colour) = 0;
    // A combining mark over the character drawn at (x, y); nothing when no face has it.
  virtual void mark(float x, float y, char32_t ch, Rgba colour) = 0;
    // A filled rectangle whose colour is premultiplied by its alpha: each channel becomes
    // colour + (1 - alpha) x the colour beneath.
  virtual void fill_rect_premultiplied(float x0, float y0, float x1, float y1, Rgba colour) = 0;
};

}  // namespace quill::term
