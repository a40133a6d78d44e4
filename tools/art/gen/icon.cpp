/*
 * Turns one small square pixel map into icon files at several sizes. write_icons checks that the
 * map fits each size, enlarges it by a whole factor and passes the result to the PNG writer, then
 * does the same once more at 32 pixels for the XPM. Transparency travels as the image's own flag
 * and becomes alpha 0 in the PNG and a space in the XPM. Failures to open or finish a file surface
 * as SourceError.
 */
#include "icon.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "png.h"

namespace art {
namespace {

// The image enlarged by a whole factor, every pixel a block of factor x factor.
Image enlarge(const Image &img, int factor) {
    // A new image starts fully transparent, so only opaque pixels need copying.
    Image out(img.w * factor, img.h * factor);
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x)
            if (img.opaque(x / factor, y / factor)) out.set(x, y, img.at(x / factor, y / factor));
    return out;
}

void write_rgba_png(const Image &img, const std::string &path) {
    std::vector<std::uint8_t> px;
    px.reserve(std::size_t(img.w * img.h * 4));
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const bool on = img.opaque(x, y);
            const Rgb c = on ? img.at(x, y) : Rgb{};
            px.insert(px.end(), {c.r, c.g, c.b, std::uint8_t(on ? 255 : 0)});
        }
    if (!write_png(path, img.w, img.h, px, 4)) throw SourceError("cannot write " + path);
}

// XPM: a header line, one line per colour (one character each, ' ' for transparent), the rows.
void write_xpm(const Image &img, const std::string &path) {
    // None of these may be a space, a quote or a backslash: the first means transparent and the
    // others would break the C strings.
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#$%&*+-=";
    std::map<std::uint32_t, char> code;
    auto key = [](Rgb c) { return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b; };
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            if (img.opaque(x, y) && !code.count(key(img.at(x, y)))) {
                // sizeof counts the closing zero byte, so this refuses a colour once every
                // character is taken.
                if (code.size() + 1 >= sizeof kChars) throw SourceError("the icon has too many colours for " + path);
                const char ch = kChars[code.size()];
                code[key(img.at(x, y))] = ch;
            }
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) throw SourceError("cannot write " + path);
    std::fprintf(f, "/* XPM */\n/* Written by gen_art from tools/art/sprites/icon.txt. */\n");
    // The extra colour in the count is the transparent one, listed first.
    std::fprintf(f, "static const char *const zorkovider_xpm[] = {\n\"%d %d %zu 1\",\n", img.w, img.h, code.size() + 1);
    std::fprintf(f, "\"  c None\",\n");
    for (const auto &[rgb, ch] : code) std::fprintf(f, "\"%c c #%06X\",\n", ch, unsigned(rgb));
    for (int y = 0; y < img.h; ++y) {
        std::fputc('"', f);
        for (int x = 0; x < img.w; ++x) std::fputc(img.opaque(x, y) ? code[key(img.at(x, y))] : ' ', f);
        std::fprintf(f, "\"%s\n", y + 1 < img.h ? "," : "");
    }
    std::fprintf(f, "};\n");
    if (std::fclose(f) != 0) throw SourceError("cannot write " + path);
}

}  // namespace

void write_icons(const Image &icon, const std::string &dir) {
    for (int size : {16, 32, 48, 64, 128, 256}) {
        // A 16 x 16 map passes with factors 1, 2, 3, 4, 8 and 16. As 16 comes first and divides
        // each later size except through 48's factor 3, a map that passes it passes all, so a bad
        // map is refused before anything is written.
        if (size % icon.w || size % icon.h || size / icon.w != size / icon.h)
            throw SourceError("the icon's map must be square and divide " + std::to_string(size));
        write_rgba_png(enlarge(icon, size / icon.w), dir + "/zorkovider-" + std::to_string(size) + ".png");
    }
    write_xpm(enlarge(icon, 32 / icon.w), dir + "/zorkovider.xpm");
}

}  // namespace art
