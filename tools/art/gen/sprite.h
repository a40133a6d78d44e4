// Pixel maps with named palettes: the text sources of the sprites, clouds and icons.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "image.h"

namespace art {

// What one character of a pixel map stands for.
struct Ink {
    enum Kind { Ramp, Flat, Solid, Shade } kind = Flat;
    Rgb light, base, dark;  // a Ramp's three shades; Flat and Solid use base
    int shadow = 1;         // Ramp: width of the shaded rim at the bottom right
    int lit = 1;            // Ramp: width of the lit rim at the top left
    char of = 0;            // Shade: the Ramp whose region it belongs to
    int level = 1;          // Shade: 0 light, 1 base, 2 dark
};

struct Palette {
    std::string name;
    Rgb outline{40, 24, 48};
    std::map<char, Ink> inks;
};

// Reads every palette of a palettes file; a palette may extend another ("palette b : a").
std::map<std::string, Palette> read_palettes(const std::string &path);

struct PixelMap {
    std::string name;
    int w = 0, h = 0;
    bool outline = true;
    std::vector<std::string> rows;
};

PixelMap read_pixel_map(const std::string &path);

// Colours a map with a palette: ramps are shaded as if lit from the top left, and a one-pixel
// outline in the palette's outline colour is added around the opaque shape.
Image render(const PixelMap &map, const Palette &pal);

// True when the colour turns into the mask colour (pink) or the font grid colour (yellow) once the
// library converts it to 16 bits per pixel.
bool reserved_in_16bit(Rgb c);

// Reads a text file as lines, without trailing spaces or carriage returns.
std::vector<std::string> read_lines(const std::string &path);
// Splits a line at spaces and tabs.
std::vector<std::string> words(const std::string &line);

}  // namespace art
