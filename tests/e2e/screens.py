"""What the game's screens look like: regions and recognisers shared by the tests."""
from harness import MASK, Image, check, keyset_of, log

# Menu items: x 200, one every 50 pixels from y 130; a region covers an item's text.
MAIN_ITEMS = [130, 180, 230, 280, 330, 380]   # 1 Player .. Exit
OPTION_ITEMS = [230, 280, 380]                # display, sound, Back
BACK = [380]


# Every image drawn during a one-player match, but the background and the fonts.
SPRITES = ("chmur.bmp", "tramp0.bmp", "tramp1.bmp", "tupta.bmp", "tupta_d.bmp", "zorko.bmp",
           "zorko_g.bmp", "zorko_j.bmp", "p_coin.bmp", "p_tupta.bmp", "p_zorko.bmp", "p_time.bmp",
           "p_points.bmp")


def glyph_boxes(sheet):
    """The boxes (x, y, w, h) of a font sheet in reading order: framed by the
    colour of its top-left pixel, one per character from ' ' to '~'."""
    sep, boxes = sheet.px(0, 0), []
    for y in range(1, sheet.h):
        for x in range(1, sheet.w):
            if sheet.px(x, y) == sep or sheet.px(x - 1, y) != sep or sheet.px(x, y - 1) != sep:
                continue
            w = h = 0
            while x + w < sheet.w and sheet.px(x + w, y) != sep:
                w += 1
            while y + h < sheet.h and sheet.px(x, y + h) != sep:
                h += 1
            boxes.append((x, y, w, h))
    check(len(boxes) >= 95, f"a font sheet with {len(boxes)} boxes")
    return boxes


def text_image(sheet, text):
    """A text as the game draws it in a font of its own colours: the glyphs side
    by side, their transparent pixels in the mask colour."""
    boxes = glyph_boxes(sheet)
    glyphs = [boxes[ord(c) - 32] for c in text]
    w, h = sum(g[2] for g in glyphs), glyphs[0][3]
    rows = []
    for yy in range(h):
        rows.append(b"".join(sheet.region(x, y + yy, x + gw, y + yy + 1) for x, y, gw, _ in glyphs))
    img = Image(w, h, b"".join(rows))
    check(bytes(MASK) in img.data, "the font sheet's transparent colour is not the mask colour")
    return img


def item_rect(y):
    return (195, y - 2, 470, y + 46)


class Look:
    """Recognisers built from the data files: which pixels belong to the big
    font (highlighted items), the normal font, the characters and the enemies."""

    def __init__(self, data):
        self.data = data
        self._over = None
        tlo = data.image("tlo.bmp")
        f1, f2 = data.font_keys("font1.pcx"), data.font_keys("font2.pcx")
        # Colours that tell the two fonts apart, and that neither the background
        # under the menu items has, nor (where the fonts allow) any sprite of a match.
        under_items = {tlo.key_at(x, y) for y in range(128, 428) for x in range(195, 470)}
        sprites = keyset_of([data.image(n) for n in SPRITES])
        self.only1 = (f1 - f2 - under_items - sprites) or (f1 - f2 - under_items)
        self.only2 = (f2 - f1 - under_items - sprites) or (f2 - f1 - under_items)
        check(self.only1 and self.only2,
              "font1.pcx and font2.pcx share all their colours: highlighted items cannot be told apart")
        # Player one's colours that nothing else drawn in a one-player match has.
        zorko = keyset_of([data.image(n) for n in ("zorko.bmp", "zorko_g.bmp", "zorko_j.bmp")])
        others = keyset_of([data.image(n) for n in (
            "tlo.bmp", "chmur.bmp", "tramp0.bmp", "tramp1.bmp", "tupta.bmp", "tupta_d.bmp",
            "p_coin.bmp", "p_tupta.bmp", "p_zorko.bmp", "p_time.bmp", "p_points.bmp",
            "font1.pcx", "font2.pcx")])
        self.zorko_only = zorko - others
        check(self.zorko_only, "player one's sprites have no colour of their own")
        tupta = keyset_of([data.image("tupta.bmp")])
        self.tupta_only = tupta - (others - tupta) - zorko
        # Where those colours lie in the standing sprite and in the enemy sprite:
        # a box found on the screen gives back the sprite's position.
        self.zorko_box = data.image("zorko.bmp").find_keys(self.zorko_only, (0, 0, 32, 32))
        self.tupta_box = data.image("tupta.bmp").find_keys(self.tupta_only, (0, 0, 32, 32)) if self.tupta_only else None
        log(f"   colours: font1 {len(self.only1)}, font2 {len(self.only2)}, "
            f"player one {len(self.zorko_only)}, enemy {len(self.tupta_only)}")

    # -- menus
    def item(self, img, y):
        """'H' for an item in the big font, 'N' in the normal font, '-' for none."""
        r = item_rect(y)
        c1, c2 = img.count_keys(self.only1, r), img.count_keys(self.only2, r)
        if c1 >= 10 and c1 > c2:
            return "H"
        if c2 >= 10 and c2 > c1:
            return "N"
        return "-"

    def width(self, img, y):
        """Width in pixels of the highlighted item's text at y."""
        b = img.find_keys(self.only1, item_rect(y))
        return 0 if b is None else b[2] - b[0]

    def items(self, img, ys):
        return "".join(self.item(img, y) for y in ys)

    def main_menu(self, img, highlighted):
        want = "".join("H" if i == highlighted else "N" for i in range(1, 7))
        return self.items(img, MAIN_ITEMS) == want

    # -- a match
    def hud_icons(self, img):
        """Share of each head-up display icon found at its place."""
        places = {"p_coin.bmp": (10, 52), "p_tupta.bmp": (10, 10), "p_zorko.bmp": (310, 10),
                  "p_time.bmp": (160, 10), "p_points.bmp": (460, 10)}
        return {n: img.sprite_match(self.data.image(n), *xy) for n, xy in places.items()}

    def trampolines(self, img):
        """Share of each trampoline (at rest or pressed) found at its corner."""
        return [max(img.sprite_match(self.data.image(t), x, 368) for t in ("tramp0.bmp", "tramp1.bmp"))
                for x in (0, 608)]

    def in_match(self, img):
        """A frame of a match: the head-up display icons and the trampolines
        (an enemy walking past may hide one of them; it cannot hide both)."""
        return min(self.hud_icons(img).values()) > 0.9 and max(self.trampolines(img)) > 0.9

    def player(self, img):
        """Player one's sprite position (x, y) below the head-up display, or None.
        Within a few pixels: the walk and jump frames differ a little from the
        standing sprite the estimate is based on."""
        b = img.find_keys(self.zorko_only, (0, 90, 640, 480))
        if b is None or b[4] < 20:
            return None
        z = self.zorko_box
        return ((b[0] + b[2] - z[0] - z[2]) // 2, b[3] - z[3])

    def floor_enemy_left_of(self, img, x):
        """x of the rightmost enemy on the floor left of x (enemies overlap into one box)."""
        if not self.tupta_only:
            return None
        b = img.find_keys(self.tupta_only, (0, 385, x + 8, 417))
        return None if b is None else b[2] - self.tupta_box[2]

    def game_over(self, img):
        """"GAME OVER!" in the normal font at (200, 130) and "Back" in the big font at
        (200, 380), glyph by glyph: they are drawn last, over the frozen frame, so
        no enemy and no streak message of that frame can cover them."""
        if self._over is None:
            self._over = (text_image(self.data.image("font2.pcx"), "GAME OVER!"),
                          text_image(self.data.image("font1.pcx"), "Back"))
        return img.sprite_match(self._over[0], 200, 130) > 0.99 and img.sprite_match(self._over[1], 200, 380) > 0.99


def exit_from_menu(s, look, timeout):
    """From the main menu with "1 Player" highlighted: Up to "Exit", Enter held
    until the program ends. Checks status 0 and nothing reported on stderr."""
    s.press("Up", lambda img: look.items(img, MAIN_ITEMS) == "NNNNNH", 3, "Exit highlighted")
    s.keydown("Return")
    try:
        rc = s.wait_exit(timeout)
    finally:
        s.keyup("Return")
    check(rc == 0, f"Exit ended the game with status {rc}:\n{s.stderr_text()[-4000:]}")
    check(not s.game_lines(), "the game reported:\n" + s.stderr_text()[-4000:])
