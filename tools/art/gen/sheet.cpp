// The contact sheet and the screen mock-ups. Both load the files just written, in 16-bit colour
// as the game does, and draw them with the game's own calls (blit, draw_sprite, textprintf_ex with
// colour -1), so what they show is what a player will see.
#include "sheet.h"

#include <allegro.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "png.h"

namespace art {
namespace {

// Each name serves both as the file name without .bmp and as the key the drawing code uses; a
// picture must be listed here before it can be drawn.
const char *const kImages[] = {"zorko", "zorko_j", "zorko_g", "zorko_die", "wesko", "wesko_j", "wesko_g", "wesko_die",
                               "tupta", "tupta_d", "tlo", "tramp0", "tramp1", "chmur", "p_coin", "p_tupta",
                               "p_zorko", "p_time", "p_points", "p_jumpk", "p_multijumpk", "p_multik"};

// Every image and font, loaded from the data folder at 16 bits per pixel.
class Assets {
public:
    explicit Assets(const std::string &dir) {
        // The depth must be set before loading, since Allegro converts bitmaps to the current
        // depth as it loads them. It also applies to later create_bitmap and makecol calls, so
        // Assets has to be built before the drawing buffers.
        set_color_depth(16);
        for (const char *name : kImages) {
            std::string path = dir + "/" + name + ".bmp";
            BITMAP *b = load_bitmap(path.c_str(), nullptr);
            if (!b) throw std::runtime_error("cannot load " + path);
            images_[name] = b;
        }
        std::string f1 = dir + "/font1.pcx", f2 = dir + "/font2.pcx";
        big = load_font(f1.c_str(), nullptr, nullptr);
        normal = load_font(f2.c_str(), nullptr, nullptr);
        if (!big || !normal) throw std::runtime_error("cannot load the fonts");
    }
    ~Assets() {
        for (auto &[name, b] : images_) destroy_bitmap(b);
        destroy_font(big);
        destroy_font(normal);
    }
    // The object owns its bitmaps and fonts; a copy would destroy the same pointers a second time.
    Assets(const Assets &) = delete;
    Assets &operator=(const Assets &) = delete;

    // The bitmap stays owned by Assets and is valid as long as it lives. A name missing from
    // kImages throws std::out_of_range here, so no null bitmap reaches a draw call.
    BITMAP *operator[](const std::string &name) const { return images_.at(name); }
    FONT *big = nullptr, *normal = nullptr;

private:
    std::map<std::string, BITMAP *> images_;
};

// The first -1 keeps the colours of the font itself and the second leaves the background showing.
// Passing s through "%s" matters because the font samples contain a percent sign, which would
// otherwise be read as a format.
void text(BITMAP *dst, FONT *f, int x, int y, const char *s) { textprintf_ex(dst, f, x, y, -1, -1, "%s", s); }

void save_png(BITMAP *bmp, const std::string &path) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(bmp->w * bmp->h * 3));
    for (int y = 0; y < bmp->h; ++y)
        for (int x = 0; x < bmp->w; ++x) {
            // The 16-bit getters unpack the pixel, so bmp must have been created at that depth.
            // They widen the 5 or 6 bits of a channel to 0..255, which puts the colour loss of
            // 16-bit mode into the PNG.
            int c = getpixel(bmp, x, y);
            rgb.push_back(std::uint8_t(getr16(c)));
            rgb.push_back(std::uint8_t(getg16(c)));
            rgb.push_back(std::uint8_t(getb16(c)));
        }
    if (!write_png(path, bmp->w, bmp->h, rgb)) throw std::runtime_error("cannot write " + path);
}

// The main menu as it first appears: "1 Player" highlighted, and the title lines.
void draw_menu(BITMAP *buf, const Assets &a) {
    // The background covers the whole 640x480 buffer, so whatever an earlier screen left in it is
    // gone.
    blit(a["tlo"], buf, 0, 0, 0, 0, 640, 480);
    const char *items[] = {"1 Player", "2 Players", "Options", "Help", "Credits", "Exit"};
    // Rows run from y 130 to 380 in steps of 50; the big font marks the highlighted item.
    for (int i = 0; i < 6; ++i) text(buf, i == 0 ? a.big : a.normal, 200, 130 + 50 * i, items[i]);
    text(buf, a.normal, 225, 30, "Brantsoft");
    text(buf, a.big, 210, 70, "Zorko Vider");
    // Here font is Allegro's built-in font, which takes a real colour: the raw pixel value 1,
    // nearly black at 16 bits.
    textprintf_ex(buf, font, 390, 110, 1, -1, "v 0.8");
    textprintf_ex(buf, font, 495, 400, 1, -1, "brantsoft.example");
}

// The help screen with its coin formula.
void draw_help(BITMAP *buf, const Assets &a) {
    blit(a["tlo"], buf, 0, 0, 0, 0, 640, 480);
    text(buf, a.big, 200, 380, "Back");
    // The icons at x 150 form a legend, each with its text 32 pixels to the right.
    draw_sprite(buf, a["p_coin"], 150, 150);
    draw_sprite(buf, a["p_tupta"], 150, 200);
    draw_sprite(buf, a["p_zorko"], 150, 250);
    draw_sprite(buf, a["p_time"], 150, 300);
    text(buf, a.normal, 182, 150, "- coins = (");
    text(buf, a.normal, 182, 200, "- killed tuptaks");
    text(buf, a.normal, 182, 250, "- highest combo");
    text(buf, a.normal, 182, 300, "- elapsed time");
    // The rest of the formula fills the gaps in the first row, which then reads: coins = (tuptaks
    // - time) * combo. Positions are fixed, so a change in the normal font's letter widths calls
    // for moving these.
    draw_sprite(buf, a["p_tupta"], 370, 150);
    text(buf, a.normal, 402, 150, "-");
    draw_sprite(buf, a["p_time"], 420, 150);
    text(buf, a.normal, 452, 150, ")*");
    draw_sprite(buf, a["p_zorko"], 485, 150);
    text(buf, a.normal, 225, 30, "Brantsoft");
    text(buf, a.big, 210, 70, "Zorko Vider");
    textprintf_ex(buf, font, 390, 110, 1, -1, "v 0.8");
    textprintf_ex(buf, font, 495, 400, 1, -1, "brantsoft.example");
}

// A busy moment of a two-player match, drawn in the frame loop's order.
void draw_match(BITMAP *buf, const Assets &a) {
    clear_bitmap(buf);
    blit(a["tlo"], buf, 0, 0, 0, 0, 640, 480);
    draw_sprite(buf, a["chmur"], 38, 24);
    draw_sprite(buf, a["chmur"], 282, 71);
    draw_sprite(buf, a["chmur"], 521, 12);
    draw_sprite(buf, a["tramp0"], 0, 368);
    // 608 is 640 - 32, which mirrors the place of the left trampoline at 0.
    draw_sprite(buf, a["tramp1"], 608, 368);
    textprintf_ex(buf, a.normal, 10, 200, -1, -1, "Multikill: %i", 20);
    textprintf_ex(buf, a.normal, 10, 100, -1, -1, "Multijumpkill %i", 200);
    textprintf_ex(buf, a.big, 10, 150, -1, -1, "Jumpkill: %i!", 120);
    // Standing figures are drawn at y 385, so a jump of 120 puts the figure at 265. The marks at
    // both screen edges are printed 32 lower, at 297.
    const int record = 385 - 120;
    textprintf_ex(buf, font, 0, record + 32, makecol(255, 0, 0), -1, "-%i", 120);
    textprintf_ex(buf, font, 610, record + 32, makecol(255, 0, 0), -1, "%i-----", 120);
    textprintf_ex(buf, a.big, 250, 150, -1, -1, "Combo %i!", 3);
    // Sprites are drawn over the text above, and later ones cover earlier ones. Pixels in the mask
    // colour are skipped, so the background shows around each figure.
    draw_sprite(buf, a["tupta_d"], 236, 385);
    draw_sprite(buf, a["tupta"], 96, 385);
    draw_sprite_h_flip(buf, a["tupta"], 330, 385);
    draw_sprite(buf, a["tupta"], 520, 385);
    draw_sprite_h_flip(buf, a["tupta"], 405, 212);
    draw_sprite(buf, a["tupta"], 172, 64);
    draw_sprite(buf, a["zorko_g"], 150, 385);
    draw_sprite_h_flip(buf, a["wesko_j"], 246, 292);
    draw_sprite(buf, a["p_coin"], 10, 52);
    draw_sprite(buf, a["p_tupta"], 10, 10);
    draw_sprite(buf, a["p_zorko"], 310, 10);
    draw_sprite(buf, a["p_time"], 160, 10);
    draw_sprite(buf, a["p_points"], 460, 10);
    // Each number starts 32 pixels right of its icon: 160 and 192, 310 and 342, 10 and 42, 460 and
    // 492.
    textprintf_ex(buf, a.normal, 192, 10, -1, -1, "%i", 23);
    textprintf_ex(buf, a.normal, 342, 10, -1, -1, "%i", 3);
    textprintf_ex(buf, a.normal, 42, 10, -1, -1, "%i", 31);
    textprintf_ex(buf, a.normal, 42, 52, -1, -1, "%i", 344);
    textprintf_ex(buf, a.normal, 492, 10, -1, -1, "%i", 320);
}

// The game-over screen over the last frame of a match.
void draw_game_over(BITMAP *buf, const Assets &a) {
    // draw_match repaints the whole buffer, so the texts must come after it.
    draw_match(buf, a);
    text(buf, a.normal, 200, 130, "GAME OVER!");
    text(buf, a.big, 200, 380, "Back");
}

void label(BITMAP *dst, int x, int y, const char *s) {
    // The black copy goes first, one pixel down and right; drawn second it would cover parts of
    // the white text.
    textprintf_ex(dst, font, x + 1, y + 1, makecol(0, 0, 0), -1, "%s", s);
    textprintf_ex(dst, font, x, y, makecol(255, 255, 255), -1, "%s", s);
}

}  // namespace

// Four strips are stacked with a gap between them. Scenes are composed at game size in tmp and
// then copied or stretched onto the sheet, while labels go straight onto the sheet so that they
// are not enlarged.
void write_contact_sheet(const std::string &data_dir, const std::string &png_path) {
    Assets a(data_dir);
    constexpr int kW = 1280;
    const int strip_a = 280, strip_b = 136, fonts_h = 330, gap = 6;
    // The height is 280 + 136 + 330 + 480 + 18 = 1244. The strips start at y 0, 286, 428 and 764,
    // and the last one ends exactly at 1244.
    BITMAP *sheet = create_bitmap(kW, strip_a + strip_b + fonts_h + 480 + 3 * gap);
    clear_to_color(sheet, makecol(42, 26, 48));
    BITMAP *tmp = create_bitmap(640, 480);

    // Strip A: the characters, enemies and trampolines standing on the ground, at 2x.
    blit(a["tlo"], tmp, 0, 0, 0, 0, 640, 480);
    // The strip shows 140 rows of the scene from y 300, doubled to 280, so figures standing at 385
    // appear at (385 - 300) * 2 = 170.
    const int top = 300;
    draw_sprite(tmp, a["tramp0"], 0, 368);
    const char *walkers[] = {"zorko", "zorko_g", "zorko_j", "zorko_die", "wesko", "wesko_g", "wesko_j", "wesko_die", "tupta", "tupta_d"};
    // Figures stand 46 pixels apart. The ten names take slots 0 to 9 and the mirrored ones 10 and
    // 11; the last starts at 554, left of the trampoline at 608.
    for (int i = 0; i < 10; ++i) draw_sprite(tmp, a[walkers[i]], 48 + 46 * i, 385);
    draw_sprite_h_flip(tmp, a["tupta"], 48 + 46 * 10, 385);
    draw_sprite_h_flip(tmp, a["zorko_g"], 48 + 46 * 11, 385);
    draw_sprite(tmp, a["tramp1"], 608, 368);
    stretch_blit(tmp, sheet, 0, top, 640, strip_a / 2, 0, 0, kW, strip_a);
    // The strip is doubled, so label positions are doubled too. Neighbouring names alternate
    // between y 250 and 238 to keep them apart.
    for (int i = 0; i < 10; ++i) label(sheet, (48 + 46 * i) * 2, 250 - (i % 2) * 12, walkers[i]);
    label(sheet, (48 + 46 * 10) * 2, 250, "tupta, mirrored");
    label(sheet, 8, 250 - 12, "tramp0");
    label(sheet, kW - 56, 250 - 12, "tramp1");

    // Strip B: the cloud and the icons on the sky, at 2x.
    int y0 = strip_a + gap;
    stretch_blit(a["tlo"], sheet, 0, 0, 640, strip_b / 2, 0, y0, kW, strip_b);
    // The width is fixed at 128 while the height follows the bitmap, so the cloud keeps its
    // proportions as long as it is 64 wide.
    stretch_sprite(sheet, a["chmur"], 16, y0 + 2, 128, a["chmur"]->h * 2);
    const char *icons[] = {"p_coin", "p_tupta", "p_zorko", "p_time", "p_points", "p_jumpk", "p_multijumpk", "p_multik"};
    for (int i = 0; i < 8; ++i) {
        stretch_sprite(sheet, a[icons[i]], 170 + 136 * i, y0 + 4, 64, 64);
        label(sheet, 170 + 136 * i, y0 + 74, icons[i]);
    }
    label(sheet, 16, y0 + 74, "chmur");

    // The fonts at their true size on the background, the big one left, the normal one right.
    y0 += strip_b + gap;
    // The background is 640 wide, so each half of the sheet gets its own crop.
    blit(a["tlo"], sheet, 0, 90, 0, y0, 640, fonts_h);
    blit(a["tlo"], sheet, 0, 100, 640, y0, 640, fonts_h);
    const char *big_lines[] = {"Zorko Vider", "1 Player", "Jumpkill: 120!", "Multikill: 20!", "Back  Combo 3!",
                               "0123456789 -42", "ABCDEFGHIJKLM", "nopqrstuvwxyz"};
    for (int i = 0; i < 8; ++i) text(sheet, a.big, 16, y0 + 6 + 40 * i, big_lines[i]);
    // The last five lines together hold each printable ASCII character, so a missing or damaged
    // glyph shows up here.
    const char *normal_lines[] = {"1 Player  2 Players  Options", "Help  Credits  Exit  Back", "GAME OVER!  Brantsoft",
                                  "Multikill: 20  Combo 2", "Multijumpkill 300", "- coins = (  )*  -",
                                  "- killed tuptaks", "0123456789  -17  -1", "!\"#$%&'()*+,-./:;<=>?@",
                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "[\\]^_`abcdefghijklm", "nopqrstuvwxyz{|}~"};
    for (int i = 0; i < 12; ++i) text(sheet, a.normal, 656, y0 + 4 + 27 * i, normal_lines[i]);

    // A match frame and the main menu, at their true size.
    y0 += fonts_h + gap;
    // tmp is reused: the match has to be copied to the sheet before draw_menu paints over it.
    draw_match(tmp, a);
    blit(tmp, sheet, 0, 0, 0, y0, 640, 480);
    draw_menu(tmp, a);
    blit(tmp, sheet, 0, 0, 640, y0, 640, 480);

    save_png(sheet, png_path);
    destroy_bitmap(tmp);
    destroy_bitmap(sheet);
}

void write_mockups(const std::string &data_dir, const std::string &dir) {
    Assets a(data_dir);
    // One buffer serves the four screens, because each begins by repainting it fully; each is
    // saved before the next is drawn.
    BITMAP *buf = create_bitmap(640, 480);
    draw_menu(buf, a);
    save_png(buf, dir + "/menu.png");
    draw_help(buf, a);
    save_png(buf, dir + "/help.png");
    draw_match(buf, a);
    save_png(buf, dir + "/match.png");
    draw_game_over(buf, a);
    save_png(buf, dir + "/game_over.png");
    destroy_bitmap(buf);
}

}  // namespace art
