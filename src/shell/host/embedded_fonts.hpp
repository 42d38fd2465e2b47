#pragma once
// The TrueType files embedded into the executable at build time (cmake/Fonts.cmake).

#include <cstddef>
#include <span>

namespace quill::shell::embedded {

std::span<const unsigned char> dejavu_sans_mono();
std::span<const unsigned char> dejavu_sans();
std::span<const unsigned char> noto_sans_mono();
std::span<const unsigned char> noto_sans_symbols2();

}  // namespace quill::shell::embedded
