// Colour helpers and image pasting.
#include "image.h"

#include <cmath>

namespace art {

Rgb parse_colour(const std::string &text) {
    if (text.size() != 7 || text[0] != '#') throw SourceError("bad colour '" + text + "' (want #rrggbb)");
    unsigned long v = std::stoul(text.substr(1), nullptr, 16);
    return Rgb{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// The channels are widened to int, so q - p may be negative: 200 to 100 at t = 0.25 gives 175.
// Keep t within 0 to 1, or the result can wrap in its byte.
Rgb mix(Rgb a, Rgb b, double t) {
    auto m = [t](int p, int q) { return std::uint8_t(std::lround(p + (q - p) * t)); };
    return Rgb{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Parts that fall outside are dropped by set().
void Image::paste(const Image &src, int x, int y) {
    for (int sy = 0; sy < src.h; ++sy)
        for (int sx = 0; sx < src.w; ++sx)
            if (src.opaque(sx, sy)) set(x + sx, y + sy, src.at(sx, sy));
}

}  // namespace art
