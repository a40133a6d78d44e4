#!/usr/bin/env python3
"""The game as people install and start it: the command line's answers, the
places it finds its data from, an install made with cmake --install (its files
validated, its window's class and icon, its music), all under a virtual X server.

Run by recorded.sh (tests/e2e), which sets up the recording of everything the
game plays and names the WAV file in RECORD_WAV."""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Data, Session, check, log, run_quiet, wait_for  # noqa: E402
from installed import (check_window_identity, music_heard, run, run_installed, validate_installed,  # noqa: E402
                       wait_menu)
from screens import OPTION_ITEMS, Look  # noqa: E402

OPTIONS = ("--data", "--scale", "--window", "--fullscreen", "--mute", "--fps", "--help", "--version")


def command_line(a):
    """--help, --version and bad lines: their output and status, with DISPLAY unset, so
    that any attempt to open a window would end in "cannot open the display"."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    usage = "Usage: zorkovider [OPTION]..."
    try_help = "\nTry 'zorkovider --help' for more information.\n"
    # arguments, status, what stdout must be (None: empty), what stderr must hold (None: empty)
    cases = [
        (["--help"], 0, usage, None),
        (["-h"], 0, usage, None),
        (["--version"], 0, f"zorkovider {a.version}\n", None),
        (["--bogus"], 2, None, ["unknown option '--bogus'", try_help]),
        (["--data"], 2, None, ["option '--data' needs an argument", try_help]),
        (["--fps"], 2, None, ["option '--fps' needs an argument", try_help]),
        (["--version=1"], 2, None, ["takes no argument", try_help]),
        (["--" + "x" * 99998], 2, None, ["unknown option '--" + "x" * 38 + "...'", try_help]),
    ]
    for args, status, out, err in cases:
        r = subprocess.run([a.game, *args], env=env, cwd=a.empty, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=20)
        o, e = r.stdout.decode(), r.stderr.decode()
        log(f"   {' '.join(args)[:60]}: status {r.returncode}, {len(o)} bytes on stdout, {len(e)} on stderr")
        check(r.returncode == status, f"{args}: status {r.returncode}, want {status}\n{o}{e}")
        check("display" not in e, f"{args}: the game tried to open the display: {e}")
        if out is None:
            check(o == "", f"{args}: unexpected stdout: {o}")
        elif out == usage:
            check(o.startswith(usage), f"{args}: stdout does not begin with the usage: {o}")
            for opt in OPTIONS + ("Controls:", "player one", "player two"):
                check(opt in o, f"{args}: the usage does not mention {opt}")
        else:
            check(o == out, f"{args}: stdout {o!r}, want {out!r}")
        if err is None:
            check(e == "", f"{args}: unexpected stderr: {e}")
        else:
            for part in err:
                check(part in e, f"{args}: stderr lacks {part!r}: {e}")
            check(usage not in e and len(e.splitlines()) == 2, f"{args}: want two lines on stderr: {e[:2000]}")
    # --help and --version to a full device: the write error, and failure.
    for args in (["--help"], ["--version"]):
        with open("/dev/full", "w") as full:
            r = subprocess.run([a.game, *args], env=env, cwd=a.empty, stdout=full, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, timeout=20)
        e = r.stderr.decode()
        log(f"   {' '.join(args)} >/dev/full: status {r.returncode}, {e.strip()}")
        check(r.returncode == 1 and e == "zorkovider: write error: No space left on device\n",
              f"{args} to a full device: status {r.returncode}, stderr {e!r}")


def places(a):
    """Where the game is started from, and where it finds data/: a table. Every place
    that holds the data shows the main menu; where none does, one line names every
    place tried and the status is 1."""
    build, prefix, empty = a.workdir, a.prefix, a.empty
    in_prefix = os.path.join(prefix, "games", "zorkovider")
    # The executable moved to PREFIX/bin finds PREFIX/share/games/zorkovider too.
    in_bin = os.path.join(prefix, "bin", "zorkovider")
    os.makedirs(os.path.dirname(in_bin), exist_ok=True)
    shutil.copy2(in_prefix, in_bin)
    installed_data = os.path.join(prefix, "share", "games", "zorkovider") + "/"
    nowhere = os.path.join(empty, "nowhere")
    # A folder with a data/ of its own that holds none of the game's files (a home
    # folder's ~/data): passed over for the installed data.
    stray = os.path.join(a.tmp, "stray")
    os.makedirs(os.path.join(stray, "data", "music"), exist_ok=True)
    for name in ("notes.txt", "photo.bmp", "music/zorko.mid"):
        with open(os.path.join(stray, "data", name), "w") as f:
            f.write("not the game's\n")
    # what, executable, working directory, arguments, None (the main menu) or the line on stderr
    cases = [
        ("build folder", a.game, build, [], None),
        ("install prefix, started from /", in_prefix, "/", [], None),
        ("install prefix, started from a folder without data/", in_prefix, empty, [], None),
        ("install prefix, executable in bin/", in_bin, empty, [], None),
        ("install prefix, started from a folder with an unrelated data/", in_prefix, stray, [], None),
        ("--data with the build folder", a.game, empty, ["--data", build], None),
        ("--data with the install folder", in_prefix, "/", ["--data", installed_data], None),
        ("a folder that holds nothing", a.game, empty, [],
         f"zorkovider: no data/ folder with the game's files in {empty}/, {a.installed_at}/"),
        ("--data with a folder that holds nothing", in_prefix, empty, ["--data", nowhere],
         f"zorkovider: no data/ folder with the game's files in {nowhere}/"),
    ]
    if os.path.isdir(os.path.join(a.installed_at, "data")):
        log(f"   {a.installed_at} holds data/ on this machine: the case of no data at all is left out")
        cases = [c for c in cases if c[0] != "a folder that holds nothing"]
    look = Look(Data(os.path.join(build, "data")))
    with Session(build, a.game, a.shots) as s:
        s.start_x()
        for what, game, cwd, args, line in cases:
            s.game_path, s.game_args = game, args
            s.start_game(cwd=cwd)
            if line is None:
                img = wait_menu(s, look, what)
                log(f"   {what}: the main menu")
                if what == "install prefix, started from a folder without data/":
                    s.keep(img, "installed_main_menu")
                s.stop_game()
            else:
                rc = s.wait_exit(20)
                log(f"   {what}: status {rc}, {s.game_lines()}")
                check(rc == 1, f"{what}: status {rc}, want 1: {s.stderr_text()}")
                check(s.game_lines() == [line], f"{what}: want the one line\n  {line}\ngot\n{s.stderr_text()}")


def installed_files(a):
    """The install prefix's desktop entry, metadata, manual page and icons."""
    validate_installed(a.prefix)


def window(a):
    """The installed game's window has its own class name and the icon drawn by gen_art."""
    look = Look(Data(os.path.join(a.workdir, "data")))
    with Session(a.workdir, os.path.join(a.prefix, "games", "zorkovider"), a.shots) as s:
        s.start_x()
        s.start_game(cwd=a.empty)
        wait_menu(s, look, "installed game")
        check_window_identity(s, os.path.join(a.workdir, "icons", "zorkovider-32.png"))


def under_a_window_manager(a):
    """Under a window manager that puts each window in a frame of its own (twm), the
    game in a window and fullscreen gives its class, title and icon to its own windows
    only, never to the manager's frame; the manager ended, its frames gone, the game
    goes on."""
    look = Look(Data(os.path.join(a.workdir, "data")))
    for mode, own in (("--window", 1), ("--fullscreen", 2)):
        with Session(a.workdir, os.path.join(a.prefix, "games", "zorkovider"), a.shots) as s:
            s.start_x()
            rc = os.path.join(s.tmp, "twmrc")
            with open(rc, "w") as f:
                f.write("RandomPlacement\nUsePPosition \"on\"\n")
            wm = subprocess.Popen(["twm", "-f", rc], env=s.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            try:
                s.game_args = [mode]
                s.start_game(cwd=a.empty)
                wait_menu(s, look, f"under twm, {mode}")
                r = run_quiet(["xdotool", "search", "--classname", "^zorkovider$"], env=s.env)
                marked = r.stdout.decode().split()
                parents = {}
                for w in marked:
                    tree = run_quiet(["xwininfo", "-tree", "-id", w], env=s.env).stdout.decode()
                    m = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
                    parents[w] = str(int(m.group(1), 16)) if m else None
                log(f"   {mode}: windows of class zorkovider: {marked}, their parents {parents}")
                check(len(marked) == own, f"{mode}: want the game's {own} own windows marked, got {marked}")
                check(not set(parents.values()) & set(marked),
                      f"{mode}: a window that holds another of the game's is marked: twm's frame")
                if mode == "--window":
                    check_window_identity(s, os.path.join(a.workdir, "icons", "zorkovider-32.png"))
                wm.kill()
                wm.wait()
                s.focus()  # the keyboard's focus went with the manager
                s.press("Down", lambda img: look.main_menu(img, 2), 5, f"{mode}: the menu after twm ended")
                check(not s.game_lines(), "the game said:\n" + s.stderr_text()[-2000:])
            finally:
                if wm.poll() is None:
                    wm.kill()
                    wm.wait()


def music(a):
    """Music from the build folder and from the install prefix started elsewhere: in the
    prefix the library can only find the patch index because the game hands it over
    (nothing lies beside the executable in games/)."""
    look = Look(Data(os.path.join(a.workdir, "data")))
    check(os.path.exists(os.path.join(a.workdir, "default.cfg")),
          "no patch index in the build folder (Debian package freepats, target patch_index)")
    check(not os.path.exists(os.path.join(a.prefix, "games", "default.cfg")), "a patch index beside the executable")
    for what, game, cwd in (("build folder", a.game, a.workdir),
                            ("install prefix", os.path.join(a.prefix, "games", "zorkovider"), a.empty)):
        with Session(a.workdir, game, a.shots) as s:
            s.start_x()
            s.start_game(cwd=cwd)
            wait_menu(s, look, what)
            music_heard(s, look, a.wav, what)
    # A named pipe as the patch index beside data/ would hold the synthesiser's
    # start in open() for ever: the game names it and plays without music. The
    # same pipe named as the patches of the player's own allegro.cfg (the
    # recording's settings kept beside it) is named alike.
    piped = os.path.join(a.tmp, "piped")
    shutil.copytree(os.path.join(a.workdir, "data"), os.path.join(piped, "data"))
    os.mkfifo(os.path.join(piped, "default.cfg"))
    own = os.path.join(a.tmp, "own-allegro")
    os.mkdir(own)
    with open(os.path.join(os.environ["ALLEGRO"], "allegro.cfg")) as f:
        recording_cfg = f.read()
    with open(os.path.join(own, "allegro.cfg"), "w") as f:
        f.write(recording_cfg.replace("[sound]\n", f"[sound]\npatches = {piped}/default.cfg\n", 1))
    want = f"zorkovider: cannot use the patch index {piped}/default.cfg: not a regular file; playing without music"
    for what, args, env in (("a named pipe as the patch index", ["--data", piped], {}),
                            ("a named pipe as the player's own patches", [], {"ALLEGRO": own})):
        with Session(a.workdir, os.path.join(a.prefix, "games", "zorkovider"), a.shots) as s:
            s.start_x()
            s.game_args = args
            s.env.update(env)
            s.start_game(cwd=a.empty)
            s.wait_window(30)
            s.wait_screen(lambda img: look.main_menu(img, 1), 30, f"the main menu ({what})")
            check(s.game_lines() == [want], f"want the one line\n  {want}\ngot\n{s.stderr_text()}")
            # The match starts its tune: the synthesiser would read the index now.
            s.press("Return", look.in_match, 10, f"a match ({what})")
            s.hold_until("Escape", lambda img: look.game_over(img), 10, "the game-over screen")
            log(f"   {what}: said once; the menu, a match and its end")

CASES = [("command_line", command_line), ("places", places), ("installed_files", installed_files),
         ("window", window), ("under a window manager", under_a_window_manager), ("music", music)]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--game", required=True, help="the game in the build folder")
    p.add_argument("--workdir", required=True, help="the build folder")
    p.add_argument("--shots")
    p.add_argument("--version", required=True, help="the version --version must print")
    p.add_argument("--installed-at", required=True, help="the data folder compiled in")
    p.add_argument("only", nargs="*")
    a = p.parse_args()
    a.workdir, a.game = os.path.abspath(a.workdir), os.path.abspath(a.game)

    def prepare(a):
        a.prefix = os.path.join(a.tmp, "prefix")
        rc, out = run(["cmake", "--install", a.workdir, "--prefix", a.prefix])
        check(rc == 0, "cmake --install failed:\n" + out)
    return run_installed(CASES, a, prepare)


if __name__ == "__main__":
    sys.exit(main())
