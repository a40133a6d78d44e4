#!/usr/bin/env python3
"""A one-player and a two-player match of the real game with keys held, then
Exit: the program ends with status 0 and reports nothing. Run by every build,
and by the sanitizer builds, where any report of a sanitizer fails it."""
import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Data, Session, log, main, wait_for  # noqa: E402
from screens import Look, exit_from_menu  # noqa: E402


def play(a, players):
    look = Look(Data(os.path.join(a.workdir, "data")))
    keys = ["Right", "Up"] + (["a", "w"] if players == 2 else [])
    with Session(a.workdir, a.game, a.shots) as s:
        s.start_x()
        s.start_game()
        s.wait_window()
        s.wait_screen(lambda img: look.main_menu(img, 1), 20, "the main menu")
        if players == 2:
            s.press("Down", lambda img: look.main_menu(img, 2), 3, "2 Players highlighted")
        s.press("Return", look.in_match, 5, "a match")
        # Keys held: player one walks onto the right trampoline and bounces,
        # player two walks left and jumps, until the match has drawn 20 frames
        # that differ, or it ends.
        frames = []
        for k in keys:
            s.keydown(k)
        try:
            def played():
                img = s.shot()
                if look.game_over(img):
                    return True
                if not frames or img.data != frames[-1].data:
                    frames.append(img)
                return len(frames) >= 20
            wait_for(played, 30, 0.0, "20 frames of the match")
        finally:
            for k in keys:
                s.keyup(k)
        log(f"   {len(frames)} frames seen")
        s.hold_until("Escape", look.game_over, 5, "the game-over screen")
        s.press("Return", lambda img: look.main_menu(img, 1), 5, "the main menu after the match")
        exit_from_menu(s, look, 10)

if __name__ == "__main__":
    sys.exit(main([("one player", lambda a: play(a, 1)), ("two players", lambda a: play(a, 2))]))
