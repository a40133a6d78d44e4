#!/usr/bin/env bash
# The Windows release tested under wine, run by test.sh after the sanitizer
# builds: scripts/windows.sh builds the zip and the game's logic and drawing
# tests for Windows into build-win/; the zip is unpacked into
# build-win/release/ and its patch index checked against the tunes; then, under
# wine in a prefix of its own (build-win/wine, made on the first run), on a
# virtual X server:
#   - the logic and drawing tests (ctest -L "logic|draw"), as on Linux (the
#     network's two ENet ends over the loopback on Winsock among them), with
#     the packets' and the local network's fuzz corpus played through their
#     decoders (packets.fuzz_corpus, lan.fuzz_corpus: tests/fuzz/korpus.cpp);
#   - shell.e2e_wine (tests/wine/wine_test.py): the released game beside the
#     Linux build, the same screens pixel for pixel, two matches to the
#     game-over screen, Exit with status 0, a missing data file with status 1,
#     the replays recorded on Linux played back to their checksums, and
#     online play between the systems through the tests' relay;
#   - online.e2e_router_wine (tests/wine/router_wine.py): the router test
#     bed's namespaces with the Windows game in one of them (a copy of the
#     prefix each): a Windows host maps its port by NAT-PMP and UPnP and a
#     Linux joiner plays through the router, then the local network's search
#     between the systems both ways; it needs root (skipped otherwise).
# The prefix's settings file (%APPDATA%\zorkovider\zorkovider.cfg) asks for a
# window. The main build, with its tests, must exist.
#   wine-check.sh
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ -x "$top/build/zorkovider" ] || { echo "wine-check.sh: build the main build first (scripts/setup.sh test)" >&2; exit 2; }
zip=$(bash "$top/scripts/windows.sh" --tests | tail -n1)
out=$top/build-win
release=$out/release/$(basename "$zip" .zip)
rm -rf "$out/release"
mkdir -p "$out/release"
python3 -m zipfile -e "$zip" "$out/release"
# The release's patch index covers both tunes (the Linux build's own check).
(cd "$release" && "$top/build/tests/patches/patch_coverage" default.cfg "$top/build/data/zorko.mid" \
                                                         "$top/build/data/end.mid")

export WINEPREFIX=$out/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== Making wine's prefix (build-win/wine)"
  xvfb-run -a wineboot -i >/dev/null 2>&1
  # DirectDraw drawn through wine's GDI renderer, not its OpenGL one, which
  # on a machine without a graphics card (software OpenGL) costs a core.
  wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d gdi /f >/dev/null 2>&1
  wineserver -w
fi
cfg="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/zorkovider"
mkdir -p "$cfg"
printf '[display]\nmode = window\n' >"$cfg/zorkovider.cfg"

cmake -S "$top" -B "$out" -DZORKO_LINUX_BUILD="$top/build" -DZORKO_WINE_RELEASE="$release" >/dev/null
echo "== Running the Windows build's logic and drawing tests and the released game under wine"
status=0
# Wine now and then fails to start a test program at all (it ends at once,
# with no output): a test that fails is run once more, and one that fails
# twice fails the stage.
(cd "$out" && xvfb-run -a ctest --output-on-failure -j2 --repeat until-pass:2 -L 'logic|draw' &&
 ZORKO_TIME_FACTOR=${ZORKO_TIME_FACTOR:-3} ctest --output-on-failure -L e2e) || status=$?
wineserver -k 2>/dev/null || true
exit $status
