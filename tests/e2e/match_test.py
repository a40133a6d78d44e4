#!/usr/bin/env python3
"""Matches in the real game: the arena, walking and jumping, the match ending by
an enemy's touch or by Esc, the game-over screen, and several matches in a row."""
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Data, Failure, Session, check, log, main, scaled  # noqa: E402
from screens import Look, exit_from_menu  # noqa: E402


class Matches:
    """The steps between the main menu, a match and the game-over screen."""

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
        # The screen stands still over the frozen last frame until Enter. (Nothing
        # to wait for here: a slower machine only looks for a longer time.)
        time.sleep(scaled(0.3))
        check(s.shot().data == over.data, "the game-over screen changes while it waits for Enter")
        # Esc does nothing here: it ends matches, never the game-over screen.
        s.tap("Escape", scaled(0.1))
        time.sleep(scaled(0.4))
        check(s.shot().data == over.data, "Esc changed the game-over screen")
        s.press("Return", lambda img: img.data == self.menu.data, 5, "the main menu after the game-over screen")

    def collect_until(self, done, timeout):
        """Screenshots as fast as they come, until done(shots) holds or the
        (scaled) timeout has passed."""
        shots, end = [], time.monotonic() + scaled(timeout)
        while time.monotonic() < end:
            shots.append(self.s.shot())
            if done(shots):
                break
        return shots


def walk_and_jump(m):
    """Holding Right moves player one about 200 pixels per second; Up makes it
    jump about 100 pixels high. The match is random (enemies drop in anywhere)
    and a busy machine may hold the game's drawing back for a moment: a match
    lost or measured wrong is played again, and only three wrong ones fail."""
    s, look = m.s, m.look
    faults = []
    for attempt in range(1, 4):
        m.start()
        fault = walk_then_jump(m)
        if fault is None:
            return
        log(f"   attempt {attempt}: {fault}")
        faults.append(fault)
        m.leave_game_over(s.hold_until("Escape", look.game_over, 5, "the game-over screen"))
    raise Failure("; ".join(faults))


def walk_then_jump(m):
    """One match: walk right, stop, jump, Esc. Returns what went wrong, or None."""
    s, look = m.s, m.look

    # The speed is measured between the first and the last screenshot that show
    # player one walking, over the times they were taken: however few
    # screenshots a busy machine allows. Right is let go once he is seen past
    # x 420, well before the right trampoline (x 576) would throw him up.
    def walking(shots):
        return [(img.t, p) for img in shots if (p := look.player(img))]

    def measured(shots):
        seen = walking(shots)
        far = seen and seen[-1][1][0] >= 420
        return look.game_over(shots[-1]) or far or (len(seen) >= 6 and seen[-1][0] - seen[0][0] >= 1.0)
    s.keydown("Right")
    try:
        shots = m.collect_until(measured, 4)
    finally:
        s.keyup("Right")
    if any(look.game_over(img) for img in shots):
        return "match over before the walk was measured"
    seen = walking(shots)
    if len(seen) < 2 or seen[-1][0] - seen[0][0] < 0.3:
        return f"player one seen walking on {len(seen)} screenshots only"
    (t0, p0), (t1, p1) = seen[0], seen[-1]
    speed = (p1[0] - p0[0]) / (t1 - t0)
    log(f"   walking: x {p0[0]} -> {p1[0]} in {t1 - t0:.2f} s ({len(seen)} screenshots): {speed:.0f} px/s")
    if not 120 <= speed <= 280:
        return f"player one walks {speed:.0f} px/s with Right held, want about 200"

    # Standing on the floor, Up starts a jump: up about 100 pixels and back.
    # Up is held until a screenshot shows him rising (the game polls held keys),
    # then the jump is followed until he is back on the floor. A busy machine
    # may take too few screenshots to catch the top of a jump: he jumps again,
    # up to five times; a jump seen higher than 110 pixels fails at once.
    def on_floor(img):
        return look.game_over(img) or ((p := look.player(img)) is not None and abs(p[1] - 385) <= 2)
    best, frame = None, None
    for jump in range(5):
        stand = s.wait_screen(on_floor, 3, "player one standing on the floor")
        if look.game_over(stand):
            return "match over before the jump"
        s.keydown("Up")
        try:
            s.wait_screen(lambda img: look.game_over(img) or
                          ((p := look.player(img)) is not None and p[1] < 375), 3, "player one rising after Up")
        finally:
            s.keyup("Up")
        shots = m.collect_until(lambda shots: on_floor(shots[-1]), 3)
        if any(look.game_over(img) for img in shots):
            return "the match ended during the jump"
        tops = [(p[1], img) for img in shots if (p := look.player(img))]
        if not tops:
            return "player one not seen after Up"
        top, img = min(tops, key=lambda p: p[0])
        log(f"   jump {jump + 1}: highest y seen {top} (floor 385), {len(tops)} screenshots")
        if 385 - top > 110:
            return f"player one rose {385 - top} pixels on Up, want about 100"
        if best is None or top < best:
            best, frame = top, img
        if 385 - best >= 60:
            break
    if 385 - best < 60:
        return f"player one rose {385 - best} pixels at most on Up, want about 100"
    s.keep(frame, "match")

    # Esc ends the match: the game-over screen over the last frame.
    m.leave_game_over(s.hold_until("Escape", look.game_over, 3, "the game-over screen after Esc"))
    return None


def idle_match(m, keep):
    """Left alone, player one is walked into by the first enemy within a few
    seconds. The game-over screen shows the final head-up display."""
    s, look = m.s, m.look
    first = m.start()
    over = m.wait_game_over(10, "the match to end by itself")
    log(f"   idle match over after about {over.t - first.t:.1f} s")
    if not look.in_match(over):
        s.keep(over, "failed-game-over-hud")
        shares = {**look.hud_icons(over), "trampolines": look.trampolines(over)}
        check(False, f"the game-over screen does not show the final head-up display: {shares}")
    # Each number of the head-up display stands 32 pixels right of its icon.
    numbers = [(42, 10), (192, 10), (342, 10), (492, 10), (42, 52)]
    for x, y in numbers:
        check(over.count_keys(look.only2, (x, y, x + 100, y + 36)) > 0,
              f"no number in the head-up display at ({x}, {y})")
    # No kill and no coin lost: the kills (0) and coins (-1) read as on the
    # first frame, so the match ended by a death.
    for x, y in ((42, 10), (42, 52)):
        rect = (x, y, x + 100, y + 36)
        check(over.key_positions(look.only2, rect) == first.key_positions(look.only2, rect),
              f"the head-up display number at ({x}, {y}) changed during an idle match")
    player = look.player(over)
    check(player is not None and abs(player[0] - 256) <= 3 and abs(player[1] - 385) <= 2,
          f"player one is not standing where it landed: {player}")
    # The last frame drawn may lag behind the death on a busy machine (the
    # drawing thread was held back while the enemy went on walking): the
    # first enemy is on its way, and usually touching.
    enemy = look.floor_enemy_left_of(over, player[0])
    log(f"   last frame: player one at {player}, the first enemy at x {enemy}")
    check(enemy is not None and enemy > 70, f"the first enemy did not walk toward player one: x {enemy}")
    if keep:
        s.keep(over, "game_over")
    m.leave_game_over(over)


def esc_at_once(m):
    """Esc ends a match at once: the last frame shows the first enemy still far
    from player one (x 256). A match that a busy machine let run until the
    enemy arrived proves nothing and is played again."""
    s, look = m.s, m.look
    for attempt in range(1, 4):
        m.start()
        over = s.hold_until("Escape", look.game_over, 3, "the game-over screen after Esc")
        enemy = look.floor_enemy_left_of(over, 256)
        log(f"   Esc: last frame with the first enemy at x {enemy}")
        m.leave_game_over(over)
        if enemy is None or enemy + 32 < 256 - 40:
            return
        log(f"   attempt {attempt}: the enemy had already reached player one")
    raise Failure("every match ended by the first enemy's touch, none at once on Esc")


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
        exit_from_menu(s, look, 1.0)

if __name__ == "__main__":
    sys.exit(main([("matches", matches)]))
