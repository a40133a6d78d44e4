#!/usr/bin/env python3
"""Replays in the real game: a match played with --record while keys are sent,
then played back with --replay. Every screenshot taken while it was played is
one of the replay's frames, stepped through one at a time (P, then N), and the
game-over screens are the same to the pixel; the replay ends with status 0.
A recording ended by Ctrl-C in the middle of a match plays back up to where it
stopped, and Esc on the replay's game-over screen leaves it (status 0)."""
import os
import signal
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Data, Failure, Session, check, log, main, wait_for  # noqa: E402
from screens import Look, exit_from_menu  # noqa: E402


def record(a, look, path, end):
    """Plays a one-player match with --record: Right held until player one is
    past x 400, then screenshots of the match as it goes on, then end(s) ends
    it. Returns the match's screenshots and the last screenshot."""
    with Session(a.workdir, a.game, a.shots) as s:
        s.game_args = ["--record", path]
        s.start_x()
        s.start_game()
        s.wait_window()
        s.wait_screen(lambda img: look.main_menu(img, 1), 20, "the main menu")
        s.press("Return", look.in_match, 5, "a match")
        s.keydown("Right")
        try:
            s.wait_screen(lambda img: (look.player(img) or (0, 0))[0] > 400, 10, "player one past x 400")
        finally:
            s.keyup("Right")
        shots = []

        def seen():
            img = s.shot()
            if look.in_match(img) and not look.game_over(img) and (not shots or img.data != shots[-1].data):
                shots.append(img)
            return len(shots) >= 8 or look.game_over(img)
        wait_for(seen, 10, 0.0, "8 frames of the match")
        return shots, end(s)


def esc_and_exit(s, look):
    over = s.hold_until("Escape", look.game_over, 5, "the game-over screen")
    s.press("Return", lambda img: look.main_menu(img, 1), 5, "the main menu after the match")
    exit_from_menu(s, look, 10)
    return over


def ctrl_c(s, look):
    last = s.shot()
    s.game.send_signal(signal.SIGINT)
    rc = s.wait_exit(10)
    check(rc == 128 + signal.SIGINT, f"Ctrl-C ended the recording game with status {rc}")
    return last


def replay_steps(a, look, path, leave="Return"):
    """Plays the replay, stands it still at its first match frame (P) and
    steps through it (N) to its game-over screen; returns every frame and the
    game-over screen, then leaves with `leave` (Enter, or Esc): status 0."""
    with Session(a.workdir, a.game, a.shots) as s:
        s.game_args = ["--replay", path]
        s.start_x()
        s.start_game()
        s.wait_window()
        s.wait_screen(look.in_match, 20, "the replay's match")
        frames = {}
        # P stands it still: two screenshots a moment apart are then the same.
        still = None

        def stands():
            nonlocal still
            img = s.shot()
            same = still is not None and img.data == still.data
            still = img
            return same
        for attempt in range(3):
            s.tap("p", 0.05)
            try:
                wait_for(stands, 2, 0.1, "the replay standing still")
                break
            except Failure:
                log("   P had no effect, pressed again")
        wait_for(stands, 2, 0.1, "the replay standing still")
        frames[still.data] = still
        # A step may show the same picture (nothing on screen moved), and a
        # tap the game missed plays no step; one tap never plays two.
        over, same = None, 0
        for n in range(3000):
            if look.game_over(still):
                over = still
                break
            s.tap("n", 0.03)
            try:
                still = s.wait_screen(lambda img: img.data != still.data, 0.5, f"step {n}", keep_failure=False)
                frames[still.data] = still
                same = 0
            except Failure:
                same += 1
                check(same < 20, "N plays no step of the replay")
        check(over is not None, "the replay did not reach its game-over screen")
        s.tap(leave)
        rc = s.wait_exit(10)
        check(rc == 0, f"the replay left with {leave} ended with status {rc}:\n{s.stderr_text()[-2000:]}")
        check(not s.game_lines(), "the replay reported:\n" + s.stderr_text()[-2000:])
        log(f"   {len(frames)} frames stepped through")
        return frames, over


def recorded_and_replayed(a):
    look = Look(Data(os.path.join(a.workdir, "data")))
    path = os.path.join(a.workdir, "e2e-replay.zvr")
    if os.path.exists(path):
        os.remove(path)
    shots, over = record(a, look, path, lambda s: esc_and_exit(s, look))
    frames, replayed_over = replay_steps(a, look, path)
    missing = [i for i, img in enumerate(shots) if img.data not in frames]
    check(not missing, f"{len(missing)} of {len(shots)} screenshots of the match are no frame of its replay")
    check(replayed_over.data == over.data, "the replay's game-over screen differs from the match's")


def cut_by_ctrl_c(a):
    look = Look(Data(os.path.join(a.workdir, "data")))
    path = os.path.join(a.workdir, "e2e-replay-cut.zvr")
    if os.path.exists(path):
        os.remove(path)
    record(a, look, path, lambda s: ctrl_c(s, look))
    frames, _ = replay_steps(a, look, path, leave="Escape")
    check(len(frames) > 30, f"the cut replay showed only {len(frames)} frames")


if __name__ == "__main__":
    sys.exit(main([("recorded and replayed", recorded_and_replayed), ("cut by Ctrl-C", cut_by_ctrl_c)]))
