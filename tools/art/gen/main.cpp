// gen_art: writes the game's images and fonts from the text sources in tools/art.
//
//   gen_art SOURCE_DIR OUTPUT_DIR [--sheet FILE.png] [--mockups DIR] [--zoom FILE.png] [--icons DIR]
//
// SOURCE_DIR holds images.txt, palettes.txt, sprites/, scene.txt and glyphs.txt. The images are
// written as 24-bit BMP files and the fonts as 24-bit PCX grids, all with the library's own
// writers. --sheet also writes the contact sheet, --mockups a main menu, help screen and match
// frame composed from the written files, --zoom every sprite enlarged for drawing work, --icons the
// program's icon (sprites/icon.txt in player one's colours) at every size, and as an XPM picture.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "font.h"
#include "icon.h"
#include "preview.h"
#include "scene.h"
#include "sheet.h"
#include "sprite.h"

namespace {

using namespace art;

// Copies an image into a 24-bit library bitmap; transparent pixels become the mask colour.
BITMAP *to_bitmap(const Image &img) {
    BITMAP *bmp = create_bitmap_ex(24, img.w, img.h);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            Rgb c = img.opaque(x, y) ? img.at(x, y) : kPink;
            putpixel(bmp, x, y, makecol_depth(24, c.r, c.g, c.b));
        }
    return bmp;
}

void save(const Image &img, const std::string &path) {
    BITMAP *bmp = to_bitmap(img);
    bool pcx = path.size() > 4 && path.substr(path.size() - 4) == ".pcx";
    int rc = pcx ? save_pcx(path.c_str(), bmp, nullptr) : save_bmp(path.c_str(), bmp, nullptr);
    destroy_bitmap(bmp);
    if (rc != 0) throw SourceError("cannot write " + path);
}

struct Entry {
    std::string file, map, palette;
};

std::vector<Entry> read_manifest(const std::string &path) {
    std::vector<Entry> out;
    auto lines = read_lines(path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto w = words(lines[i]);
        if (w.empty() || w[0][0] == '#') continue;
        if (w.size() != 3) throw SourceError(path + ":" + std::to_string(i + 1) + ": want: FILE MAP PALETTE");
        out.push_back({w[0], w[1], w[2]});
    }
    return out;
}

int run(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gen_art SOURCE_DIR OUTPUT_DIR [--sheet FILE.png] [--mockups DIR] [--zoom FILE.png] [--icons DIR]\n");
        return 2;
    }
    const std::string src = argv[1], out = argv[2];
    std::string sheet, mockups, zoom, icons;
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--sheet") sheet = argv[i + 1];
        else if (opt == "--mockups") mockups = argv[i + 1];
        else if (opt == "--zoom") zoom = argv[i + 1];
        else if (opt == "--icons") icons = argv[i + 1];
        else {
            std::fprintf(stderr, "gen_art: unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "gen_art: cannot start the library\n");
        return 1;
    }
    auto palettes = read_palettes(src + "/palettes.txt");
    std::vector<Image> sprites;
    for (const Entry &e : read_manifest(src + "/images.txt")) {
        auto pal = palettes.find(e.palette);
        if (pal == palettes.end()) throw SourceError("images.txt: unknown palette " + e.palette);
        Image img = render(read_pixel_map(src + "/sprites/" + e.map + ".txt"), pal->second);
        save(img, out + "/" + e.file);
        sprites.push_back(img);
    }
    save(render_scene(src + "/scene.txt", palettes), out + "/tlo.bmp");
    save(build_font(src + "/glyphs.txt", FontStyle::Big), out + "/font1.pcx");
    save(build_font(src + "/glyphs.txt", FontStyle::Normal), out + "/font2.pcx");
    if (!zoom.empty() && !write_zoomed_row(zoom, sprites, 4, Rgb{96, 140, 190}))
        throw SourceError("cannot write " + zoom);
    if (!sheet.empty()) write_contact_sheet(out, sheet);
    if (!mockups.empty()) write_mockups(out, mockups);
    if (!icons.empty()) write_icons(render(read_pixel_map(src + "/sprites/icon.txt"), palettes.at("zorko")), icons);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "gen_art: %s\n", e.what());
        return 1;
    }
}
END_OF_MAIN()
