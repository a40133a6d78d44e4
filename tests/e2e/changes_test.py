#!/usr/bin/env python3
"""The copy of what changed (--fps, or a scale above 1) against the whole-frame
copy, on a 1920x1080 virtual screen: the same screens of the menus, taken
from the X server, are the whole-frame copy's pixel for pixel, enlarged; and
after a match, the game-over screen stays right when another program's window
covers the game's and goes away, and when the focus leaves the game and
comes back."""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Data, Session, _die_with_parent, check, log, main, run_quiet, wait_for  # noqa: E402
from scale_test import blocks  # noqa: E402
from scaled import Scaled, enlarge, from_xwd  # noqa: E402
from screens import MAIN_ITEMS, OPTION_ITEMS, Look  # noqa: E402

SCREEN = "1920x1080x24"


def menu_steps(look):
    """Keys through the menus, each changing part of the picture, and the
    screen each one leads to."""
    return [
        (None, lambda img: look.main_menu(img, 1), "the main menu"),
        ("Down", lambda img: look.main_menu(img, 2), "2 Players highlighted"),
        ("Down", lambda img: look.main_menu(img, 3), "Options highlighted"),
        ("Return", lambda img: look.items(img, OPTION_ITEMS) == "NHN" and look.items(img, MAIN_ITEMS[:2]) == "--",
         "the options screen"),
        ("Up", lambda img: look.items(img, OPTION_ITEMS) == "HNN", "the display item highlighted"),
        ("Down", lambda img: look.items(img, OPTION_ITEMS) == "NHN", "the sound item highlighted"),
        ("Return", lambda img: look.items(img, OPTION_ITEMS) == "NHN", "the sound switched"),
    ]


def walk(s, look):
    """The screens of menu_steps, as the game shows them on s."""
    shots = []
    for key, predicate, what in menu_steps(look):
        if key is None:
            s.wait_window()
            img = s.wait_screen(predicate, 20, what)
        else:
            img = s.press(key, predicate, 3, what)
        shots.append((what, img))
    return shots


def same_menus(a):
    """Each menu screen, after the keys that change part of it, taken with the
    copy of changes at scales 1 and 2, is the one the whole-frame copy shows."""
    look = Look(Data(os.path.join(a.workdir, "data")))
    with Session(a.workdir, a.game, a.shots, SCREEN) as s:
        s.game_args = ["--window"]  # no --fps, scale 1: the whole frame each time
        s.start_x()
        s.start_game()
        whole = walk(s, look)
    for n in (1, 2):
        with Scaled(a.workdir, a.game, a.shots, SCREEN) as s:
            s.game_args = ["--window", "--fps", "60"] + (["--scale", str(n)] if n > 1 else [])
            s.expect(n, fullscreen=False)
            s.start_x()
            s.start_game()
            for (what, want), (_, got) in zip(whole, walk(s, look)):
                pic = s.picture(got)
                check(pic.data == enlarge(want, n).data,
                      f"scale {n}, {what}: {sum(1 for p, q in zip(pic.data, enlarge(want, n).data) if p != q)} "
                      "bytes differ from the whole-frame copy")
            log(f"   scale {n}: {len(whole)} screens as the whole-frame copy shows them")
            check(not s.game_lines(), "the game reported: " + "; ".join(s.game_lines()))


def root_shot(s):
    """The whole X screen."""
    return from_xwd(run_quiet(["xwd", "-silent", "-root"], env=s.env).stdout)


def covered(a):
    """At scale 2 with --fps 60, the game-over screen after a match (a frozen
    frame that many frames of changes made) is whole blocks; another window
    over it and gone, and the focus taken away and given back, leave it as
    it was, and as a whole copy of the same frame shows it."""
    look = Look(Data(os.path.join(a.workdir, "data")))
    with Scaled(a.workdir, a.game, a.shots, SCREEN) as s:
        s.game_args = ["--window", "--fps", "60", "--scale", "2"]
        s.expect(2, fullscreen=False)
        s.start_x()
        s.start_game()
        s.wait_window()
        s.wait_screen(lambda img: look.main_menu(img, 1), 20, "the main menu")
        s.press("Return", look.in_match, 5, "a match")
        s.keydown("Right")
        try:
            s.wait_screen(lambda img: look.game_over(img) or (look.player(img) or (0,))[0] > 400, 5,
                          "player one walked right, or the match over")
        finally:
            s.keyup("Right")
        over = s.hold_until("Escape", look.game_over, 5, "the game-over screen")
        over = s.wait_screen(lambda img: img.full.data == over.full.data, 5, "the game-over screen held")
        s.keep(over.full, "changes_game_over")
        check(blocks(s, over), "the game-over screen is not made of 2x2 blocks")

        # Another program's window over the middle of the game's, then gone.
        geometry = run_quiet(["xwininfo", "-id", s.win], env=s.env).stdout.decode()
        x0 = int(geometry.split("Absolute upper-left X:")[1].split()[0])
        y0 = int(geometry.split("Absolute upper-left Y:")[1].split()[0])
        for where, name in ((f"600x400+{x0 + 300}+{y0 + 200}", "covering the game"),
                            (f"200x200+{x0 + 1400}+{y0 + 100}", "beside the game, taking the focus")):
            before = root_shot(s)
            other = subprocess.Popen(["xlogo", "-geometry", where, "-bg", "red", "-fg", "green"], env=s.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=_die_with_parent)
            try:
                wait_for(lambda: root_shot(s).data != before.data, 10, 0.1, f"another window {name}")
                if "focus" in name:
                    win = wait_for(lambda: run_quiet(["xdotool", "search", "--onlyvisible", "--class", "xlogo"],
                                                     env=s.env).stdout.decode().split(), 10, 0.1, "xlogo's window")
                    s.x("windowfocus", "--sync", win[0], check_rc=False)
                    s.focus()
            finally:
                other.kill()
                other.wait()
            log(f"   another window {name}, then gone")
            again = s.wait_screen(lambda img: img.full.data == over.full.data, 5,
                                  f"the game-over screen as it was, after another window {name}")
            check(blocks(s, again), f"after another window {name}: the picture is not made of 2x2 blocks")
        check(not s.game_lines(), "the game reported: " + "; ".join(s.game_lines()))


if __name__ == "__main__":
    sys.exit(main([("same menus", same_menus), ("covered", covered)]))
