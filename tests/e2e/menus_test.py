#!/usr/bin/env python3
"""The front end of the real game: main menu, options, help, credits, exit."""
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Data, Failure, Session, check, log, main, wait_for  # noqa: E402
from screens import BACK, MAIN_ITEMS, OPTION_ITEMS, Look, item_rect  # noqa: E402



def keys_change_nothing(s, shown, screen):
    """On a screen with only "Back", Up and Down leave the picture as it is."""
    for key in ("Up", "Down"):
        s.tap(key)
        time.sleep(0.3)
        check(s.shot().data == shown.data, f"{screen}: {key} changed the screen")

def step(s, look, key, ys, want, what):
    """Taps a key and waits for the menu items at ys to read want ('H'/'N'/'-')."""
    return s.press(key, lambda img: look.items(img, ys) == want, 3, f"{what}: items {want}")


def menus(a):
    data = Data(os.path.join(a.workdir, "data"))
    look = Look(data)
    with Session(a.workdir, a.game, a.shots) as s:
        s.start_x()
        s.start_game()
        s.wait_window()
        first = s.wait_screen(lambda img: look.main_menu(img, 1), 20, "the main menu with 1 Player highlighted")
        s.keep(first, "main_menu")

        # The highlight walks down, wraps from Exit to 1 Player, and back up.
        for i in range(2, 7):
            step(s, look, "Down", MAIN_ITEMS, "N" * (i - 1) + "H" + "N" * (6 - i), f"Down to item {i}")
        step(s, look, "Down", MAIN_ITEMS, "HNNNNN", "Down from Exit wraps to 1 Player")
        step(s, look, "Up", MAIN_ITEMS, "NNNNNH", "Up from 1 Player wraps to Exit")
        step(s, look, "Up", MAIN_ITEMS, "NNNNHN", "Up from Exit")
        step(s, look, "Down", MAIN_ITEMS, "NNNNNH", "Down to Exit")
        again = step(s, look, "Down", MAIN_ITEMS, "HNNNNN", "Down wraps to 1 Player")
        check(again.data == first.data, "the main menu looks different after the highlight went round")

        # Options: entered with the sound item highlighted.
        step(s, look, "Down", MAIN_ITEMS, "NHNNNN", "Down to 2 Players")
        step(s, look, "Down", MAIN_ITEMS, "NNHNNN", "Down to Options")
        opts = s.press("Return", lambda img: look.items(img, OPTION_ITEMS) == "NHN"
                             and look.items(img, MAIN_ITEMS[:2]) == "--", 3, "the options screen")
        s.keep(opts, "options")
        step(s, look, "Down", OPTION_ITEMS, "NNH", "Down from the sound item wraps to Back")
        step(s, look, "Up", OPTION_ITEMS, "NHN", "Up from Back wraps to the sound item")
        step(s, look, "Down", OPTION_ITEMS, "NNH", "Down to Back")
        before = step(s, look, "Down", OPTION_ITEMS, "HNN", "Down to the display item")

        # The display switch: the kind of window and the label change, twice.
        # The labels name the current mode: "Fullscreen" is the longer text.
        label = item_rect(230)
        start = before
        windowed = s.title_window_visible()
        widths = {windowed: look.width(before, 230)}
        log(f"   display at start: {'windowed' if windowed else 'fullscreen'}")
        for n in (1, 2):
            for attempt in range(3):
                s.tap("Return")
                try:
                    # The game's window is made anew by the switch.
                    wait_for(lambda: s.title_window_visible() != windowed, 3.0, what="the display mode to change")
                    break
                except Failure:
                    if attempt == 2 or s.shot().data != before.data:
                        raise
                    log("   Return had no effect, pressed again")
            windowed = not windowed
            s.win = wait_for(s.find_window, 5, 0.1, "the game's window after the switch")
            s.focus()
            after = s.wait_screen(lambda img: look.items(img, OPTION_ITEMS) == "HNN"
                                  and not img.same_region(before, label), 5, "the display label to change")
            widths[windowed] = look.width(after, 230)
            if windowed:
                s.keep(after, "options_windowed")
            before = after
        log(f"   label widths: fullscreen {widths[False]}, windowed {widths[True]}")
        check(widths[False] > widths[True], "the display label does not follow the mode (Fullscreen/Windowed)")
        # Back where it started: the same mode and the same label as at start-up.
        check(after.same_region(start, label), "the display label differs after switching twice")

        # The sound switch, off and on again, twice (there is no sound card here:
        # the game runs silent and the switch still works). "Sound Off" is the
        # longer label.
        before = step(s, look, "Down", OPTION_ITEMS, "NHN", "Down to the sound item")
        label = item_rect(280)
        for n in (1, 2):
            off = s.press("Return", lambda img: look.items(img, OPTION_ITEMS) == "NHN"
                          and not img.same_region(before, label), 3, "the sound label to change")
            check(look.width(off, 280) > look.width(before, 280), "the sound label does not read Sound Off")
            s.press("Return", lambda img: img.same_region(before, label) and look.items(img, OPTION_ITEMS) == "NHN",
                    3, "the sound label back as before")
            if n == 1:
                s.keep(off, "options_sound_off")

        # Back to the main menu, "1 Player" highlighted, exactly as at start-up.
        step(s, look, "Down", OPTION_ITEMS, "NNH", "Down to Back")
        s.press("Return", lambda img: img.data == first.data, 3, "the main menu as at start-up")

        # Help: Back highlighted whatever Up and Down do, the formula's icons.
        for i in (2, 3, 4):
            step(s, look, "Down", MAIN_ITEMS, "N" * (i - 1) + "H" + "N" * (6 - i), f"Down to item {i}")
        help_ = s.press("Return", lambda img: look.items(img, BACK) == "H"
                              and img.sprite_match(data.image("p_coin.bmp"), 150, 150) > 0.9,
                              3, "the help screen")
        s.keep(help_, "help")
        icons = {("p_coin.bmp", 150, 150), ("p_tupta.bmp", 150, 200), ("p_zorko.bmp", 150, 250),
                 ("p_time.bmp", 150, 300), ("p_tupta.bmp", 370, 150), ("p_time.bmp", 420, 150),
                 ("p_zorko.bmp", 485, 150)}
        for name, x, y in sorted(icons):
            share = help_.sprite_match(data.image(name), x, y)
            check(share > 0.9, f"help screen: {name} not at ({x}, {y}) ({share:.0%} of it found)")
        keys_change_nothing(s, help_, "help screen")
        s.press("Return", lambda img: img.data == first.data, 3, "the main menu after Help")

        # Credits: five lines of small text at x 10 and Back.
        for i in (2, 3, 4, 5):
            step(s, look, "Down", MAIN_ITEMS, "N" * (i - 1) + "H" + "N" * (6 - i), f"Down to item {i}")
        credits = s.press("Return", lambda img: look.items(img, BACK) == "H"
                                and img.differing_pixels(first, item_rect(180)) > 50, 3, "the credits screen")
        s.keep(credits, "credits")
        tlo = data.image("tlo.bmp")
        for y in (130, 180, 230, 280, 330):
            changed = credits.differing_pixels(tlo, (10, y, 630, y + 8))
            check(changed > 50, f"credits screen: no text on the line at y {y}")
        keys_change_nothing(s, credits, "credits screen")
        s.press("Return", lambda img: img.data == first.data, 3, "the main menu after Credits")

        # Exit: Up wraps to it; Enter ends the program at once with status 0.
        step(s, look, "Up", MAIN_ITEMS, "NNNNNH", "Up to Exit")
        s.keydown("Return")
        t = time.monotonic()
        try:
            rc = s.wait_exit(1.0)
        finally:
            s.keyup("Return")
        log(f"   exit after {time.monotonic() - t:.2f} s, status {rc}")
        check(rc == 0, f"Exit ended the game with status {rc}:\n{s.stderr_text()}")
        check(not s.game_lines(), "the game reported: " + "; ".join(s.game_lines()))


if __name__ == "__main__":
    sys.exit(main([("menus", menus)]))
