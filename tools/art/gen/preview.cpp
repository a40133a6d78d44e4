/*
 * Enlarges each image by drawing its pixels as zoom x zoom squares, sets them left to right on one
 * RGB buffer filled with the back colour, and returns what write_png reports.
 */
#include "preview.h"

#include <algorithm>

#include "png.h"

namespace art {

bool write_zoomed_row(const std::string &path, const std::vector<Image> &images, int zoom, Rgb back) {
    int w = 4, h = 0;
    for (const Image &im : images) {
        // Each image takes two extra source pixels of width as a gap: 32 wide at zoom 4 gives 136,
        // of which 8 are the gap.
        w += (im.w + 2) * zoom;
        h = std::max(h, im.h * zoom);
    }
    h += 4;
    std::vector<std::uint8_t> rgb(std::size_t(w * h * 3));
    for (int i = 0; i < w * h; ++i) {
        rgb[std::size_t(i * 3)] = back.r;
        rgb[std::size_t(i * 3 + 1)] = back.g;
        rgb[std::size_t(i * 3 + 2)] = back.b;
    }
    int ox = 2;
    for (const Image &im : images) {
        for (int y = 0; y < im.h * zoom; ++y)
            for (int x = 0; x < im.w * zoom; ++x) {
                Rgb c = im.opaque(x / zoom, y / zoom) ? im.at(x / zoom, y / zoom)
                        : (((x / zoom) + (y / zoom)) & 1) ? mix(back, Rgb{255, 255, 255}, 0.25) : back;
                std::size_t o = std::size_t(((y + 2) * w + ox + x) * 3);
                rgb[o] = c.r;
                rgb[o + 1] = c.g;
                rgb[o + 2] = c.b;
            }
        ox += (im.w + 2) * zoom;
    }
    return write_png(path, w, h, rgb);
}

}  // namespace art
