// Images as the generator builds them: RGB pixels plus a flag for transparent ones.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace art {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb &, const Rgb &) = default;
};

// The library's mask colour: pixels of this colour are transparent when a sprite is drawn.
inline constexpr Rgb kPink{255, 0, 255};
// The colour between the glyphs of a bitmap font.
inline constexpr Rgb kYellow{255, 255, 0};

Rgb parse_colour(const std::string &text);  // "#rrggbb"
Rgb mix(Rgb a, Rgb b, double t);            // a at t = 0, b at t = 1

struct Image {
    int w = 0, h = 0;
    std::vector<Rgb> px;
    std::vector<std::uint8_t> solid;  // 0 = transparent

    Image() = default;
    Image(int width, int height) : w(width), h(height), px(std::size_t(width * height)), solid(px.size(), 0) {}

    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    bool opaque(int x, int y) const { return inside(x, y) && solid[std::size_t(y * w + x)]; }
    Rgb at(int x, int y) const { return px[std::size_t(y * w + x)]; }
    void set(int x, int y, Rgb c) {
        if (!inside(x, y)) return;
        px[std::size_t(y * w + x)] = c;
        solid[std::size_t(y * w + x)] = 1;
    }
    // Copies the opaque pixels of src with its top-left corner at (x, y).
    void paste(const Image &src, int x, int y);
};

// An error in one of the text sources, reported with its file and line.
struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace art
