// The generated images and fonts load with the library in 16-bit colour, as the game loads them,
// and keep the sizes, transparency and text widths that the game's screens rely on.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// The build must define ART_DATA_DIR as a string literal. Holding it in a std::string lets the
// helpers append a file name with +.
const std::string kDir = ART_DATA_DIR;

struct Expect {
    const char *name;
    int w, h;
};

// Characters, enemies and icons are 32x32, the trampolines 32 wide and 49 high (from y 368 to
// the ground), the background covers the screen; the cloud is checked on its own.
const Expect kImages[] = {
    {"zorko", 32, 32},     {"zorko_j", 32, 32},   {"zorko_g", 32, 32},      {"zorko_die", 32, 32},
    {"wesko", 32, 32},     {"wesko_j", 32, 32},   {"wesko_g", 32, 32},      {"wesko_die", 32, 32},
    {"tupta", 32, 32},     {"tupta_d", 32, 32},   {"tlo", 640, 480},        {"tramp0", 32, 49},
    {"tramp1", 32, 49},    {"p_coin", 32, 32},    {"p_tupta", 32, 32},      {"p_zorko", 32, 32},
    {"p_time", 32, 32},    {"p_points", 32, 32},  {"p_jumpk", 32, 32},      {"p_multijumpk", 32, 32},
    {"p_multik", 32, 32},
};

// The helpers are static and keep no state. Each call to image or font_file loads a fresh object
// that the calling test owns, so it must be given back with destroy_bitmap or destroy_font.
class Art : public ::testing::Test {
protected:
    // Runs once, before the first test. SYSTEM_NONE lets memory bitmaps and fonts work without a
    // window. The colour depth is set before anything is loaded because Allegro converts images to
    // the current depth as it reads them.
    static void SetUpTestSuite() {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
        set_color_depth(16);
    }

    static BITMAP *image(const std::string &name) {
        std::string path = kDir + "/" + name + ".bmp";
        BITMAP *b = load_bitmap(path.c_str(), nullptr);
        // ASSERT_ macros return without a value, so they cannot be used in a function that returns
        // a bitmap. This check only reports the path; each test must still assert on the pointer
        // before using it.
        EXPECT_NE(b, nullptr) << path;
        return b;
    }

    static FONT *font_file(const char *name) {
        std::string path = kDir + "/" + name;
        FONT *f = load_font(path.c_str(), nullptr, nullptr);
        EXPECT_NE(f, nullptr) << path;
        return f;
    }

    // The mask colour is asked of the bitmap because its value depends on the colour depth. The
    // pixel must lie inside the bitmap: getpixel returns -1 outside it, which would read as ink.
    static bool is_mask(BITMAP *b, int x, int y) { return getpixel(b, x, y) == bitmap_mask_color(b); }

    static int count_mask(BITMAP *b) {
        int n = 0;
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) n += is_mask(b, x, y);
        return n;
    }

    static bool row_has_ink(BITMAP *b, int y) {
        for (int x = 0; x < b->w; ++x)
            if (!is_mask(b, x, y)) return true;
        return false;
    }

    // Mean brightness (0..255) of a box of the background.
    static double brightness(BITMAP *b, int x0, int y0, int x1, int y1) {
        // x1 and y1 are exclusive, and the box must hold at least one pixel because the sum is
        // divided by their number. The three weights add up to 1, so the mean stays on the 0..255
        // scale of the channels.
        double sum = 0;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n) {
                int c = getpixel(b, x, y);
                sum += 0.299 * getr16(c) + 0.587 * getg16(c) + 0.114 * getb16(c);
            }
        return sum / n;
    }
};

TEST_F(Art, EveryImageLoadsInSixteenBitsWithItsSize) {
    for (const Expect &e : kImages) {
        BITMAP *b = image(e.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(bitmap_color_depth(b), 16) << e.name;
        EXPECT_EQ(b->w, e.w) << e.name;
        EXPECT_EQ(b->h, e.h) << e.name;
        destroy_bitmap(b);
    }
}

TEST_F(Art, SpritesAreTransparentAtTheirCorners) {
    for (const Expect &e : kImages) {
        // The background fills the whole screen and must have no mask pixel at all, which has its
        // own test below.
        if (std::string(e.name) == "tlo") continue;
        BITMAP *b = image(e.name);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(is_mask(b, 0, 0)) << e.name;
        EXPECT_TRUE(is_mask(b, b->w - 1, 0)) << e.name;
        EXPECT_TRUE(is_mask(b, 0, b->h - 1)) << e.name;
        EXPECT_TRUE(is_mask(b, b->w - 1, b->h - 1)) << e.name;
        // Transparent corners alone would also pass for a blank image. A 32x32 sprite has 1024
        // pixels, so at most 1023 of them may be the mask.
        EXPECT_LT(count_mask(b), b->w * b->h) << e.name << " is empty";
        destroy_bitmap(b);
    }
}

TEST_F(Art, BackgroundHasNoTransparentPixel) {
    BITMAP *b = image("tlo");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(count_mask(b), 0);
    destroy_bitmap(b);
}

TEST_F(Art, CharactersAndEnemiesStandOnTheirBottomRow) {
    for (const char *name : {"zorko", "zorko_g", "zorko_j", "wesko", "wesko_g", "wesko_j", "tupta", "tupta_d"}) {
        BITMAP *b = image(name);
        ASSERT_NE(b, nullptr);
        // Row 31 is the last row of a 32 high image. A gap there would make the figure float above
        // whatever it stands on.
        EXPECT_TRUE(row_has_ink(b, 31)) << name;
        destroy_bitmap(b);
    }
    BITMAP *d = image("tupta_d");
    ASSERT_NE(d, nullptr);
    // Rows 0 to 15 must be fully transparent, so the whole drawing lies in the lower half, while
    // the loop above has already required ink on row 31.
    for (int y = 0; y < 16; ++y) EXPECT_FALSE(row_has_ink(d, y)) << "the squashed tuptak is flat, row " << y;
    destroy_bitmap(d);
}

TEST_F(Art, TrampolineStandsOnTheGroundWithItsPadOnTop) {
    for (const char *name : {"tramp0", "tramp1"}) {
        BITMAP *b = image(name);
        ASSERT_NE(b, nullptr);
        // Row 48 is the last of 49. Drawn from y 368 it lands on 368 + 48 = 416, directly above
        // the ground that starts on row 417.
        EXPECT_TRUE(row_has_ink(b, 48)) << name << " reaches the ground";
        destroy_bitmap(b);
    }
    BITMAP *rest = image("tramp0");
    BITMAP *pressed = image("tramp1");
    ASSERT_NE(rest, nullptr);
    ASSERT_NE(pressed, nullptr);
    EXPECT_TRUE(row_has_ink(rest, 0)) << "the pad at rest is on top, where a launched hero stands";
    // The two images share one size, so the movement of the pad shows only in their pixels: row 0
    // has ink at rest and must be empty when pressed.
    EXPECT_FALSE(row_has_ink(pressed, 0)) << "the pressed pad is lower";
    destroy_bitmap(rest);
    destroy_bitmap(pressed);
}

TEST_F(Art, CloudIsAtMost64Wide) {
    BITMAP *b = image("chmur");
    ASSERT_NE(b, nullptr);
    EXPECT_LE(b->w, 64);
    // Together the limits allow widths from 33 to 64. The height is left free.
    EXPECT_GT(b->w, 32);
    EXPECT_TRUE(is_mask(b, 0, 0));
    destroy_bitmap(b);
}

TEST_F(Art, BackgroundKeepsDarkSmallTextReadable) {
    BITMAP *b = image("tlo");
    ASSERT_NE(b, nullptr);
    // The version line and the web site line are drawn in almost black 8x8 text.
    EXPECT_GT(brightness(b, 390, 110, 440, 118), 150);
    // The box covers x 495 to 639 and y 400 to 407. Only its mean counts, so a few dark pixels are
    // allowed as long as the area as a whole stays bright.
    EXPECT_GT(brightness(b, 495, 400, 640, 408), 150);
    // The ground starts on row 417: grass there, earth further down.
    for (int x = 0; x < 640; x += 40) {
        // Samples 16 columns, x 0 to 600. Grass needs green as its strictly largest channel; for
        // earth only red above blue is asked, so browns of different shades pass.
        int grass = getpixel(b, x, 417), earth = getpixel(b, x, 470);
        EXPECT_GT(getg16(grass), getr16(grass)) << x;
        EXPECT_GT(getg16(grass), getb16(grass)) << x;
        EXPECT_GT(getr16(earth), getb16(earth)) << x;
    }
    destroy_bitmap(b);
}

TEST_F(Art, FontsHoldEveryPrintableCharacter) {
    for (const char *name : {"font1.pcx", "font2.pcx"}) {
        FONT *f = font_file(name);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(is_color_font(f)) << name;
        // One range from 32 to 126 means 95 characters without a hole. The range is checked as
        // well as the widths below, because Allegro measures a substitute glyph for a character
        // that the font lacks. The -1 asks for the limits of the whole font.
        EXPECT_EQ(get_font_ranges(f), 1) << name;
        EXPECT_EQ(get_font_range_begin(f, -1), 32) << name;
        EXPECT_EQ(get_font_range_end(f, -1), 126) << name;
        for (int c = 32; c <= 126; ++c) {
            char s[2] = {char(c), 0};
            EXPECT_GT(text_length(f, s), 0) << name << " char " << c;
        }
        destroy_font(f);
    }
}

TEST_F(Art, FontHeightsAndTheHelpScreenWidth) {
    FONT *big = font_file("font1.pcx");
    FONT *normal = font_file("font2.pcx");
    ASSERT_NE(big, nullptr);
    ASSERT_NE(normal, nullptr);
    // Both limits are inclusive, so the big font may be 32 to 40 pixels high and the normal one 20
    // to 26.
    EXPECT_GE(text_height(big), 32);
    EXPECT_LE(text_height(big), 40);
    EXPECT_GE(text_height(normal), 20);
    EXPECT_LE(text_height(normal), 26);
    // The help screen draws "- coins = (" at x 182 and the next icon at x 370.
    EXPECT_LE(text_length(normal, "- coins = ("), 188);
    // The longest record message starts at x 10 and must stay on the screen.
    EXPECT_LE(10 + text_length(big, "Multijumpkill 9900!"), 640);
    destroy_font(big);
    destroy_font(normal);
}

TEST_F(Art, FontsDrawInTheirOwnColoursWithoutGridOrMask) {
    for (const char *name : {"font1.pcx", "font2.pcx"}) {
        FONT *f = font_file(name);
        ASSERT_NE(f, nullptr);
        BITMAP *b = create_bitmap(640, 60);
        // This colour must differ from grid yellow and mask pink, or the assertions below would
        // fail on the empty background.
        const int back = makecol(0, 128, 64);
        clear_to_color(b, back);
        // A foreground of -1 keeps the colours stored in the font, and a background of -1 leaves
        // the pixels around the glyphs untouched.
        textprintf_ex(b, f, 4, 4, -1, -1, "Jumpkill: 120! - coins = ( 0123456789 -42");
        int drawn = 0, dark = 0, light = 0;
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) {
                int c = getpixel(b, x, y);
                // Asserting rather than expecting stops at the first bad pixel instead of
                // reporting thousands.
                ASSERT_NE(c, makecol(255, 255, 0)) << name << ": grid yellow at " << x << "," << y;
                ASSERT_NE(c, bitmap_mask_color(b)) << name << ": mask pink at " << x << "," << y;
                // Must come before the brightness counts: the background's channels add up to
                // about 192, which would count as dark.
                if (c == back) continue;
                ++drawn;
                int lum = getr16(c) + getg16(c) + getb16(c);
                // The sum runs from 0 to 765. Pixels from 200 to 450 count as neither dark nor
                // light, so blended edges do no harm. With 2500 drawn pixels, each group needs
                // more than 500.
                dark += lum < 200;
                light += lum > 450;
            }
        EXPECT_GT(drawn, 2000) << name;
        EXPECT_GT(dark, drawn / 5) << name << " has a dark outline";
        EXPECT_GT(light, drawn / 5) << name << " has a light fill";
        destroy_bitmap(b);
        destroy_font(f);
    }
}

TEST_F(Art, BigFontIsWarm) {
    FONT *f = font_file("font1.pcx");
    ASSERT_NE(f, nullptr);
    BITMAP *b = create_bitmap(200, 50);
    clear_to_color(b, makecol(0, 0, 0));
    textprintf_ex(b, f, 0, 0, -1, -1, "HOME");
    int yellow = 0, orange = 0;
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) {
            int c = getpixel(b, x, y), r = getr16(c), g = getg16(c), bl = getb16(c);
            // The two groups cannot overlap, since yellow needs green above 200 and orange needs
            // it below 180. The limit on blue keeps white out of the yellow count, and the black
            // background matches neither.
            yellow += r > 230 && g > 200 && bl < 180;
            orange += r > 200 && g > 80 && g < 180 && bl < 80;
        }
    EXPECT_GT(yellow, 50);
    EXPECT_GT(orange, 50);
    destroy_bitmap(b);
    destroy_font(f);
}

}  // namespace
