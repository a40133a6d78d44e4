#!/usr/bin/env python3
"""The real game where things are missing: no display, a missing data file, an
optional image missing."""
import os
import shutil
import signal
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Data, Session, check, log, main  # noqa: E402
from screens import Look  # noqa: E402


def ended_cleanly(rc, what):
    if rc < 0:
        check(False, f"{what}: the game was killed by signal {signal.Signals(-rc).name}")
    check(rc != 0, f"{what}: the game ended with status 0")


def no_display(a):
    """Each says what really went wrong, on one line."""
    with Session(a.workdir, a.game) as s:
        s.start_x()
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        cases = [("DISPLAY unset", env, "DISPLAY is not set"),
                 ("no X server behind DISPLAY", dict(env, DISPLAY=":4242"), "no X server answers at :4242"),
                 ("a screen the X server does not have", dict(env, DISPLAY=s.env["DISPLAY"] + ".7"),
                  f"the X server at {s.env['DISPLAY']} has no screen 7 (it has only screen 0)"),
                 ("no display's name", dict(env, DISPLAY="nothing\x1b[2J"),
                  "DISPLAY=nothing\\x1B[2J names no display")]
        for what, e, want in cases:
            s.start_game(env=e)
            rc = s.wait_exit(20)
            ended_cleanly(rc, what)
            lines = s.stderr_text().splitlines()
            log(f"   {what}: status {rc}, stderr {lines}")
            check(len(lines) == 1, f"{what}: want one line on stderr, got {lines}")
            check(lines[0].startswith("zorkovider: cannot open the display: " + want),
                  f"{what}: want the display's fault ({want}), got: {lines[0]}")


def data_copy(workdir, without):
    """A temporary folder with a copy of data/ lacking one file."""
    tmp = tempfile.mkdtemp(prefix="zorko-e2e-data-")
    shutil.copytree(os.path.join(workdir, "data"), os.path.join(tmp, "data"))
    os.remove(os.path.join(tmp, "data", without))
    return tmp


def missing_file(a):
    tmp = data_copy(a.workdir, "tupta.bmp")
    try:
        with Session(a.workdir, a.game) as s:
            s.start_x()
            s.start_game(cwd=tmp)
            rc = s.wait_exit(20)
            ended_cleanly(rc, "without data/tupta.bmp")
            lines = s.game_lines()
            log(f"   status {rc}, {lines}")
            check(lines == ["zorkovider: cannot load data/tupta.bmp"],
                  f"want one line naming data/tupta.bmp, got: {s.stderr_text()}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def optional_image_missing(a):
    look = Look(Data(os.path.join(a.workdir, "data")))
    tmp = data_copy(a.workdir, "p_multik.bmp")
    try:
        with Session(a.workdir, a.game) as s:
            s.start_x()
            s.start_game(cwd=tmp)
            s.wait_window()
            s.wait_screen(lambda img: look.main_menu(img, 1), 20, "the main menu")
            s.press("Up", lambda img: look.main_menu(img, 6), 3, "Exit highlighted")
            s.keydown("Return")
            try:
                rc = s.wait_exit(2)
            finally:
                s.keyup("Return")
            check(rc == 0, f"Exit ended the game with status {rc}: {s.stderr_text()}")
            check(not s.game_lines(), "the game reported: " + "; ".join(s.game_lines()))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main([("no display", no_display), ("missing data file", missing_file),
                   ("optional image missing", optional_image_missing)]))
