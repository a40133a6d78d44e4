#!/usr/bin/env python3
"""The sound on a card whose rate is a little off the clock's. A real card
plays at its crystal's rate, which differs from the system clock's by up to a
few hundred parts per million; the game's ALSA output must follow the card,
or the card's buffer drains (a fast card) and every period after that is an
underrun. The card here is tests/sound/fakecard.c, an ALSA plugin playing in
real time at 3 % fast or 3 % slow, so that a drift shows within seconds: the
game stands on its main menu (its mixer writes silence all the time) while
the card plays 8 seconds, with no underrun.

    card_test.py --game GAME --workdir BUILD --card PLUGIN.so
"""
import argparse
import os
import re
import shutil
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(here, "..", "e2e"))
from harness import Data, Session, check, kill_on_term, log, run_cases, wait_for  # noqa: E402
from installed import wait_menu  # noqa: E402
from screens import Look  # noqa: E402

RATE = 44100
SECONDS = 8


def play(a, factor):
    tmp = tempfile.mkdtemp(prefix="zorko-card-")
    try:
        card_log = os.path.join(tmp, "card.log")
        with open(os.path.join(tmp, ".asoundrc"), "w") as f:
            f.write(f'pcm_type.zorko_fakecard {{ lib "{a.card}" }}\n'
                    f'pcm.!default {{ type zorko_fakecard factor {factor} log "{card_log}" }}\n')
        with Session(a.workdir, a.game) as s:
            # No settings of the user's: the library's defaults (5 periods of
            # 1,024 frames, 116 ms of buffer).
            s.env.update(HOME=tmp, ALLEGRO=tmp)
            s.start_x()
            s.start_game()
            wait_menu(s, a.look, f"a card {factor} times the clock's rate")

            def card():
                try:
                    m = re.match(r"played (\d+) underruns (\d+)", open(card_log).read())
                except OSError:
                    return None
                return m and (int(m.group(1)), int(m.group(2)))
            played, underruns = wait_for(lambda: (c := card()) and c[0] >= SECONDS * RATE and c, 60, 0.1,
                                         f"{SECONDS} s played by the card")
            log(f"   card at {factor} × the clock's rate: {played / RATE:.1f} s played, {underruns} underruns")
            check(underruns == 0, f"a card at {factor} × the clock's rate ran dry {underruns} times "
                                  f"in {played / RATE:.1f} s")
            check(s.alive(), "the game ended")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def fast(a):
    """A card 3 % faster than the clock: the game writes as fast as it plays."""
    play(a, 1.03)


def slow(a):
    """A card 3 % slower than the clock: the game waits for its room."""
    play(a, 0.97)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--game", required=True)
    p.add_argument("--workdir", required=True)
    p.add_argument("--card", required=True, help="the fake card's ALSA plugin")
    p.add_argument("only", nargs="*")
    a = p.parse_args()
    a.game, a.workdir, a.card = (os.path.abspath(x) for x in (a.game, a.workdir, a.card))
    a.look = Look(Data(os.path.join(a.workdir, "data")))
    kill_on_term()
    cases = [("fast", fast), ("slow", slow)]
    return run_cases([c for c in cases if not a.only or c[0] in a.only], a)


if __name__ == "__main__":
    sys.exit(main())
