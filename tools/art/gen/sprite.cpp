// Reading palettes and pixel maps, and turning them into shaded, outlined images.
#include "sprite.h"

#include <fstream>
#include <sstream>

namespace art {

// Blank lines are kept, so index + 1 is the line number used in error messages. Trimming the ends
// makes files with Windows line endings work and keeps map rows at their exact width.
std::vector<std::string> read_lines(const std::string &path) {
    std::ifstream in(path);
    if (!in) throw SourceError("cannot read " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

bool reserved_in_16bit(Rgb c) {
    // Packs the colour as 5, 6 and 5 bits, dropping the low ones. Near misses are caught too:
    // (248, 3, 250) becomes 0xF81F just as (255, 0, 255) does.
    int v = ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
    return v == 0xF81F || v == 0xFFE0;
}

namespace {

std::string where(const std::string &path, std::size_t line) {
    return path + ":" + std::to_string(line + 1) + ": ";
}

// Palette colours are tested while being read, so the message can point to the line; found later
// in a rendered image, the source would be unknown.
Rgb checked(const std::string &text, const std::string &at) {
    Rgb c;
    try {
        c = parse_colour(text);
    } catch (const std::exception &e) {
        throw SourceError(at + e.what());
    }
    if (reserved_in_16bit(c)) throw SourceError(at + "colour " + text + " is reserved (mask or font grid)");
    return c;
}

}  // namespace

// A palette line opens an entry and the lines after it fill that entry until the next one. A base
// must stand above the palette that extends it.
std::map<std::string, Palette> read_palettes(const std::string &path) {
    std::map<std::string, Palette> out;
    Palette *cur = nullptr;
    auto lines = read_lines(path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto w = words(lines[i]);
        // Since a first word starting with # marks a comment, # cannot serve as a map character.
        if (w.empty() || w[0][0] == '#') continue;
        const std::string at = where(path, i);
        if (w[0] == "palette") {
            if (w.size() != 2 && !(w.size() == 4 && w[2] == ":")) throw SourceError(at + "want: palette NAME [: BASE]");
            Palette p;
            if (w.size() == 4) {
                auto base = out.find(w[3]);
                if (base == out.end()) throw SourceError(at + "unknown base palette " + w[3]);
                // The base is copied as it stands, so entries changed here do not alter it.
                p = base->second;
            }
            p.name = w[1];
            // The pointer stays valid while more palettes are added, because std::map does not
            // move its elements.
            cur = &(out[w[1]] = p);
            continue;
        }
        if (!cur) throw SourceError(at + "entry outside a palette");
        if (w[0] == "outline") {
            if (w.size() != 2) throw SourceError(at + "want: outline #rrggbb");
            cur->outline = checked(w[1], at);
            continue;
        }
        if (w[0].size() != 1 || w.size() < 2) throw SourceError(at + "want: CHAR KIND COLOURS...");
        const char ch = w[0][0];
        if (ch == '.') throw SourceError(at + "'.' is always transparent");
        Ink ink;
        const std::string &kind = w[1];
        if (kind == "ramp") {
            if (w.size() < 5) throw SourceError(at + "want: CHAR ramp #light #base #dark [shadow N] [lit N]");
            ink.kind = Ink::Ramp;
            ink.light = checked(w[2], at);
            ink.base = checked(w[3], at);
            ink.dark = checked(w[4], at);
            // Options are pairs in either order: in "shadow 2 lit 0" k stops at 5 and 7, and a
            // name without a number is refused.
            for (std::size_t k = 5; k < w.size(); k += 2) {
                if (k + 1 >= w.size()) throw SourceError(at + "option without value");
                int n = std::stoi(w[k + 1]);
                if (w[k] == "shadow") ink.shadow = n;
                else if (w[k] == "lit") ink.lit = n;
                else throw SourceError(at + "unknown option " + w[k]);
            }
        } else if (kind == "flat" || kind == "solid") {
            if (w.size() != 3) throw SourceError(at + "want: CHAR " + kind + " #rrggbb");
            ink.kind = kind == "flat" ? Ink::Flat : Ink::Solid;
            ink.base = checked(w[2], at);
        } else if (kind == "like") {
            if (w.size() != 4 || w[2].size() != 1) throw SourceError(at + "want: CHAR like RAMPCHAR light|base|dark");
            auto of = cur->inks.find(w[2][0]);
            if (of == cur->inks.end() || of->second.kind != Ink::Ramp) throw SourceError(at + "'like' needs a ramp defined above");
            // The ramp's colours are copied at this point. When a palette redefines an inherited
            // ramp, its 'like' entries must be repeated after it to pick up the new colours.
            ink = of->second;
            ink.kind = Ink::Shade;
            ink.of = w[2][0];
            // -1 stands for an unknown word and is refused on the next line.
            ink.level = w[3] == "light" ? 0 : w[3] == "base" ? 1 : w[3] == "dark" ? 2 : -1;
            if (ink.level < 0) throw SourceError(at + "shade must be light, base or dark");
        } else {
            throw SourceError(at + "unknown kind " + kind + " (ramp, flat, solid, like)");
        }
        // A character defined again replaces the earlier ink, which is how an extending palette
        // overrides its base.
        cur->inks[ch] = ink;
    }
    return out;
}

// Header lines may come in any order as long as size precedes map. Reading ends with the last map
// row, so later lines are ignored.
PixelMap read_pixel_map(const std::string &path) {
    PixelMap m;
    auto slash = path.find_last_of('/');
    m.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    auto lines = read_lines(path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto w = words(lines[i]);
        if (w.empty() || w[0][0] == '#') continue;
        const std::string at = where(path, i);
        if (w[0] == "size" && w.size() == 3) {
            m.w = std::stoi(w[1]);
            m.h = std::stoi(w[2]);
        } else if (w[0] == "outline" && w.size() == 2) {
            m.outline = w[1] == "on";
        } else if (w[0] == "map") {
            if (m.w <= 0 || m.h <= 0) throw SourceError(at + "'size W H' must come before 'map'");
            for (int r = 0; r < m.h; ++r) {
                // Rows are taken directly from the lines below "map", without skipping blanks or
                // comments; a line starting with # counts as a row there.
                std::size_t li = i + 1 + std::size_t(r);
                if (li >= lines.size()) throw SourceError(at + "map has fewer than " + std::to_string(m.h) + " rows");
                std::string row = lines[li];
                if (int(row.size()) != m.w)
                    throw SourceError(where(path, li) + "row is " + std::to_string(row.size()) + " wide, want " + std::to_string(m.w));
                m.rows.push_back(row);
            }
            return m;
        } else {
            throw SourceError(at + "unknown line (size, outline, map)");
        }
    }
    throw SourceError(path + ": no map");
}

Image render(const PixelMap &map, const Palette &pal) {
    Image img(map.w, map.h);
    // Null means transparent or outside the map, so callers can probe neighbours beyond the border
    // without a check of their own.
    auto ink_at = [&](int x, int y) -> const Ink * {
        if (x < 0 || y < 0 || x >= map.w || y >= map.h) return nullptr;
        char ch = map.rows[std::size_t(y)][std::size_t(x)];
        if (ch == '.') return nullptr;
        auto it = pal.inks.find(ch);
        if (it == pal.inks.end())
            throw SourceError(map.name + ": character '" + std::string(1, ch) + "' not in palette " + pal.name);
        return &it->second;
    };
    // A Shade pixel counts as part of its ramp, so hand-placed shades do not cut the ramp into
    // pieces with rims of their own. The position must lie inside the map, as the row is read
    // before ink_at tests it.
    auto region = [&](int x, int y) -> char {
        char ch = map.rows[std::size_t(y)][std::size_t(x)];
        const Ink *ink = ink_at(x, y);
        return ink && ink->kind == Ink::Shade ? ink->of : ch;
    };
    // A neighbour bounds a ramp's region unless it belongs to it or is a flat detail painted on it.
    auto bounds = [&](int x, int y, char reg) {
        const Ink *ink = ink_at(x, y);
        if (!ink) return true;
        // A Flat detail leaves the ramp around it unshaded, whereas a Solid one falls through to
        // the comparison and gets rims along it.
        if (ink->kind == Ink::Flat) return false;
        return region(x, y) != reg;
    };
    // dir +1 looks right and down, -1 left and up. Depth 1 tests three neighbours; depth 2 tests
    // seven, as the sum limit leaves out the far corner (2, 2) and rounds the rim. Depth 0 finds
    // nothing, so the rim vanishes.
    auto near_edge = [&](int x, int y, char reg, int depth, int dir) {
        for (int i = 0; i <= depth; ++i)
            for (int j = 0; j <= depth; ++j)
                if ((i || j) && i + j <= depth + 1 && bounds(x + dir * i, y + dir * j, reg)) return true;
        return false;
    };
    for (int y = 0; y < map.h; ++y)
        for (int x = 0; x < map.w; ++x) {
            const Ink *ink = ink_at(x, y);
            if (!ink) continue;
            Rgb c = ink->base;
            if (ink->kind == Ink::Shade) {
                c = ink->level == 0 ? ink->light : ink->level == 1 ? ink->base : ink->dark;
            } else if (ink->kind == Ink::Ramp) {
                const char reg = region(x, y);
                bool dark = near_edge(x, y, reg, ink->shadow, +1);
                bool light = ink->lit > 0 && near_edge(x, y, reg, ink->lit, -1);
                // A pixel near both edges keeps the base colour. A wide stripe with both widths at
                // 1 gets a light left and a dark right column, while a stripe one pixel wide stays
                // plain.
                if (dark && !light) c = ink->dark;
                else if (light && !dark) c = ink->light;
            }
            img.set(x, y, c);
        }
    if (map.outline) {
        // Neighbours are tested on a copy, since outline pixels written to img become opaque and
        // would grow outlines in turn. The image keeps the map's size, so a shape touching the
        // border has no outline on that side.
        Image shape = img;
        for (int y = 0; y < map.h; ++y)
            for (int x = 0; x < map.w; ++x)
                if (!shape.opaque(x, y) && (shape.opaque(x - 1, y) || shape.opaque(x + 1, y) ||
                                            shape.opaque(x, y - 1) || shape.opaque(x, y + 1)))
                    img.set(x, y, pal.outline);
    }
    return img;
}

}  // namespace art
