// The program's icon: one small pixel map, enlarged pixel for pixel (so it stays crisp) into the
// PNG files of the desktop's icon theme and the XPM picture the game gives its window.
#pragma once
#include <string>

#include "image.h"

namespace art {

// Writes DIR/zorkovider-N.png for N = 16, 32, 48, 64, 128 and 256 (transparent where the
// image is), and DIR/zorkovider.xpm: the image at 32x32 as a C array of XPM lines named
// zorkovider_xpm, for the library's X11 window icon.
void write_icons(const Image &icon, const std::string &dir);

}  // namespace art
