#!/usr/bin/env python3
"""The Debian package: its source package built twice by scripts/package.sh --twice
in a clean Debian chroot holding only build-essential and the declared
Build-Depends (a missing one fails the build), in different folders, at different
times, with another umask, time zone and locale, and the two builds' .deb files
compared byte for byte. The package is then checked with lintian at its pedantic
level, unpacked with dpkg-deb -x into a temporary folder and started from there,
from another folder (the executable-relative data search finds
usr/share/games/zorkovider beside usr/games), and its own installed-package test
(debian/tests) is run by autopkgtest's null runner, which installs it on this
machine: it is purged again afterwards.

Run by recorded.sh (tests/e2e), which sets up the recording of everything the
game plays and names the WAV file in RECORD_WAV."""
import argparse
import fcntl
import glob
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Data, check, log  # noqa: E402
from installed import music_heard, run, run_installed, validate_installed, wait_menu  # noqa: E402
from scaled import Scaled  # noqa: E402
from screens import Look  # noqa: E402

# Lintian tags (at any level, pedantic and informational ones included) that stay,
# and why: the package is not meant for Debian's own archive, so its first upload
# closes no "intent to package" bug.
ACCEPTED_TAGS = {"initial-upload-closes-no-bugs"}


def words(text):
    return " ".join(text.split())


def package(a):
    """The package's name, fields, lintian's verdict on it, its debug symbols and its
    source package, and its copyright file."""
    arch = subprocess.run(["dpkg", "--print-architecture"], check=True, stdout=subprocess.PIPE).stdout.decode().strip()
    name = f"zorkovider_{a.version}-1_{arch}.deb"
    check(os.path.basename(a.deb) == name, f"the package is {os.path.basename(a.deb)}, want {name}")
    fields = {f: subprocess.run(["dpkg-deb", "-f", a.deb, f], check=True, stdout=subprocess.PIPE).stdout.decode().strip()
              for f in ("Depends", "Recommends", "Section")}
    log(f"   {fields}")
    check(re.search(r"\bliballegro4\.4\b", fields["Depends"]), "the package does not depend on the Allegro 4 runtime")
    check(fields["Recommends"] == "freepats", "the package does not recommend freepats")
    check(fields["Section"] == "games", "the package is not in section games")

    rc, out = run(["lintian", "--pedantic", "--info", "--tag-display-limit", "0", a.deb, *a.others])
    tags = re.findall(r"^([EWIPX]): \S+(?: source)?: (\S+)", out, re.M)
    log("   lintian: status %d\n   %s" % (rc, "\n   ".join(l for l in out.splitlines() if not l.startswith("N:"))))
    check(not [t for level, t in tags if level == "E"], "lintian reports errors")
    check({t for _, t in tags} <= ACCEPTED_TAGS,
          f"lintian tags beyond the accepted ones: {sorted({t for _, t in tags} - ACCEPTED_TAGS)}")
    check(rc == 0, f"lintian ended with status {rc}")

    licence = open(os.path.join(a.source, "LICENSE")).read()
    grant = licence[licence.index("Permission is hereby granted"):licence.index("SOFTWARE.") + len("SOFTWARE.")]
    copyright_file = open(os.path.join(a.root, "usr/share/doc/zorkovider/copyright")).read()
    check(words(grant) in words(copyright_file.replace("\n .\n", "\n")),
          "the package's copyright file does not carry the licence of LICENSE")


def installed_files(a):
    """The unpacked package's desktop entry, metadata, manual page and icons."""
    validate_installed(os.path.join(a.root, "usr"))


def started(a):
    """The unpacked game, started from a folder without data/ by the desktop entry's
    command, reaches the main menu and plays its music through the package's patch index."""
    check(os.path.exists(os.path.join(a.root, "usr/share/games/zorkovider/default.cfg")),
          "the package holds no patch index")
    entry = open(os.path.join(a.root, "usr/share/applications/zorkovider.desktop")).read()
    command = re.search(r"^Exec=(.*)$", entry, re.M).group(1).split()
    look = Look(Data(os.path.join(a.root, "usr/share/games/zorkovider/data")))
    # --desktop: fullscreen at the screen's size, the picture at the largest
    # scale that fits, 1 on a 1024x768 screen.
    with Scaled(a.empty, command[0], a.shots, "1024x768x24") as s:
        s.expect(1, True)
        # The command as a desktop would run it, found on the PATH (usr/games of the package).
        s.game_path, s.game_args = command[0], command[1:]
        s.env["PATH"] = os.path.join(a.root, "usr", "games") + os.pathsep + s.env.get("PATH", "")
        s.start_x()
        s.start_game(cwd=a.empty)
        wait_menu(s, look, "unpacked package")
        music_heard(s, look, a.wav, "unpacked package")


def autopkgtest(a):
    """debian/tests of the source package, run by autopkgtest's null runner on this
    machine: it installs the package (and the test's Depends), which is purged
    again whatever the outcome. One run at a time on the machine."""
    with open(os.path.join(tempfile.gettempdir(), "zorkovider-autopkgtest.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            rc, out = run(["autopkgtest", a.deb, a.dsc, "--", "null"])
            log("   " + "\n   ".join(l for l in out.splitlines() if not re.match(r"Get:|Hit:|Ign:|Fetched |\(?Reading ", l)))
        finally:
            purged, text = 0, ""
            known, state = run(["dpkg-query", "-W", "-f=${Status}", "zorkovider"])
            if known == 0 and not state.endswith("not-installed"):
                # Waits for the package database if another installation holds it.
                purged, text = run(["apt-get", "purge", "-qy", "-o", "DPkg::Lock::Timeout=900", "zorkovider"])
                log(f"   apt-get purge zorkovider: status {purged}")
    check(rc == 0, f"autopkgtest ended with status {rc}")
    check(re.search(r"^smoke +PASS$", out, re.M), "autopkgtest did not pass the smoke test")
    check(purged == 0, "apt-get purge zorkovider failed: " + text)


CASES = [("package", package), ("installed_files", installed_files), ("started", started),
         ("autopkgtest", autopkgtest)]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--game", help="(unused: the package's own game is started)")
    p.add_argument("--workdir")
    p.add_argument("--shots")
    p.add_argument("--version", required=True, help="the version of the CMake project")
    p.add_argument("--installed-at")
    p.add_argument("only", nargs="*")
    a = p.parse_args()
    a.source = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

    def prepare(a):
        out, a.root = os.path.join(a.tmp, "out"), os.path.join(a.tmp, "root")
        log("== building the source package twice in a clean chroot with scripts/package.sh --twice")
        rc, text = run(["bash", os.path.join(a.source, "scripts", "package.sh"), "--twice", out])
        log("   " + "\n   ".join(re.findall(r"^(?:== .*|[0-9a-f]{64}  .*)$", text, re.M)))
        check(rc == 0, "scripts/package.sh --twice failed:\n" + text[-8000:])
        debs = glob.glob(os.path.join(out, "first", "zorkovider_*.deb"))
        check(len(debs) == 1, f"want one package, got {debs}")
        a.deb = debs[0]
        a.dsc = os.path.join(out, f"zorkovider_{a.version}-1.dsc")
        a.others = [a.dsc, *glob.glob(os.path.join(out, "first", "zorkovider-dbgsym_*.deb"))]
        rc, text = run(["dpkg-deb", "-x", a.deb, a.root])
        check(rc == 0, "dpkg-deb -x failed: " + text)
    return run_installed(CASES, a, prepare)


if __name__ == "__main__":
    sys.exit(main())
