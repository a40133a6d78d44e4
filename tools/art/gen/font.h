// The two bitmap fonts, drawn from one set of glyph maps.
#pragma once
#include <string>

#include "image.h"

namespace art {

enum class FontStyle { Big, Normal };

// Builds the font as the library's grid: glyphs 32 to 126 in boxes of pink, separated by yellow.
Image build_font(const std::string &glyphs_path, FontStyle style);

}  // namespace art
