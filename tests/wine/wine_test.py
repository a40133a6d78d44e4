#!/usr/bin/env python3
"""The Windows build under wine, beside the Linux build, on one virtual X
server: the same menus walked with the same keys show the same pixels in both,
and Exit ends the Windows game with status 0; a missing data file gives its
line and status 1. A one- and a two-player match are played to the game-over screen, and Exit
ends the game with status 0. The replays recorded on Linux play back to
their recorded ends. Online play between the two systems, each side hosting
once (online_wine.py). The Windows game runs from the unpacked release zip and
finds its settings file in %APPDATA% of wine's prefix (written by
scripts/wine-check.sh), which asks for a window: the Linux game is given
--window to match."""
import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Data, Session, check, kill_on_term, log, run_cases  # noqa: E402
from screens import BACK, MAIN_ITEMS, OPTION_ITEMS, Look  # noqa: E402
import play_test  # noqa: E402
import online_wine  # noqa: E402


class WineSession(Session):
    """A session for the game under wine. Its taps are held 0.18 s, not 0.1 s:
    a key passes through more threads and processes before the game's key
    table has it, and a busy machine delays them; that is still under the
    0.2 s pause the game makes after each action, so a tap cannot act twice.
    wine's window holds another of the same size: the keyboard's focus goes to
    the titled top-level one, which wine then makes the active window."""

    def tap(self, key, hold=0.18):
        super().tap(key, hold)

    def wait_window(self, timeout=20):
        super().wait_window(timeout)
        self.win = self.x("search", "--onlyvisible", "--name", "^Zorko Vider$").split()[0]
        self.focus()
        return self.win


def highlighted(i):
    return "".join("H" if k == i else "N" for k in range(1, 7))


def walk(look, data):
    """The walk through the menus: (key, what the screen then shows, its test)."""
    main = lambda img: look.main_menu(img, 1)  # noqa: E731
    steps = [("Down", "2 Players highlighted", lambda img: look.main_menu(img, 2)),
             ("Down", "Options highlighted", lambda img: look.main_menu(img, 3)),
             ("Return", "the options screen", lambda img: look.items(img, OPTION_ITEMS) == "NHN"
              and look.items(img, MAIN_ITEMS[:2]) == "--"),
             ("Down", "Back highlighted on the options screen", lambda img: look.items(img, OPTION_ITEMS) == "NNH"),
             ("Return", "the main menu after Options", main)]
    for i in (2, 3, 4):
        steps.append(("Down", f"item {i} highlighted", lambda img, i=i: look.items(img, MAIN_ITEMS) == highlighted(i)))
    steps += [("Return", "the help screen", lambda img: look.items(img, BACK) == "H"
               and img.sprite_match(data.image("p_coin.bmp"), 150, 150) > 0.9),
              ("Return", "the main menu after Help", main)]
    for i in (2, 3, 4, 5):
        steps.append(("Down", f"item {i} highlighted", lambda img, i=i: look.items(img, MAIN_ITEMS) == highlighted(i)))
    steps += [("Return", "the credits screen", lambda img: look.items(img, BACK) == "H"
               and img.differing_pixels(data.image("tlo.bmp"), (10, 180, 630, 188)) > 50),
              ("Return", "the main menu after Credits", main),
              ("Up", "Exit highlighted", lambda img: look.main_menu(img, 6))]
    return steps


def play_walk(s, look, data, shots, name):
    """Starts the game in s, walks the menus, leaves by Exit; returns the
    screenshots, the main menu first."""
    s.start_game()
    s.wait_window(30)
    check(s.title_window_visible(), f"{name}: no window titled Zorko Vider")
    seen = [s.wait_screen(lambda img: look.main_menu(img, 1), 30, f"{name}: the main menu")]
    s.keep(seen[0], f"{name}-main_menu")
    for key, what, test in walk(look, data):
        seen.append(s.press(key, test, 5, f"{name}: {what}"))
    s.keydown("Return")
    try:
        rc = s.wait_exit(10)
    finally:
        s.keyup("Return")
    check(rc == 0, f"{name}: Exit ended the game with status {rc}:\n{s.stderr_text()[-4000:]}")
    check(not s.game_lines(), f"{name}: the game reported:\n" + s.stderr_text()[-4000:])
    return seen


def same_screens(a):
    data = Data(os.path.join(a.workdir, "data"))
    look = Look(data)
    shots = {}
    for name, game, workdir, args in (("linux", a.linux_game, a.linux_workdir, ["--window"]),
                                      ("windows", a.game, a.workdir, [])):
        with (WineSession if name == "windows" else Session)(workdir, game, a.shots) as s:
            s.game_args = args
            s.start_x()
            shots[name] = play_walk(s, look, data, a.shots, name)
    what = ["the main menu"] + [w for _, w, _ in walk(look, data)]
    for i, (lin, win) in enumerate(zip(shots["linux"], shots["windows"])):
        differ = win.differing_pixels(lin, (0, 0, 640, 480))
        check(win.data == lin.data, f"{what[i]}: {differ} pixels differ between the Windows and the Linux build")
    log(f"   {len(what)} screens the same, pixel for pixel")


def missing_file(a):
    tmp = tempfile.mkdtemp(prefix="zorko-wine-data-")
    try:
        shutil.copytree(os.path.join(a.workdir, "data"), os.path.join(tmp, "data"))
        os.remove(os.path.join(tmp, "data", "tupta.bmp"))
        with Session(a.workdir, a.game) as s:
            s.start_x()
            s.start_game(cwd=tmp)
            rc = s.wait_exit(30)
            lines = s.game_lines()
            log(f"   status {rc}, {lines}")
            check(rc == 1, f"without data/tupta.bmp the game ended with status {rc}")
            check(lines == ["zorkovider: cannot load data/tupta.bmp"],
                  f"want one line naming data/tupta.bmp, got: {s.stderr_text()}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def linux_replays(a):
    """The replays recorded on Linux (tests/replays) played back by the Windows
    game, Tab held (four times as fast): at each match's end the game checks
    the steps run and the state's checksum against the recorded ones and says
    so when the match went another way. Every game-over screen is left with
    Enter; the last ends the game with status 0 and no line."""
    look = Look(Data(os.path.join(a.workdir, "data")))
    for name in ("short.zvr", "two.zvr"):
        with WineSession(a.workdir, a.game, a.shots) as s:
            online_wine.replay_to_end(s, look, os.path.join(os.path.abspath(a.replays), name), name)


def options(replays=True):
    """The wine tests' command line (tests/wine/CMakeLists.txt): the Windows
    game, the release, the Linux game beside it; the cases named, or all."""
    p = argparse.ArgumentParser()
    p.add_argument("--game", required=True, help="tests/wine/wine-game.sh")
    p.add_argument("--workdir", required=True, help="the unpacked release")
    p.add_argument("--linux-game", required=True)
    p.add_argument("--linux-workdir", required=True)
    if replays:
        p.add_argument("--replays", required=True, help="tests/replays")
    p.add_argument("--shots")
    p.add_argument("only", nargs="*")
    return p.parse_args()


if __name__ == "__main__":
    a = options()
    kill_on_term()
    # The matches of the Linux build's test, with keys held, to the game-over
    # screen and Exit, played by the Windows game.
    play_test.Session = WineSession
    cases = [("the same screens as the Linux build", same_screens), ("missing data file", missing_file),
             ("one player", lambda a: play_test.play(a, 1)), ("two players", lambda a: play_test.play(a, 2)),
             ("replays recorded on Linux", linux_replays),
             ("online: a Linux host, a Windows joiner", lambda a: online_wine.between(a, WineSession, "linux", "windows")),
             ("online: a Windows host, a Linux joiner", lambda a: online_wine.between(a, WineSession, "windows", "linux"))]
    sys.exit(run_cases([(n, f) for n, f in cases if not a.only or n in a.only], a))
