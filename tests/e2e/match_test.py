#!/usr/bin/env python3
"""Matches in the real game: the arena, walking and jumping, the match ending by
an enemy's touch or by Esc, the game-over screen, and several matches in a row."""
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Data, Failure, Session, check, log, main, wait_for  # noqa: E402
from screens import Look, MAIN_ITEMS  # noqa: E402

class Matches:
    def __init__(self, a, s, look):
        self.a, self.s, self.look = a, s, look
        self.menu = None

    def start(self):
        """From the main menu with "1 Player" highlighted into a match; returns its first screenshot."""
        s, look = self.s, self.look
        s.wait_screen(lambda img: img.data == self.menu.data, 5, "the main menu with 1 Player highlighted")
        return s.press("Return", look.in_match, 5, "the arena and the head-up display")

    def wait_game_over(self, timeout, what):
        return self.s.wait_screen(self.look.game_over, timeout, what)

    def leave_game_over(self, over):
        """Enter on the game-over screen leads back to the main menu, as at start-up."""
        s = self.s
        # The screen stands still over the frozen last frame until Enter.
        time.sleep(0.3)
        check(s.shot().data == over.data, "the game-over screen changes while it waits for Enter")
        # Esc does nothing here: it ends matches, never the game-over screen.
        s.tap("Escape")
        time.sleep(0.4)
        check(s.shot().data == over.data, "Esc changed the game-over screen")
        s.press("Return", lambda img: img.data == self.menu.data, 5, "the main menu after the game-over screen")

    def collect(self, seconds):
        """Screenshots for the given time, as fast as they come."""
        shots, end = [], time.monotonic() + seconds
        while time.monotonic() < end:
            shots.append(self.s.shot())
        return shots


def walk_and_jump(m):
    """Holding Right moves player one about 200 pixels per second; Up makes it
    jump. The match is random (enemies drop in anywhere): a match lost before
    the measurement is over is played again."""
    s, look = m.s, m.look
    for attempt in range(1, 4):
        m.start()
        s.keydown("Right")
        try:
            shots = m.collect(1.3)
        finally:
            s.keyup("Right")
        lost = [img for img in shots if look.game_over(img)]
        seen = [(img.t, look.player(img)) for img in shots if not look.game_over(img)]
        seen = [(t, p) for t, p in seen if p]
        if lost or len(seen) < 3:
            log(f"   attempt {attempt}: match over before the walk was measured")
            s.tap("Escape")
            m.leave_game_over(m.wait_game_over(5, "the game-over screen"))
            continue
        (t0, b0), (t1, b1) = seen[0], seen[-1]
        check(t1 - t0 >= 0.4, f"only {t1 - t0:.2f} s of walking seen on screen")
        speed = (b1[0] - b0[0]) / (t1 - t0)
        log(f"   walking: x {b0[0]} -> {b1[0]} in {t1 - t0:.2f} s ({len(seen)} screenshots): {speed:.0f} px/s")
        check(120 <= speed <= 280, f"player one walks {speed:.0f} px/s with Right held, want about 200")

        # Standing on the floor, Up starts a jump: up about 100 pixels and back.
        stand = s.wait_screen(lambda img: look.game_over(img) or
                              ((p := look.player(img)) is not None and abs(p[1] - 385) <= 2), 3,
                              "player one standing on the floor")
        if look.game_over(stand):
            log(f"   attempt {attempt}: match over before the jump")
            m.leave_game_over(stand)
            continue
        s.tap("Up")
        shots = m.collect(0.9)
        tops = [(look.player(img), img) for img in shots if not look.game_over(img)]
        tops = [(p[1], img) for p, img in tops if p]
        check(tops, "player one not seen after Up")
        top, frame = min(tops, key=lambda p: p[0])
        log(f"   jump: highest y {top} (floor 385), {len(tops)} screenshots")
        if top > 385 - 60 and any(look.game_over(img) for img in shots):
            log(f"   attempt {attempt}: match over during the jump")
            m.leave_game_over(m.wait_game_over(5, "the game-over screen"))
            continue
        check(385 - top >= 60, f"player one rose only {385 - top} pixels on Up, want about 100")
        check(385 - top <= 110, f"player one rose {385 - top} pixels on Up, want about 100")
        s.keep(frame, "match")

        # Esc ends the match: the game-over screen over the last frame.
        s.tap("Escape")
        over = m.wait_game_over(3, "the game-over screen after Esc")
        m.leave_game_over(over)
        return
    raise Failure("no match lasted long enough to measure walking and jumping")


def idle_match(m, keep):
    """Left alone, player one is walked into by the first enemy within a few seconds."""
    s, look = m.s, m.look
    first = m.start()
    t = first.t
    over = m.wait_game_over(10, "the match to end by itself")
    log(f"   idle match over after about {over.t - t:.1f} s")
    check(look.in_match(over), "the game-over screen does not show the final head-up display")
    # Each number of the head-up display stands 32 pixels right of its icon.
    for x, y in ((42, 10), (192, 10), (342, 10), (492, 10), (42, 52)):
        check(over.count_keys(look.only2, (x, y, x + 100, y + 36)) > 0,
              f"no number in the head-up display at ({x}, {y})")
    player = look.player(over)
    check(player is not None, "player one is not on the game-over screen")
    enemy = look.floor_enemy_left_of(over, player[0])
    log(f"   last frame: player one at {player}, the first enemy at x {enemy}")
    check(enemy is not None and enemy + 32 >= player[0] - 6,
          f"no enemy touches player one on the last frame (player {player}, enemy x {enemy})")
    if keep:
        s.keep(over, "game_over")
    m.leave_game_over(over)


def esc_at_once(m):
    """Esc ends a match at once: the last frame shows the first enemy still far away."""
    s, look = m.s, m.look
    m.start()
    s.wait_screen(lambda img: look.player(img) is not None, 3, "player one falling into the arena")
    s.tap("Escape")
    over = m.wait_game_over(3, "the game-over screen after Esc")
    player = look.player(over)
    check(player is not None, "player one is not on the game-over screen")
    enemy = look.floor_enemy_left_of(over, player[0])
    log(f"   last frame: player one at {player}, the first enemy at x {enemy}")
    check(enemy is None or enemy + 32 < player[0] - 40,
          f"the first enemy already reached player one (player {player}, enemy x {enemy})")
    m.leave_game_over(over)


def matches(a):
    look = Look(Data(os.path.join(a.workdir, "data")))
    with Session(a.workdir, a.game, a.shots) as s:
        m = Matches(a, s, look)
        s.start_x()
        s.start_game()
        s.wait_window()
        m.menu = s.wait_screen(lambda img: look.main_menu(img, 1), 20, "the main menu")
        idle_match(m, keep=True)
        esc_at_once(m)
        walk_and_jump(m)
        idle_match(m, keep=False)

        # "Exit" still ends the program cleanly, with the cloud ticks installed.
        s.press("Up", lambda img: look.items(img, MAIN_ITEMS) == "NNNNNH", 3, "Exit highlighted")
        s.keydown("Return")
        try:
            rc = s.wait_exit(1.0)
        finally:
            s.keyup("Return")
        check(rc == 0, f"Exit after the matches ended the game with status {rc}:\n{s.stderr_text()}")
        check(not s.game_lines(), "the game reported: " + "; ".join(s.game_lines()))


if __name__ == "__main__":
    sys.exit(main([("matches", matches)]))
