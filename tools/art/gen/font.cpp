// The fonts: glyph maps enlarged with the Scale2x/Scale3x rules (which round off diagonal steps
// instead of making blocks), filled with a vertical gradient, outlined and shadowed, and laid out
// in the library's bitmap-font grid: a yellow sheet with one pink box per glyph, from ' ' to '~'.
#include "font.h"

#include <algorithm>

#include "sprite.h"

namespace art {
namespace {

using Mask = std::vector<std::vector<bool>>;  // [row][column]

// One character's map. The reader makes every row of ink equally long, which width() and at()
// count on when they look only at row 0.
struct Glyph {
    int ch = 0;
    Mask ink;
};

// Height and baseline are counted in rows of the small map, before enlarging. Once read, glyphs[k]
// holds the character with code 32 + k.
struct GlyphSet {
    int height = 0, baseline = 0;
    std::vector<Glyph> glyphs;
};

// Walks the lines once, skipping empty ones and '#' comments, and hands a glyph's rows to an inner
// loop that reads ahead of i. Any fault ends the run with a SourceError naming the file, mostly
// with the line counted from 1.
GlyphSet read_glyphs(const std::string &path) {
    GlyphSet set;
    auto lines = read_lines(path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto w = words(lines[i]);
        if (w.empty() || w[0][0] == '#') continue;
        const std::string at = path + ":" + std::to_string(i + 1) + ": ";
        if (w[0] == "height" && w.size() == 2) {
            set.height = std::stoi(w[1]);
        } else if (w[0] == "baseline" && w.size() == 2) {
            set.baseline = std::stoi(w[1]);
        } else if (w[0] == "glyph" && w.size() == 2) {
            // The height tells how many of the following lines belong to the glyph, so it has to
            // be known before the first one.
            if (set.height <= 0) throw SourceError(at + "'height' must come first");
            Glyph g;
            // A space would vanish when the line is split into words, so it is spelled out. Any
            // other longer name becomes -1 and fails the range check below.
            g.ch = w[1] == "space" ? ' ' : w[1].size() == 1 ? w[1][0] : -1;
            if (g.ch < 32 || g.ch > 126) throw SourceError(at + "glyph name must be one character or 'space'");
            // The first glyph must be code 32 and each later one follows its predecessor, so gaps
            // and duplicates are both refused here.
            int expect = set.glyphs.empty() ? 32 : set.glyphs.back().ch + 1;
            if (g.ch != expect) throw SourceError(at + "glyphs must come in order; expected code " + std::to_string(expect));
            std::size_t width = 0;
            for (int r = 0; r < set.height; ++r) {
                std::size_t li = i + 1 + std::size_t(r);
                if (li >= lines.size()) throw SourceError(at + "glyph has too few rows");
                const std::string &row = lines[li];
                // The first row sets the width for this glyph only; other glyphs may be wider or
                // narrower.
                if (r == 0) width = row.size();
                if (row.empty() || row.size() != width || row.find_first_not_of("#.") != std::string::npos)
                    throw SourceError(path + ":" + std::to_string(li + 1) + ": rows of '#' and '.', all of one width");
                std::vector<bool> bits;
                for (char c : row) bits.push_back(c == '#');
                g.ink.push_back(bits);
            }
            set.glyphs.push_back(g);
            // Jumps over the rows just read; the loop's own ++i then leaves the last of them.
            // Without this, rows starting with '#' would pass for comments and the others for
            // unknown lines.
            i += std::size_t(set.height);
        } else {
            throw SourceError(at + "unknown line (height, baseline, glyph)");
        }
    }
    // Together with the order check, a count of 95 proves that the codes run from 32 to 126
    // without a hole.
    if (set.glyphs.size() != 95) throw SourceError(path + ": want the 95 glyphs from ' ' to '~'");
    return set;
}

// Outside the mask everything reads as empty, so the scalers can look at neighbours of border
// pixels. The test of y comes before m[0] is touched, which keeps an empty mask valid.
bool at(const Mask &m, int x, int y) {
    return y >= 0 && y < int(m.size()) && x >= 0 && x < int(m[0].size()) && m[std::size_t(y)][std::size_t(x)];
}

Mask blank(int w, int h) { return Mask(std::size_t(h), std::vector<bool>(std::size_t(w), false)); }

int width(const Mask &m) { return m.empty() ? 0 : int(m[0].size()); }

// Each pixel P becomes four. A quarter takes the value of the two neighbours it touches if those
// agree and each differs from the neighbour opposite the other; otherwise it stays P. With P
// empty, A (above) and C (left) inked, B and D empty, only the top left quarter is filled, which
// bevels the step.
Mask scale2x(const Mask &m) {
    const int w = width(m), h = int(m.size());
    Mask out = blank(w * 2, h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool P = at(m, x, y), A = at(m, x, y - 1), B = at(m, x + 1, y), C = at(m, x - 1, y), D = at(m, x, y + 1);
            out[std::size_t(2 * y)][std::size_t(2 * x)] = (C == A && C != D && A != B) ? A : P;
            out[std::size_t(2 * y)][std::size_t(2 * x + 1)] = (A == B && A != C && B != D) ? B : P;
            out[std::size_t(2 * y + 1)][std::size_t(2 * x)] = (D == C && D != B && C != A) ? C : P;
            out[std::size_t(2 * y + 1)][std::size_t(2 * x + 1)] = (B == D && B != A && D != C) ? D : P;
        }
    return out;
}

Mask scale3x(const Mask &m) {
    const int w = width(m), h = int(m.size());
    Mask out = blank(w * 3, h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool A = at(m, x - 1, y - 1), B = at(m, x, y - 1), C = at(m, x + 1, y - 1);
            bool D = at(m, x - 1, y), E = at(m, x, y), F = at(m, x + 1, y);
            bool G = at(m, x - 1, y + 1), H = at(m, x, y + 1), I = at(m, x + 1, y + 1);
            bool e[9];
            // Each flag says that a corner lies on a diagonal: the two sides meeting there agree
            // and both differ from the sides across. db is top left, bf top right, dh bottom left,
            // hf bottom right.
            bool db = D == B && B != F && D != H, bf = B == F && B != D && F != H;
            bool dh = D == H && D != B && H != F, hf = H == F && D != H && B != F;
            e[0] = db ? D : E;
            // A middle cell changes only if a corner beside it is on a diagonal and the pixel
            // beyond its other end differs from E. With E, F and H empty and D, B and C inked,
            // e[0] and e[1] both fill, giving a flatter slope.
            e[1] = (db && E != C) || (bf && E != A) ? B : E;
            e[2] = bf ? F : E;
            e[3] = (db && E != G) || (dh && E != A) ? D : E;
            e[4] = E;
            e[5] = (bf && E != I) || (hf && E != C) ? F : E;
            e[6] = dh ? D : E;
            e[7] = (dh && E != I) || (hf && E != G) ? H : E;
            e[8] = hf ? F : E;
            for (int k = 0; k < 9; ++k) out[std::size_t(3 * y + k / 3)][std::size_t(3 * x + k % 3)] = e[k];
        }
    return out;
}

// Thickens every stroke by one pixel to the right: the big font's bold weight.
Mask embolden(const Mask &m) {
    const int w = width(m), h = int(m.size());
    // One column wider, so that ink in the last column has room to spread: "#.#" becomes "####".
    Mask out = blank(w + 1, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x <= w; ++x) out[std::size_t(y)][std::size_t(x)] = at(m, x, y) || at(m, x - 1, y);
    return out;
}

// All that differs between the two fonts. A scale of 3 selects scale3x and any other value
// scale2x, so a new size needs a new scaler too.
struct Style {
    int scale;
    bool bold;
    int outline;               // pixels of dark outline around the strokes
    Rgb dark;                  // outline and shadow
    std::vector<Rgb> bands;    // fill from the top of the capitals down to the baseline
    Rgb shine;                 // the top edge of every stroke
};

Style style_of(FontStyle s) {
    if (s == FontStyle::Big)
        return {3, true, 2, Rgb{52, 22, 28},
                {Rgb{255, 246, 168}, Rgb{255, 226, 72}, Rgb{255, 196, 44}, Rgb{252, 160, 36}, Rgb{240, 118, 28}, Rgb{222, 88, 24}},
                Rgb{255, 255, 236}};
    return {2, false, 1, Rgb{36, 24, 52},
            {Rgb{255, 255, 255}, Rgb{246, 250, 255}, Rgb{230, 238, 252}, Rgb{212, 224, 246}},
            Rgb{255, 255, 255}};
}

// One glyph drawn into its box: fill, outline, then a one-pixel shadow to the bottom right.
Image draw_glyph(const Mask &ink, const Style &st, int cap_height) {
    // The outline needs o pixels on each side and the shadow one more at the right and bottom. A
    // big glyph 5 columns wide grows to 15, then 16 when bold, and its box is 16 + 4 + 1 = 21
    // wide.
    const int o = st.outline, w = width(ink) + 2 * o + 1, h = int(ink.size()) + 2 * o + 1;
    Image img(w, h);
    auto filled = [&](int x, int y) { return at(ink, x - o, y - o); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!filled(x, y)) continue;
            int row = y - o;
            // Spreads the bands evenly over cap_height rows. With 6 bands and a cap_height of 21,
            // row 10 gives 60 / 21 = band 2; rows from the baseline down would run past the end
            // and are held at band 5.
            std::size_t band = std::size_t(std::clamp(row * int(st.bands.size()) / cap_height, 0, int(st.bands.size()) - 1));
            img.set(x, y, filled(x, y - 1) ? st.bands[band] : st.shine);
        }
    // Outline: grow the strokes by o pixels (the first ring rounded, the others square).
    Image grown = img;
    for (int ring = 0; ring < o; ++ring) {
        // Neighbours are read from a copy, since pixels set in this ring would otherwise count as
        // strokes and smear the outline across the box.
        Image before = grown;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (before.opaque(x, y)) continue;
                bool edge = before.opaque(x - 1, y) || before.opaque(x + 1, y) || before.opaque(x, y - 1) || before.opaque(x, y + 1);
                bool corner = before.opaque(x - 1, y - 1) || before.opaque(x + 1, y - 1) || before.opaque(x - 1, y + 1) || before.opaque(x + 1, y + 1);
                if (edge || (ring > 0 && corner)) grown.set(x, y, st.dark);
            }
    }
    // Shadow: the outlined shape shifted one pixel down and right, behind it.
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x)
            if (!grown.opaque(x, y) && grown.opaque(x - 1, y - 1)) grown.set(x, y, st.dark);
    // The shadow loops ran from the bottom right, so each pixel looked at an upper left neighbour
    // not yet shadowed; the other direction would drag the shadow on to the edge.
    return grown;
}

}  // namespace

Image build_font(const std::string &glyphs_path, FontStyle which) {
    const GlyphSet set = read_glyphs(glyphs_path);
    const Style st = style_of(which);
    std::vector<Image> boxes;
    for (const Glyph &g : set.glyphs) {
        Mask m = st.scale == 3 ? scale3x(g.ink) : scale2x(g.ink);
        if (st.bold) m = embolden(m);
        // The baseline is scaled like the mask, so the gradient ends on the same row of the letter
        // at either size.
        boxes.push_back(draw_glyph(m, st, set.baseline * st.scale));
    }
    // The grid: 16 glyphs a row, each box framed by one line of yellow on every side.
    constexpr int kPerRow = 16;
    // All maps share one height, so the first box speaks for all; only widths vary.
    const int box_h = boxes[0].h;
    // Rounded up: 95 glyphs give 110 / 16 = 6 rows, the last holding 15.
    const int rows = (int(boxes.size()) + kPerRow - 1) / kPerRow;
    int sheet_w = 0;
    for (int r = 0; r < rows; ++r) {
        int x = 1;
        for (int k = r * kPerRow; k < std::min(int(boxes.size()), (r + 1) * kPerRow); ++k) x += boxes[std::size_t(k)].w + 1;
        sheet_w = std::max(sheet_w, x);
    }
    Image sheet(sheet_w, rows * (box_h + 1) + 1);
    // Yellow goes everywhere first; what the boxes leave uncovered becomes the frame lines and the
    // unused space at the end of shorter rows.
    for (int y = 0; y < sheet.h; ++y)
        for (int x = 0; x < sheet.w; ++x) sheet.set(x, y, kYellow);
    for (int r = 0; r < rows; ++r) {
        int x = 1, y = 1 + r * (box_h + 1);
        for (int k = r * kPerRow; k < std::min(int(boxes.size()), (r + 1) * kPerRow); ++k) {
            const Image &b = boxes[std::size_t(k)];
            for (int by = 0; by < b.h; ++by)
                for (int bx = 0; bx < b.w; ++bx) {
                    Rgb c = b.opaque(bx, by) ? b.at(bx, by) : kPink;
                    // Only drawn pixels are tested, because the pink put in for transparent ones
                    // is meant to be there.
                    if (b.opaque(bx, by) && reserved_in_16bit(c)) throw SourceError("font colour is reserved");
                    sheet.set(x + bx, y + by, c);
                }
            x += b.w + 1;
        }
    }
    return sheet;
}

}  // namespace art
