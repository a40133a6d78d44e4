#!/usr/bin/env python3
"""What the real game plays, recorded through ALSA with no sound card.

Run by sound_test.sh, which sets up the recording (tests/patches/record-env.sh)
and passes the WAV file that ALSA writes. The game runs under Xvfb and is
driven through the end-to-end harness in tests/e2e; screenshots
only keep the key presses in step with the screens.

Levels are RMS amplitudes (0..1). The library mixes exact zeros when nothing
plays, music and samples measure 0.1 to 0.3: the thresholds below leave wide
margins on both sides, so that a stuttering recording on a loaded machine
still passes.
"""
import argparse
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
sys.path.insert(0, here)
from harness import Data, Failure, Session, check, kill_on_term, log, run_cases, scaled, wait_for  # noqa: E402
from screens import MAIN_ITEMS, OPTION_ITEMS, Look, item_rect  # noqa: E402
from recording import (Recording, best_match, block_levels, load_wav_mono,  # noqa: E402
                       mono, rms)

SILENT = 0.002   # at most this level counts as silence
HEARD = 0.02     # at least this level counts as sound
GO_SECONDS = 1.1       # data/go.wav
END_TUNE_SECONDS = 4.7  # data/end.mid, played once
DECIMATE = 4     # the jump is looked for at 11,025 Hz


def fmt(levels):
    return " ".join(f"{x:.3f}" for x in levels)


class Game:
    """The game on its own Xvfb, its recording, and the keys that drive it."""

    def __init__(self, args):
        self.args = args
        self.data = Data(os.path.join(args.workdir, "data"))
        self.look = Look(self.data)
        self.session = Session(args.workdir, args.game, args.shots)
        self.rec = Recording(args.wav)
        self.last = None  # the latest screenshot

    def __enter__(self):
        s = self.session
        try:
            os.remove(self.args.wav)
        except OSError:
            pass
        try:
            s.start_x()
            self.rec.start()
            s.start_game()
            s.wait_window()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        if self.rec.running():
            self.rec.stop()
        self.session.close()

    # -- keys
    def wait(self, predicate, what, timeout=5, keep=True):
        """Takes screenshots until predicate(img) holds; returns that screenshot."""
        s, last = self.session, [None]

        def look():
            img = s.shot()
            last[0] = self.last = img
            return img if predicate(img) else None
        t = time.monotonic()
        try:
            img = wait_for(look, timeout, 0.05, what)
        except Failure:
            if keep and last[0] is not None:
                s.keep(last[0], "failed-" + "".join(c if c.isalnum() else "_" for c in what)[:40])
            raise
        if os.environ.get("SOUND_TEST_TRACE"):
            log(f"      {time.monotonic() - t:.2f} s waiting for {what}")
        return img

    def act(self, key, predicate, what, timeout=5, again_if_moving=False):
        """Taps a key and waits for predicate(img); returns when the key went down.
        A busy machine can keep the game from seeing a short press: when nothing
        happened on a still screen (or, with again_if_moving, on a moving one),
        the key is tapped again."""
        s = self.session
        before = self.last or s.shot()
        for attempt in range(3):
            t = time.monotonic()
            s.tap(key, 0.08)
            try:
                # The game pauses 200 ms after each action, then draws: after
                # 2 s of an unchanged screen the press was missed.
                self.wait(predicate, what, 2.0, keep=False)
                return t
            except Failure:
                if not again_if_moving and s.shot().data != before.data:
                    break
                log(f"   {key} had no effect, pressed again")
        self.wait(predicate, what, timeout)
        return t

    def main_menu(self, item=1, timeout=5):
        return self.wait(lambda img: self.look.main_menu(img, item),
                         f"the main menu with item {item} highlighted", timeout)

    def is_menu(self, item):
        return lambda img: self.look.main_menu(img, item)

    def switch_sound(self):
        """From the main menu with "1 Player" highlighted: Options, Enter on the sound
        item, Back. Returns when Enter was pressed on the sound item."""
        look = self.look
        self.act("Down", self.is_menu(2), "2 Players highlighted")
        self.act("Down", self.is_menu(3), "Options highlighted")
        self.act("Return", lambda img: look.items(img, OPTION_ITEMS) == "NHN", "the options screen")
        before = self.last
        label = item_rect(OPTION_ITEMS[1])
        t = self.act("Return", lambda img: not img.same_region(before, label)
                     and look.items(img, OPTION_ITEMS) == "NHN", "the sound item's label to change")
        self.act("Down", lambda img: look.items(img, OPTION_ITEMS) == "NNH", "Back highlighted")
        self.act("Return", self.is_menu(1), "the main menu after Back")
        return t

    def start_match(self, hold_right):
        """Enter on "1 Player"; holding the right arrow, player one walks onto the right
        trampoline and keeps bouncing there, out of the enemies' way for a while.
        Returns when Enter went down."""
        t = self.act("Return", self.look.in_match, "a match")
        if hold_right:
            self.session.keydown("Right")
        return t

    def in_match(self):
        """Whether the match still runs (the game-over screen has not come)."""
        return not self.look.game_over(self.session.shot())

    def end_match(self):
        """Esc, then the game-over screen; returns when Esc went down."""
        self.session.keyup("Right")
        return self.act("Escape", self.look.game_over, "the game-over screen", again_if_moving=True)

    def leave_game_over(self):
        """Enter on the game-over screen: the main menu with "1 Player" highlighted."""
        return self.act("Return", self.is_menu(1), "the main menu after the match")

    def exit(self):
        """Down to "Exit", Enter: the game must end with status 0."""
        self.main_menu(1)
        for i in range(2, 7):
            self.act("Down", self.is_menu(i), f"item {i} highlighted")
        # Held until the program ends: a short press may be missed.
        self.session.keydown("Return")
        try:
            rc = self.session.wait_exit(10)
        finally:
            self.session.keyup("Return")
        check(rc == 0, f"the game ended with status {rc}:\n" + self.session.stderr_text()[-2000:])

    def sleep_until(self, t):
        d = t - time.monotonic()
        if d > 0:
            time.sleep(d)

    def wait_audio(self, t, seconds, what="the recording"):
        """Waits until the recording holds `seconds` of audio played after t (it
        is written as it is played: a busy machine takes longer)."""
        wait_for(lambda: self.rec.seconds(t, time.monotonic()) >= seconds, seconds + 10, 0.05,
                 f"{what}: {seconds:.1f} s of audio")


def heard_throughout(rec, t0, t1, step, what, skip=0.0, length=None):
    """Every stretch of `step` seconds of the audio played between t0 and t1 is
    heard, from `skip` seconds into it, for `length` seconds (else to its end).
    By position in the audio, not by the clock: a game held back by a busy
    machine plays late, not less."""
    audio = rec.samples(t0, t1)
    levels = block_levels(audio, step)[round(skip / step):]
    if length is not None:
        levels = levels[:round(length / step)]
        check(len(levels) == round(length / step), f"{what}: only {rec.seconds(t0, t1):.2f} s recorded")
    log(f"   {what}: {fmt(levels)}")
    check(levels and min(levels) >= HEARD,
          f"{what}: a stretch of {step} s below {HEARD} (levels {fmt(levels)})")


def silent(rec, t0, t1, what):
    level = rec.level(t0, t1)
    log(f"   {what}: level {level:.4f} over {rec.seconds(t0, t1):.1f} s of audio")
    check(level <= SILENT, f"{what}: level {level:.4f}, not silent")


# ---------------------------------------------------------------- cases

def jingle(a):
    """The start sound plays once as the main menu appears, then the menu is quiet."""
    with Game(a) as g:
        g.main_menu(1, 20)
        t_menu = time.monotonic()
        rec = g.rec
        wait_for(lambda: rec.openings, 5, what="the game to open the sound device")
        first_open = rec.openings[0]
        g.wait_audio(first_open - 1, 4.5, "the start sound and the quiet menu")
        audio = rec.samples(first_open - 1, time.monotonic())
        blocks = block_levels(audio, 0.05)
        loud = [i for i, x in enumerate(blocks) if x >= HEARD]
        log(f"   {len(blocks) * 0.05:.2f} s recorded; levels per 0.1 s: "
            f"{fmt(block_levels(audio, 0.1)[:40])}")
        check(loud, "the start sound was not recorded: all silent")
        start, end = loud[0] * 0.05, (loud[-1] + 1) * 0.05
        log(f"   sound from {start:.2f} s to {end:.2f} s of the recording")
        check(start <= 2.0, f"the start sound begins {start:.2f} s after the sound device was opened")
        check(0.7 <= end - start <= GO_SECONDS + 0.5,
              f"sound for {end - start:.2f} s: the start sound lasts {GO_SECONDS} s")
        rest = blocks[loud[-1] + 7:]  # past the fade-out's tail
        check(len(rest) * 0.05 >= 2.0, f"only {len(rest) * 0.05:.2f} s recorded after the start sound")
        check(max(rest) <= SILENT, f"the menu is not quiet after the start sound: up to {max(rest):.4f}")
        # In time with the menu: the first screenshot of the main menu came while
        # (or shortly after) the start sound played.
        t_sound = next(c.t for c in rec.chunks if max(abs(x) for x in c.samples) >= HEARD * 32768)
        log(f"   start sound heard {t_sound - t_menu:+.2f} s from the menu's first screenshot")
        check(-2.0 <= t_sound - t_menu <= 0.5, "the start sound is not heard when the main menu appears")
        g.exit()


def match(a):
    """The match tune throughout a match, the end tune after Esc, then silence."""
    with Game(a) as g:
        g.main_menu(1, 20)
        g.wait_audio(g.rec.openings[0] - 1, GO_SECONDS + 0.4, "the start sound")
        for attempt in range(1, 4):
            t_m = g.start_match(hold_right=True)
            g.wait_audio(t_m, 4.5, "the match")
            alive = g.in_match()
            t_esc = g.end_match()
            if alive:
                break
            # An enemy caught player one before Esc: the match tune was cut short
            # by the end tune; play another match (after the end tune, to keep
            # the recordings apart).
            log(f"   match {attempt}: player one died before Esc; again")
            g.wait_audio(t_esc, END_TUNE_SECONDS + 1, "the end tune")
            t_enter = g.leave_game_over()
            g.wait_audio(t_enter, GO_SECONDS + 0.4, "the start sound")
        else:
            raise Failure("player one never lived 4 s in three matches")
        # The match tune from its start (DIGMID first loads its patches) until Esc.
        heard_throughout(g.rec, t_m, t_esc, 0.25, "match tune, per 0.25 s", skip=0.75)
        g.wait_audio(t_esc, END_TUNE_SECONDS + 3.5, "the end tune and the quiet after it")
        heard_throughout(g.rec, t_esc, time.monotonic(), 0.5, "after Esc (the end tune), per 0.5 s",
                         skip=0.5, length=END_TUNE_SECONDS - 1.5)
        # The end tune is over: nothing more until Enter, the match tune stopped too.
        after = g.rec.samples(t_esc, time.monotonic())
        tail = after[int((END_TUNE_SECONDS + 1.3) * 44100) * 2:int((END_TUNE_SECONDS + 3.5) * 44100) * 2]
        level = rms(tail)
        log(f"   game-over screen after the end tune: level {level:.4f} over {len(tail) / 88200:.1f} s of audio")
        check(level <= SILENT, f"game-over screen after the end tune: level {level:.4f}, not silent")
        t_enter = g.leave_game_over()
        g.wait_audio(t_enter, GO_SECONDS + 1.0, "the start sound after the match")
        levels = block_levels(g.rec.samples(t_enter, time.monotonic()), 0.3)
        log(f"   back to the main menu, per 0.3 s: {fmt(levels)}")
        check(sum(x >= HEARD for x in levels) >= 2, "no start sound with the main menu after the match")
        g.exit()


def jump(a):
    """Up on the floor plays the jump sound: found in the recording by its shape,
    over the match tune."""
    rate, template = load_wav_mono(os.path.join(a.workdir, "data", "jump.wav"), DECIMATE)
    check(rate == 44100, f"data/jump.wav has {rate} Hz, the recording 44100 Hz")
    with Game(a) as g:
        g.main_menu(1, 20)
        g.wait_audio(g.rec.openings[0] - 1, GO_SECONDS + 0.4, "the start sound")
        for attempt in range(1, 4):
            t_m = g.start_match(hold_right=False)
            # Player one falls into the arena, and the first enemy walks towards
            # him. Up goes down once he is near the floor and the last 0.6 s
            # recorded are the match tune (DIGMID loads its patches first, later
            # on a busy machine), and stays down until a screenshot shows him
            # rising from the floor.
            g.wait(lambda img: (g.look.player(img) or (0, 0))[1] >= 330, "player one near the floor")

            def music_heard():
                levels = block_levels(g.rec.samples(t_m, time.monotonic())[-int(0.6 * 44100) * 2:], 0.3)
                return len(levels) == 2 and min(levels) >= HEARD
            wait_for(music_heard, 10, 0.05, "0.6 s of the match tune")
            t_up = time.monotonic()
            g.session.keydown("Up")
            try:
                # Above y 320 only by a jump: he was seen falling below 330.
                rising = g.wait(lambda img: g.look.game_over(img) or (g.look.player(img) or (0, 400))[1] < 320,
                                "player one rising")
            finally:
                g.session.keyup("Up")
            if not g.look.game_over(rising):
                break
            # The first enemy reached him first: no jump; play another match.
            log(f"   match {attempt}: player one died before the jump; again")
            g.leave_game_over()
        else:
            raise Failure("player one died before the jump in three matches")
        # The jump sound started before that screenshot was drawn. The recording
        # is read in chunks stamped when they are read, so a busy machine can
        # stamp music from before Up after it, and more than a second of it:
        # the sound is looked for in all the audio from Up until 0.9 s after
        # the screenshot that showed the jump.
        g.wait_audio(rising.t, 0.9, "the jump")
        t_heard = time.monotonic()
        g.end_match()
        log(f"   Up {t_up - t_m:.2f} s into the match, the jump seen {rising.t - t_up:.2f} s later")
        # The last 0.6 s of audio played before Up (by position in the audio).
        music = g.rec.samples(t_m, t_up)[-int(0.6 * 44100) * 2:]
        before = mono(music, DECIMATE)
        after = mono(g.rec.samples(t_up, t_heard), DECIMATE)
        c_before, _ = best_match(before, template)
        c_after, k = best_match(after, template)
        log(f"   likeness to data/jump.wav: {c_before:.2f} before Up, {c_after:.2f} after "
            f"(at {k * DECIMATE / rate:.2f} s)")
        levels = block_levels(music, 0.3)
        log(f"   music before Up: {fmt(levels)}")
        check(len(levels) == 2 and min(levels) >= HEARD, f"music before Up: levels {fmt(levels)}")
        check(c_after >= 0.45, f"no jump sound after Up (likeness {c_after:.2f})")
        check(c_before <= 0.3, f"the music alone looks like the jump sound (likeness {c_before:.2f}): "
              "the check proves nothing")
        g.leave_game_over()
        g.exit()


def off_on(a):
    """A match after "Sound Off" is silent, music included; after "Sound On" it is heard."""
    with Game(a) as g:
        g.main_menu(1, 20)
        g.wait_audio(g.rec.openings[0] - 1, GO_SECONDS + 0.4, "the start sound")
        t_off = g.switch_sound()
        t_m = g.start_match(hold_right=True)
        g.sleep_until(t_m + 3.5)
        t_esc = g.end_match()
        time.sleep(2.5)
        g.leave_game_over()
        time.sleep(GO_SECONDS + 0.5)
        silent(g.rec, t_off + 0.3, time.monotonic(), "from Sound Off through a match and back to the menu")
        check(not g.rec.openings_between(t_off, time.monotonic()), "the sound device was opened while sound was off")

        t_on = g.switch_sound()
        t_m = g.start_match(hold_right=True)
        g.wait_audio(t_m, 3.5, "the match after Sound On")
        alive = g.in_match()
        t_esc = g.end_match()
        check(g.rec.openings_between(t_on - 0.1, t_esc), "Sound On did not open the sound device")
        if alive:
            heard_throughout(g.rec, t_m, t_esc, 0.5, "match after Sound On, per 0.5 s", skip=1.0)
        else:
            heard_throughout(g.rec, t_m, t_esc, 0.5, "match after Sound On, per 0.5 s", skip=1.0, length=1.0)
        g.leave_game_over()
        g.exit()


def cycles(a):
    """Sound Off and On again and again, a short match after each switch: no crash, no hang.
    While sound is off the device stays closed: not one frame is written. After Sound On
    the match is heard."""
    n = a.cycles
    with Game(a) as g:
        g.main_menu(1, 20)
        t0 = time.monotonic()

        def all_read(what):
            """Waits until the recording's follower has read the whole file (the device is
            closed, so it no longer grows); returns the frames read in all."""
            wait_for(g.rec.caught_up, 5, 0.05, f"{what}: the recording read to its end")
            return g.rec.frames

        def heard_since(t):
            return max(block_levels(g.rec.samples(t, time.monotonic()), 0.1), default=0.0) >= HEARD
        for i in range(1, n + 1):
            for state in ("off", "on"):
                if not g.session.alive():
                    raise Failure(f"cycle {i}: the game is gone (status {g.session.game.poll()}):\n"
                                  + g.session.stderr_text()[-2000:])
                # The sound label has changed when switch_sound returns: the switch is done.
                t_switch = g.switch_sound()
                if state == "off":
                    frames = all_read(f"cycle {i}, Sound Off")
                t_m = g.start_match(hold_right=False)
                if state == "on":
                    wait_for(lambda: heard_since(t_m), 10, 0.1, f"cycle {i}: the match heard after Sound On")
                else:
                    # A match played on with sound off: frames drawn after the first one.
                    first = g.last
                    g.wait(lambda img: img.data != first.data, f"cycle {i}: the match going on")
                g.end_match()
                g.leave_game_over()
                if state == "off":
                    check(all_read(f"cycle {i}, back in the menu") == frames
                          and not g.rec.openings_between(t_switch, time.monotonic()),
                          f"cycle {i}: the sound device played while sound was off")
            g.rec.forget_before(time.monotonic() - 30)
            if i % 10 == 0:
                log(f"   {i} cycles, {time.monotonic() - t0:.0f} s")
        g.exit()


def mute(a):
    """--mute: no sound device is opened at start and the options screen shows
    "Sound Off"; switched on there, the device opens and a match is heard."""
    g = Game(a)
    g.session.game_args = ["--mute"]
    with g:
        look = g.look
        g.main_menu(1, 20)
        g.act("Down", g.is_menu(2), "2 Players highlighted")
        g.act("Down", g.is_menu(3), "Options highlighted")
        opts = g.act("Return", lambda img: look.items(img, OPTION_ITEMS) == "NHN", "the options screen")
        off = g.last
        check(not g.rec.openings, f"--mute: the sound device was opened {opts - g.rec.openings[0]:.2f} s "
              "before the options screen" if g.rec.openings else "")
        label = item_rect(OPTION_ITEMS[1])
        t_on = g.act("Return", lambda img: not img.same_region(off, label)
                     and look.items(img, OPTION_ITEMS) == "NHN", "the sound item's label to change")
        # The labels name the state: "Sound Off" is the longer text.
        w_off, w_on = look.width(off, OPTION_ITEMS[1]), look.width(g.last, OPTION_ITEMS[1])
        log(f"   sound label {w_off} pixels wide at start, {w_on} after Enter")
        check(w_off > w_on, "the options screen did not show \"Sound Off\" at start")
        wait_for(lambda: g.rec.openings, 5, what="Sound On to open the sound device")
        g.act("Down", lambda img: look.items(img, OPTION_ITEMS) == "NNH", "Back highlighted")
        g.act("Return", g.is_menu(1), "the main menu after Back")
        t_m = g.start_match(hold_right=True)
        g.sleep_until(t_m + 2.5)
        t_esc = g.end_match()
        heard_throughout(g.rec, t_m + 0.7, min(t_esc, t_m + 2.0) - 0.05, 0.25, "match after Sound On, per 0.25 s")
        log(f"   device opened {g.rec.openings[0] - t_on:+.2f} s from Enter on the sound item")
        g.leave_game_over()
        g.exit()


CASES = {"jingle": jingle, "match": match, "jump": jump, "off_on": off_on, "cycles": cycles, "mute": mute}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--game", required=True)
    p.add_argument("--workdir", default=".")
    p.add_argument("--wav", required=True, help="the file that ALSA records to")
    p.add_argument("--shots")
    p.add_argument("--cycles", type=int, default=50)
    p.add_argument("cases", nargs="+", choices=sorted(CASES))
    a = p.parse_args()
    a.workdir = os.path.abspath(a.workdir)
    kill_on_term()
    return run_cases([(name, CASES[name]) for name in a.cases], a)


if __name__ == "__main__":
    sys.exit(main())
