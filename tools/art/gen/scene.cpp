// The background, painted from the few numbers and colours of scene.txt: a dithered sky,
// layers of rolling hills lit from the top left, a grass edge and earth with pebbles, and small
// pixel-map decorations (flowers, tufts) placed by hand.
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace art {
namespace {

constexpr int kW = 640, kH = 480;

// 4x4 ordered dither thresholds in 0..1.
double bayer(int x, int y) {
    static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The half step keeps thresholds between 0.03125 and 0.96875, so a fraction of 0 never passes
    // one and a fraction close to 1 passes them all.
    return (m[y & 3][x & 3] + 0.5) / 16.0;
}

// A small deterministic generator, so that every run paints the same earth.
struct Random {
    std::uint32_t s;
    std::uint32_t next() {
        s = s * 1664525u + 1013904223u;
        // The low bits of a generator modulo 2^32 repeat after short periods (the lowest just
        // alternates), so the bottom eight are dropped.
        return s >> 8;
    }
    // Both ends are included, and hi must not be below lo: hi = lo - 1 would make the divisor 0.
    int range(int lo, int hi) { return lo + int(next() % std::uint32_t(hi - lo + 1)); }
};

struct Stop {
    int y;
    Rgb c;
};

struct Wave {
    double amp, length, phase;
};

struct Hills {
    Rgb light, base, dark;
    double baseline = 400;
    std::vector<Wave> waves;
    double top(int x) const {
        // Each wave lifts the ridge by 0 to amp pixels, and up means a smaller y. With baseline
        // 400 and one wave of amp 40 the top stays between 360 and 400.
        double h = baseline;
        for (const Wave &w : waves)
            h -= w.amp * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * x / w.length + w.phase));
        return h;
    }
};

struct Decor {
    std::string map;
    int x, y;
};

struct Scene {
    // The values set here hold for keywords that scene.txt leaves out.
    std::uint32_t seed = 1;
    int shades = 6;
    std::vector<Stop> sky;
    std::vector<Hills> hills;
    int ground = 417;
    Rgb grass[4], earth[4], pebble[3];
    int grass_depth = 10, fringe = 3, pebbles = 0;
    std::string decor_palette;
    std::vector<Decor> decor;
};

// Keywords may come in any order. A repeated single value replaces the earlier one, while sky,
// hills and decor lines add up in file order. That order matters later: sky stops are searched as
// listed, from the top down, and hills are painted first to last.
Scene read_scene(const std::string &path) {
    Scene s;
    auto lines = read_lines(path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto w = words(lines[i]);
        if (w.empty() || w[0][0] == '#') continue;
        const std::string at = path + ":" + std::to_string(i + 1) + ": ";
        // The count includes the keyword itself, so need(3) asks for two values after it.
        auto need = [&](std::size_t n) {
            if (w.size() < n) throw SourceError(at + "too few values for " + w[0]);
        };
        try {
            if (w[0] == "seed") {
                need(2);
                s.seed = std::uint32_t(std::stoul(w[1]));
            } else if (w[0] == "sky_shades") {
                need(2);
                s.shades = std::stoi(w[1]);
            } else if (w[0] == "sky") {
                need(3);
                s.sky.push_back({std::stoi(w[1]), parse_colour(w[2])});
            } else if (w[0] == "hills") {
                need(5);
                Hills h{parse_colour(w[1]), parse_colour(w[2]), parse_colour(w[3]), std::stod(w[4]), {}};
                // Waves come in groups of four words, the word "wave" and three numbers; a group
                // cut short is refused before its numbers are read.
                for (std::size_t k = 5; k < w.size(); k += 4) {
                    if (w[k] != "wave" || k + 3 >= w.size()) throw SourceError(at + "want: wave AMPLITUDE LENGTH PHASE");
                    h.waves.push_back({std::stod(w[k + 1]), std::stod(w[k + 2]), std::stod(w[k + 3])});
                }
                s.hills.push_back(h);
            } else if (w[0] == "ground") {
                need(2);
                s.ground = std::stoi(w[1]);
            } else if (w[0] == "grass") {
                need(7);
                for (int k = 0; k < 4; ++k) s.grass[k] = parse_colour(w[std::size_t(1 + k)]);
                s.grass_depth = std::stoi(w[5]);
                s.fringe = std::stoi(w[6]);
            } else if (w[0] == "earth") {
                need(5);
                for (int k = 0; k < 4; ++k) s.earth[k] = parse_colour(w[std::size_t(1 + k)]);
            } else if (w[0] == "pebbles") {
                need(5);
                s.pebbles = std::stoi(w[1]);
                for (int k = 0; k < 3; ++k) s.pebble[k] = parse_colour(w[std::size_t(2 + k)]);
            } else if (w[0] == "decor_palette") {
                need(2);
                s.decor_palette = w[1];
            } else if (w[0] == "decor") {
                need(4);
                s.decor.push_back({w[1], std::stoi(w[2]), std::stoi(w[3])});
            } else {
                throw SourceError(at + "unknown keyword " + w[0]);
            }
        } catch (const SourceError &) {
            // Errors thrown above already name the file and line, so they pass unchanged; the
            // clause below adds the position to others, such as a failed std::stoi.
            throw;
        } catch (const std::exception &e) {
            throw SourceError(at + e.what());
        }
    }
    // Both sky lookups compute with the number of stops minus two, which would wrap round for an
    // unsigned size below 2.
    if (s.sky.size() < 2) throw SourceError(path + ": the sky needs at least two stops");
    return s;
}

Rgb sky_colour(const Scene &s, double level) {
    // level runs from 0 at the first stop to (stops - 1) * shades at the last.
    double t = level / s.shades;
    // With 6 shades, level 9 gives t = 1.5: segment 1, mixed half and half. At the last of three
    // stops t is 2, and the limit on k keeps segment 1 with a full mix instead of reading past the
    // end.
    std::size_t k = std::min(std::size_t(t), s.sky.size() - 2);
    return mix(s.sky[k].c, s.sky[k + 1].c, std::min(1.0, t - double(k)));
}

}  // namespace

// Layers are painted back to front, each over the one before: sky, hills, grass and earth,
// pebbles, decorations. Grass and pebbles draw from the same generator in turn, so an extra draw
// in the grass loop would move the pebbles.
Image render_scene(const std::string &path, const std::map<std::string, Palette> &palettes) {
    const Scene s = read_scene(path);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so dir is empty and
    // sprites/ is looked up relative to the working directory.
    const std::string dir = path.substr(0, path.find_last_of('/') + 1);
    Image img(kW, kH);
    Random rnd{s.seed};

    // Sky: bands of colour between the stops, dithered where one band turns into the next.
    for (int y = 0; y < s.ground; ++y) {
        // Find the segment holding y; k stops at the last pair of stops, so k + 1 stays valid.
        // Rows above the first stop or below the last are held to the end colours by the clamp.
        std::size_t k = 0;
        while (k + 2 < s.sky.size() && y >= s.sky[k + 1].y) ++k;
        double f = std::clamp(double(y - s.sky[k].y) / (s.sky[k + 1].y - s.sky[k].y), 0.0, 1.0);
        double level = (double(k) + f) * s.shades;
        for (int x = 0; x < kW; ++x) {
            // At level 2.3 the fraction 0.3 exceeds 5 of the 16 thresholds, so 5 pixels in each
            // 4x4 block take step 3 and the rest step 2.
            double lo = std::floor(level);
            double pick = (level - lo) > bayer(x, y) ? lo + 1 : lo;
            img.set(x, y, sky_colour(s, pick));
        }
    }

    // Hills, back to front: a lit rim on top, slopes facing the light brighter, the others darker.
    for (const Hills &h : s.hills) {
        for (int x = 0; x < kW; ++x) {
            // The slope is the change in y over four columns. Negative means the ridge climbs to
            // the right, so that side faces the light from the left.
            double top = h.top(x), slope = h.top(x + 2) - h.top(x - 2);
            for (int y = int(std::ceil(top)); y < s.ground; ++y) {
                double depth = y - top;
                Rgb c = h.base;
                // These two rows come first, so the rim stays lit on shaded slopes too. Beyond it
                // the band widens with steepness: a slope of -2 is lit while depth is below 7, a
                // slope of 2 is dark while depth is below 6.
                if (depth < 2) c = h.light;
                else if (slope < -0.8 && depth < 2 + (-slope) * 2.5) c = h.light;
                else if (slope > 0.8 && depth < 1 + slope * 2.5) c = h.dark;
                else if (slope < -0.3 && depth < 4 && bayer(x, y) < 0.5) c = h.light;
                else if (slope > 0.3 && depth < 4 && bayer(x, y) < 0.5) c = h.dark;
                img.set(x, y, c);
            }
        }
    }

    // Grass: a bright top row, a fringe of blades hanging into the earth, earth below.
    for (int x = 0; x < kW; ++x) {
        // On average one column in four may hang down by up to fringe; the others vary by one
        // pixel. Either branch makes one draw, so changing fringe leaves the pebbles where they
        // are.
        int blade = s.grass_depth + (rnd.range(0, 3) == 0 ? rnd.range(0, s.fringe) : rnd.range(0, 1));
        for (int y = s.ground; y < kH; ++y) {
            // With blade 10, d = 0 is the bright row, 1 and 2 are speckled, 3 to 7 plain, 8 and 9
            // darker, 10 the blade's tip and 11 its shadow on the earth.
            int d = y - s.ground;
            Rgb c;
            if (d == 0) c = s.grass[0];
            else if (d < 3) c = ((x + y) % 7 == 0) ? s.grass[0] : s.grass[1];
            else if (d < blade - 2) c = s.grass[1];
            else if (d < blade) c = s.grass[2];
            else if (d == blade) c = s.grass[3];
            else {
                // Earth in gently waving strata, darker with depth.
                double wave = 3 * std::sin(x / 37.0) + 2 * std::sin(x / 13.0 + 1.3);
                double e = (d + wave - s.grass_depth) / double(kH - s.ground - s.grass_depth);
                double band = e * 3.0;
                // The dither shifts band by less than 0.25 either way, so colours mix just near a
                // boundary: band 1.9 gives 1 or 2, band 1.5 gives 1 throughout.
                int k = std::clamp(int(band + (bayer(x, y) - 0.5) * 0.5), 0, 3);
                c = s.earth[k == 0 && d < blade + 2 ? 3 : k];
                if (d < blade + 2) c = s.earth[3];
            }
            img.set(x, y, c);
        }
    }
    // Pebbles: small rounded stones with a lit top-left and an outline of dark earth.
    for (int i = 0; i < s.pebbles; ++i) {
        // With ground 417 and grass_depth 10, cy lies in 435 to 476. The tallest stone with its
        // outline reaches three rows further, to 479, the last row.
        int cx = rnd.range(4, kW - 5), cy = rnd.range(s.ground + s.grass_depth + 8, kH - 4);
        int rx = rnd.range(2, 4), ry = rnd.range(1, 2);
        for (int y = -ry - 1; y <= ry + 1; ++y)
            for (int x = -rx - 1; x <= rx + 1; ++x) {
                // The added 0.5 rounds the small ellipses. With rx 3 and ry 1 the pixel (1, 1)
                // scores 0.77 and belongs to the stone; without it the score would be 1.11 and the
                // top row a single pixel.
                double in = double(x * x) / (rx * rx + 0.5) + double(y * y) / (ry * ry + 0.5);
                double out = double(x * x) / ((rx + 1) * (rx + 1) + 0.5) + double(y * y) / ((ry + 1) * (ry + 1) + 0.5);
                if (in <= 1) img.set(cx + x, cy + y, (x + y < -1) ? s.pebble[0] : (x + y > 1) ? s.pebble[2] : s.pebble[1]);
                else if (out <= 1) img.set(cx + x, cy + y, s.earth[3]);
            }
    }

    // Decorations: pixel maps from sprites/, coloured with the scene's palette.
    if (!s.decor.empty()) {
        // The palette is looked up just when there are decorations, so a scene without them need
        // not name one.
        auto pal = palettes.find(s.decor_palette);
        if (pal == palettes.end()) throw SourceError(path + ": unknown decor palette " + s.decor_palette);
        // Maps are kept by name, so a flower placed ten times is read and rendered once.
        std::map<std::string, Image> cache;
        for (const Decor &d : s.decor) {
            auto it = cache.find(d.map);
            if (it == cache.end())
                it = cache.emplace(d.map, render(read_pixel_map(dir + "sprites/" + d.map + ".txt"), pal->second)).first;
            img.paste(it->second, d.x, d.y);
        }
    }
    // Mixing can produce colours that scene.txt never names, so the finished pixels are tested and
    // not the inputs.
    for (int i = 0; i < kW * kH; ++i)
        if (reserved_in_16bit(img.px[std::size_t(i)])) throw SourceError(path + ": a scene colour is reserved");
    return img;
}

}  // namespace art
