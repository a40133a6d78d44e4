#!/usr/bin/env python3
"""The scaled picture of the real game (--scale) on a 1920x1080 virtual screen:
a window of twice the size showing the scale-1 picture with every pixel
doubled, --scale auto fullscreen centred on black, and the options screen's
display switch keeping the scale."""
import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Data, Failure, Session, check, log, main, wait_for  # noqa: E402
from scaled import Scaled, enlarge, reduce  # noqa: E402
from screens import MAIN_ITEMS, OPTION_ITEMS, Look  # noqa: E402

SCREEN = "1920x1080x24"


def plain_menu(a, look):
    """The main menu at scale 1 in a window on the same kind of screen."""
    with Session(a.workdir, a.game, a.shots, SCREEN) as s:
        s.game_args = ["--window"]
        s.start_x()
        s.start_game()
        s.wait_window()
        return s.wait_screen(lambda img: look.main_menu(img, 1), 20, "the main menu at scale 1")


def menu_at(s, look, args, n, fullscreen):
    """Starts the game with args on s, showing the picture at scale n; its main menu."""
    s.game_args = args
    s.expect(n, fullscreen)
    s.start_x()
    s.start_game()
    s.wait_window()
    where = "fullscreen" if fullscreen else "in a window"
    return s.wait_screen(lambda img: look.main_menu(img, 1), 20, f"the main menu {where} at scale {n}")


def blocks(s, img):
    """Whether every pixel of the shot's scaled picture is a whole n x n block."""
    pic = s.picture(img)
    n = img.place[2]
    return enlarge(reduce(pic, n), n).data == pic.data


def black_outside(img):
    """Whether the whole screen is black around the picture."""
    x, y, n = img.place
    full, w, h = img.full, 640 * n, 480 * n
    black = b"\0\0\0"
    for rect in ((0, 0, full.w, y), (0, y + h, full.w, full.h), (0, y, x, y + h), (x + w, y, full.w, y + h)):
        region = full.region(*rect)
        if region != black * (len(region) // 3):
            return False
    return True


def scaled(a):
    look = Look(Data(os.path.join(a.workdir, "data")))
    plain = plain_menu(a, look)
    doubled = enlarge(plain, 2).data

    # --scale 2 --window: a 1280x960 window, each pixel of the scale-1 picture a 2x2 block.
    with Scaled(a.workdir, a.game, a.shots, SCREEN) as s:
        img = menu_at(s, look, ["--scale", "2", "--window"], 2, fullscreen=False)
        s.keep(img.full, "scale2_window")
        check(s.picture(img).data == doubled, "the 1280x960 window is not the scale-1 menu with every pixel doubled")

    # --scale auto --fullscreen: the largest scale that fits 1920x1080 is 2,
    # the picture at (320, 60), black around it.
    with Scaled(a.workdir, a.game, a.shots, SCREEN) as s:
        img = menu_at(s, look, ["--scale", "auto", "--fullscreen"], 2, fullscreen=True)
        s.keep(img.full, "scale_auto_fullscreen")
        check(img.place == (320, 60, 2), f"picture placed at {img.place}")
        check(s.picture(img).data == doubled, "the fullscreen picture is not the scale-1 menu doubled")
        check(black_outside(img), "the screen around the picture is not black")

        # Options, the display item: a 1280x960 window, and back to fullscreen,
        # the picture at scale 2 each time.
        s.press("Down", lambda img: look.main_menu(img, 2), 3, "2 Players highlighted")
        s.press("Down", lambda img: look.main_menu(img, 3), 3, "Options highlighted")
        s.press("Return", lambda img: look.items(img, OPTION_ITEMS) == "NHN"
                and look.items(img, MAIN_ITEMS[:2]) == "--", 3, "the options screen")
        opts = s.press("Up", lambda img: look.items(img, OPTION_ITEMS) == "HNN", 3, "the display item highlighted")
        for fullscreen in (False, True):
            what = "fullscreen" if fullscreen else "a window"
            for attempt in range(3):
                s.tap("Return")
                try:
                    wait_for(lambda: s.title_window_visible() != fullscreen, 3, what=f"the switch to {what}")
                    break
                except Failure:
                    if attempt == 2:
                        raise
                    log("   Return had no effect, pressed again")
            s.expect(2, fullscreen)
            s.win = wait_for(s.find_window, 10, 0.1, f"the game's picture in {what}")
            s.focus()
            img = s.wait_screen(lambda img: look.items(img, OPTION_ITEMS) == "HNN"
                                and img.same_region(opts, (195, 228, 470, 276)) == fullscreen,
                                5, f"the options screen in {what}")
            s.keep(img.full, "options_" + ("fullscreen" if fullscreen else "window"))
            log(f"   {what}: {img.full.w}x{img.full.h}, picture at {img.place}")
            check(blocks(s, img), f"{what}: the picture is not made of 2x2 blocks")
            if fullscreen:
                check(black_outside(img), "fullscreen again: the screen around the picture is not black")
                check(img.data == opts.data, "fullscreen again: the options screen differs from before")


if __name__ == "__main__":
    sys.exit(main([("scaled", scaled)]))
