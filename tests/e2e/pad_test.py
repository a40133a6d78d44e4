#!/usr/bin/env python3
"""Gamepads through the library's real Linux joystick driver.

The driver opens the device named by the library's setting [joystick]
joystick_device_0 (and _1): an allegro.cfg in a folder of this test, found
through the ALLEGRO variable, names a named pipe there. A small library
preloaded into the game (fakejs.c) answers the driver's ioctls for the pipe as
a pad of 8 axes and 11 buttons; the test writes the pad's events (struct
js_event) into the pipe. A tap is a press that the game sees at exactly one
poll (see fakejs.c); a hold lasts until the screen shows what it did.

  pad alone: the menus walked, a match started, walked, jumped and ended, the
    game-over screen left and the game ended, all with the pad.
  pad and keyboard: a pad plugged in after the start is found on the next
    return to the main menu; then a two-player match with player one on the
    pad and player two on the keyboard.
  accelerometer: a laptop's accelerometer (three axes, no button) at the first
    device, tilted all the while, is no pad: it moves no menu and takes no
    pad's number; the real pad, at the third device past a missing second, is
    found and steers player one.
  unplugged: a pad unplugged while its d-pad holds down lets go at once: the
    menu's highlight, which moved every 200 ms, stops; the keys still work."""
import os
import struct
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Data, Failure, Session, check, keyset_of, log, main, wait_for  # noqa: E402
from screens import MAIN_ITEMS, OPTION_ITEMS, Look  # noqa: E402

# The pad's layout as Linux gives a common pad of 8 axes: the left stick on
# axes 0 and 1, the d-pad on axes 6 and 7 (up and left negative); button 0 is
# the south face button, 7 Start.
STICK_X, STICK_Y, DPAD_X, DPAD_Y = 0, 1, 6, 7
SOUTH, START = 0, 7
FULL = 32767
JS_EVENT_BUTTON, JS_EVENT_AXIS = 0x01, 0x02
END_OF_POLL = 0x80000000  # fakejs.c: the driver's poll ends after this event


class Pad:
    """The named pipe the game reads as its first pad. Opened for reading and
    writing here, so that it never blocks and its events wait in it while the
    game closes and opens the device again (before every main menu).

    Its left stick rests a little off-centre, as worn sticks do, inside the
    game's dead zone (25 %): the game must not take that for a push."""
    REST = {STICK_X: 3500, STICK_Y: -3000}

    def __init__(self, path, shape=None):
        """shape: "AXES BUTTONS NAME" for fakejs.c, else a common pad's."""
        self.path = path
        os.mkfifo(path)
        if shape:
            with open(path + ".shape", "w") as f:
                f.write(shape + "\n")
        self.fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
        self.reopened()

    def reopened(self):
        """The sticks' state, as Linux reports it to whoever opens the device
        (the game does before every main menu)."""
        for a, v in self.REST.items():
            self.axis(a, v)

    def event(self, kind, number, value, end_of_poll=False):
        t = int(time.monotonic() * 1000) & 0x7FFFFFFF
        os.write(self.fd, struct.pack("<IhBB", t | (END_OF_POLL if end_of_poll else 0), value, kind, number))

    def button(self, b, down):
        self.event(JS_EVENT_BUTTON, b, 1 if down else 0)

    def axis(self, a, value):
        self.event(JS_EVENT_AXIS, a, value)

    def tap_button(self, b):
        self.event(JS_EVENT_BUTTON, b, 1, end_of_poll=True)
        self.button(b, False)

    def tap_axis(self, a, value):
        self.event(JS_EVENT_AXIS, a, value, end_of_poll=True)
        self.let_go(a)

    def let_go(self, a):
        """An axis back at rest."""
        self.axis(a, self.REST.get(a, 0))

    def close(self):
        os.close(self.fd)


class PadSession(Session):
    """A session whose game reads the pad's pipe through the real driver."""

    def __init__(self, a, plugged=True, devices=("pad0", "no-pad")):
        """devices: the files named as the library's joystick devices 0, 1...,
        in this session's folder; the pad is the one named pad0."""
        super().__init__(a.workdir, a.game, a.shots)
        folder = os.path.join(self.tmp, "allegro")
        os.makedirs(folder)
        self.pad_path = os.path.join(self.tmp, "pad0")
        with open(os.path.join(folder, "allegro.cfg"), "w") as f:
            f.write("[joystick]\n" + "".join(f"joystick_device_{i} = {os.path.join(self.tmp, d)}\n"
                                              for i, d in enumerate(devices)))
        self.env["ALLEGRO"] = folder
        self.env["LD_PRELOAD"] = a.fakejs
        self.pad = Pad(self.pad_path) if plugged else None

    def plug(self):
        self.pad = Pad(self.pad_path)

    def close(self):
        if self.pad:
            self.pad.close()
        super().close()

    def pad_step(self, act, predicate, what):
        """Does something with the pad and waits for the screen it leads to."""
        act()
        return self.wait_screen(predicate, 3, what)


def menu_is(look, ys, want):
    return lambda img: look.items(img, ys) == want


class Character:
    """A character's x on the screen in a two-player match, from the colours
    that only its own sprites have there."""
    SPRITES = {"zorko": ("zorko.bmp", "zorko_g.bmp", "zorko_j.bmp"),
               "wesko": ("wesko.bmp", "wesko_g.bmp", "wesko_j.bmp")}
    SCENE = ("tlo.bmp", "chmur.bmp", "tramp0.bmp", "tramp1.bmp", "tupta.bmp", "tupta_d.bmp", "p_coin.bmp",
             "p_tupta.bmp", "p_zorko.bmp", "p_time.bmp", "p_points.bmp", "font1.pcx", "font2.pcx")

    def __init__(self, data, who):
        mine = keyset_of([data.image(n) for n in self.SPRITES[who]])
        other = "wesko" if who == "zorko" else "zorko"
        self.only = mine - keyset_of([data.image(n) for n in self.SCENE + self.SPRITES[other]])
        check(self.only, f"{who}'s sprites have no colour of their own")
        self.box = data.image(self.SPRITES[who][0]).find_keys(self.only, (0, 0, 32, 32))
        check(self.box, f"{who}'s standing sprite has none of its own colours")

    def x(self, img):
        b = img.find_keys(self.only, (0, 90, 640, 480))
        if b is None or b[4] < 10:
            return None
        return (b[0] + b[2] - self.box[0] - self.box[2]) // 2


def walk_and_jump(s, look):
    """In a one-player match: the stick walks player one right, the south
    button makes him jump. Returns what went wrong, or None."""
    pad = s.pad
    first = s.wait_screen(lambda img: look.game_over(img) or look.player(img), 5, "player one in the arena")
    if look.game_over(first):
        return "the match ended before the walk"
    x0 = look.player(first)[0]
    pad.axis(STICK_X, FULL)
    try:
        img = s.wait_screen(lambda img: look.game_over(img) or ((p := look.player(img)) and p[0] >= x0 + 60),
                            4, "player one walking right on the stick")
    finally:
        pad.let_go(STICK_X)
    if look.game_over(img):
        return "the match ended during the walk"
    log(f"   walked on the stick: x {x0} -> {look.player(img)[0]}")

    # Standing, with the stick back at rest: he jumps straight up. Standing is
    # on the floor at the same x in two screenshots in a row: the game may take
    # a pass or two to read the stick let go.
    last = [None]

    def on_floor(img):
        if look.game_over(img):
            return True
        p = look.player(img)
        was, last[0] = last[0], p
        return p is not None and abs(p[1] - 385) <= 2 and was is not None and was[0] == p[0]
    stand = s.wait_screen(on_floor, 4, "player one on the floor")
    if look.game_over(stand):
        return "the match ended before the jump"
    pad.button(SOUTH, True)
    try:
        img = s.wait_screen(lambda img: look.game_over(img) or ((p := look.player(img)) and p[1] < 365),
                            3, "player one rising after the south button")
    finally:
        pad.button(SOUTH, False)
    if look.game_over(img):
        return "the match ended during the jump"
    s.keep(img, "pad_jump")
    (x1, y1), x2 = look.player(img), look.player(stand)[0]
    log(f"   jumped on the south button: y {y1}, x {x2} -> {x1}")
    check(abs(x1 - x2) <= 3, f"player one moved sideways from x {x2} to {x1} with the stick at rest")
    return None


def pad_alone(a):
    look = Look(Data(os.path.join(a.workdir, "data")))
    with PadSession(a) as s:
        s.start_x()
        s.start_game(env=s.env)
        s.wait_window()
        s.wait_screen(lambda img: look.main_menu(img, 1), 20, "the main menu")
        pad = s.pad

        # The menus: the d-pad and the stick move the highlight, south chooses.
        s.pad_step(lambda: pad.tap_axis(DPAD_Y, FULL), menu_is(look, MAIN_ITEMS, "NHNNNN"), "d-pad down to 2 Players")
        s.pad_step(lambda: pad.tap_axis(STICK_Y, FULL), menu_is(look, MAIN_ITEMS, "NNHNNN"), "stick down to Options")
        s.pad_step(lambda: pad.tap_button(SOUTH), menu_is(look, OPTION_ITEMS, "NHN"), "south: the options screen")
        s.pad_step(lambda: pad.tap_axis(DPAD_Y, FULL), menu_is(look, OPTION_ITEMS, "NNH"), "d-pad down to Back")
        s.pad_step(lambda: pad.tap_axis(STICK_Y, -FULL), menu_is(look, OPTION_ITEMS, "NHN"), "stick up to sound")
        s.pad_step(lambda: pad.tap_axis(DPAD_Y, FULL), menu_is(look, OPTION_ITEMS, "NNH"), "d-pad down to Back")
        s.pad_step(lambda: pad.tap_button(SOUTH), lambda img: look.main_menu(img, 1), "south: back to the main menu")

        # A match, played with the pad alone; one lost to an enemy is played again.
        faults = []
        for attempt in range(3):
            s.pad_step(lambda: pad.tap_button(SOUTH), look.in_match, "south: a one-player match")
            fault = walk_and_jump(s, look)
            over = s.pad_step(lambda: pad.tap_button(START), look.game_over, "Start: the game-over screen")
            s.pad_step(lambda: pad.tap_button(SOUTH), lambda img: look.main_menu(img, 1),
                       "south: the main menu after the game-over screen")
            pad.reopened()
            if fault is None:
                s.keep(over, "pad_game_over")
                break
            log(f"   attempt {attempt + 1}: {fault}")
            faults.append(fault)
        else:
            raise Failure("; ".join(faults))

        # Exit, with the pad.
        s.pad_step(lambda: pad.tap_axis(DPAD_Y, -FULL), menu_is(look, MAIN_ITEMS, "NNNNNH"), "d-pad up to Exit")
        pad.tap_button(SOUTH)
        rc = s.wait_exit(10)
        check(rc == 0, f"Exit on the pad ended the game with status {rc}:\n{s.stderr_text()[-4000:]}")
        check(not s.game_lines(), "the game reported:\n" + s.stderr_text()[-4000:])


def pad_and_keyboard(a):
    data = Data(os.path.join(a.workdir, "data"))
    look, zorko, wesko = Look(data), Character(data, "zorko"), Character(data, "wesko")
    with PadSession(a, plugged=False) as s:
        s.start_x()
        s.start_game(env=s.env)
        s.wait_window()
        s.wait_screen(lambda img: look.main_menu(img, 1), 20, "the main menu")

        # Plugged in after the start: found on the next return to the main menu.
        s.plug()
        s.press("Return", look.in_match, 5, "a match started with Enter (the pad not yet found)")
        s.hold_until("Escape", look.game_over, 5, "the game-over screen")
        s.press("Return", lambda img: look.main_menu(img, 1), 5, "the main menu, where the pad is found")
        pad = s.pad
        s.pad_step(lambda: pad.tap_axis(DPAD_Y, FULL), menu_is(look, MAIN_ITEMS, "NHNNNN"), "d-pad down to 2 Players")

        # Player one walks right on the pad, player two on D; both are seen moving.
        faults = []
        for attempt in range(3):
            s.pad_step(lambda: pad.tap_button(SOUTH), look.in_match, "south: a two-player match")
            first = s.wait_screen(lambda img: look.game_over(img) or (zorko.x(img) is not None
                                                                       and wesko.x(img) is not None),
                                  5, "both players in the arena")
            fault = None
            if look.game_over(first):
                fault = "the match ended at once"
            else:
                x1, x2 = zorko.x(first), wesko.x(first)
                pad.axis(STICK_X, FULL)
                s.keydown("d")
                try:
                    img = s.wait_screen(lambda img: look.game_over(img) or (
                        (z := zorko.x(img)) is not None and z >= x1 + 50 and (w := wesko.x(img)) is not None
                        and w >= x2 + 50), 4, "player one walking on the pad and player two on D")
                finally:
                    pad.let_go(STICK_X)
                    s.keyup("d")
                if look.game_over(img):
                    fault = "the match ended during the walk"
                else:
                    s.keep(img, "pad_and_keyboard")
                    log(f"   player one x {x1} -> {zorko.x(img)}, player two x {x2} -> {wesko.x(img)}")
            s.pad_step(lambda: pad.tap_button(START), look.game_over, "Start: the game-over screen")
            s.pad_step(lambda: pad.tap_button(SOUTH), lambda img: look.main_menu(img, 1), "south: the main menu")
            pad.reopened()
            if fault is None:
                break
            log(f"   attempt {attempt + 1}: {fault}")
            faults.append(fault)
            s.pad_step(lambda: pad.tap_axis(DPAD_Y, FULL), menu_is(look, MAIN_ITEMS, "NHNNNN"), "2 Players again")
        else:
            raise Failure("; ".join(faults))
        check(not s.game_lines(), "the game reported:\n" + s.stderr_text()[-4000:])


def still(s, look, want, seconds, what):
    """Screenshots over `seconds`: the main menu's items stay `want` in every one."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        img = s.shot()
        got = look.items(img, MAIN_ITEMS)
        check(got == want, f"{what}: the main menu shows {got}, want {want}")
        time.sleep(0.05)


def accelerometer(a):
    look = Look(Data(os.path.join(a.workdir, "data")))
    with PadSession(a, devices=("accel", "no-pad", "pad0")) as s:
        tilt = Pad(os.path.join(s.tmp, "accel"), "3 0 ST LIS3LV02DL Accelerometer")
        try:
            s.start_x()
            s.start_game(env=s.env)
            s.wait_window()
            s.wait_screen(lambda img: look.main_menu(img, 1), 20, "the main menu")
            # The laptop tilted towards the player and to the right, and held so.
            tilt.axis(0, FULL)
            tilt.axis(1, FULL)
            still(s, look, "HNNNNN", 1.5, "the accelerometer tilted")
            pad = s.pad
            s.pad_step(lambda: pad.tap_axis(DPAD_Y, FULL), menu_is(look, MAIN_ITEMS, "NHNNNN"),
                       "the pad past a missing device: d-pad down to 2 Players")
            s.pad_step(lambda: pad.tap_axis(DPAD_Y, -FULL), menu_is(look, MAIN_ITEMS, "HNNNNN"),
                       "d-pad up to 1 Player")
            faults = []
            for attempt in range(3):
                s.pad_step(lambda: pad.tap_button(SOUTH), look.in_match, "south: a one-player match")
                fault = walk_and_jump(s, look)
                s.pad_step(lambda: pad.tap_button(START), look.game_over, "Start: the game-over screen")
                s.pad_step(lambda: pad.tap_button(SOUTH), lambda img: look.main_menu(img, 1),
                           "south: the main menu after the game-over screen")
                pad.reopened()
                if fault is None:
                    break
                log(f"   attempt {attempt + 1}: {fault}")
                faults.append(fault)
            else:
                raise Failure("; ".join(faults))
            still(s, look, "HNNNNN", 0.5, "the accelerometer still tilted, back on the main menu")
            check(not s.game_lines(), "the game reported:\n" + s.stderr_text()[-4000:])
        finally:
            tilt.close()


def unplugged(a):
    look = Look(Data(os.path.join(a.workdir, "data")))
    with PadSession(a) as s:
        s.start_x()
        s.start_game(env=s.env)
        s.wait_window()
        s.wait_screen(lambda img: look.main_menu(img, 1), 20, "the main menu")
        pad = s.pad
        pad.axis(DPAD_Y, FULL)  # held: the highlight moves every 200 ms
        s.wait_screen(menu_is(look, MAIN_ITEMS, "NNNHNN"), 5, "the d-pad held down: the highlight at Help")
        pad.close()  # unplugged: the game reads the end of its device
        s.pad = None
        # A move the game had begun before it read the end may still show;
        # then the highlight stays (held, it moved every 200 ms).
        seen = [look.items(s.shot(), MAIN_ITEMS)]

        def settled():
            time.sleep(0.6)
            seen.append(look.items(s.shot(), MAIN_ITEMS))
            return seen[-1] == seen[-2] and "H" in seen[-1]
        wait_for(settled, 5, 0, "the highlight to stop after the pad was unplugged")
        at = seen[-1]
        still(s, look, at, 1.5, "the pad unplugged while it held down")
        log(f"   the highlight stopped at {at.index('H') + 1}")
        want = "".join("H" if i == (at.index("H") + 1) % 6 else "N" for i in range(6))
        s.press("Down", menu_is(look, MAIN_ITEMS, want), 5, "the keys after the pad is gone")
        check(not s.game_lines(), "the game reported:\n" + s.stderr_text()[-4000:])


if __name__ == "__main__":
    # --fakejs LIB: the preloaded pad library, besides the harness's options.
    args = sys.argv[1:]
    i = args.index("--fakejs")
    fakejs = os.path.abspath(args[i + 1])
    del args[i:i + 2]

    def with_lib(fn):
        def run(a):
            a.fakejs = fakejs
            fn(a)
        return run
    sys.exit(main([("pad alone", with_lib(pad_alone)), ("pad and keyboard", with_lib(pad_and_keyboard)),
                   ("accelerometer", with_lib(accelerometer)), ("unplugged", with_lib(unplugged))], args))
