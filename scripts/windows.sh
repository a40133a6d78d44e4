#!/usr/bin/env bash
# The Windows release: the game cross-built with mingw-w64 (cmake/mingw-w64.cmake)
# against the library built from Debian's source (scripts/allegro-win.sh),
# into build-win/, and packed as build-win/zorkovider-VERSION-win64.zip:
# zorkovider.exe (it needs only Windows' own DLLs; online play's libraries,
# scripts/netlibs-win.sh, are linked in), data/, the music's patch
# index with the freepats patches the two tunes use, the licence and a short
# README.
# data/, the patch index and the icon are the Linux build's (build/, made by
# scripts/setup.sh when missing): the generators run here, not under wine.
#   windows.sh           the zip
#   windows.sh --tests   the zip and the game's logic and drawing tests for
#                        Windows (build-win/tests), with the packets' and the
#                        local network's fuzz corpus players, for
#                        scripts/wine-check.sh
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tests=OFF
[ "${1:-}" = --tests ] && tests=ON
bash "$top/scripts/setup.sh" windows
[ -d "$top/build/data" ] || bash "$top/scripts/setup.sh" play

lib=$(bash "$top/scripts/allegro-win.sh")
# Online play's ENet, libnatpmp and miniupnpc, built the same way.
net=$(bash "$top/scripts/netlibs-win.sh")
out=$top/build-win
echo "== Building the game for Windows (build-win)"
cmake -S "$top" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZORKO_ALLEGRO_WIN="$lib" -DZORKO_NETLIBS_WIN="$net" -DZORKO_TESTS=$tests >/dev/null
# The Linux build's data/, patch index and icons, linked.
for f in data icons; do
  [ -L "$out/$f" ] || rm -rf "${out:?}/$f"
  ln -sfn "$top/build/$f" "$out/$f"
done
if [ -e "$top/build/default.cfg" ]; then ln -sfn "$top/build/default.cfg" "$out/default.cfg"; fi
targets=(zorkovider)
[ $tests = ON ] && targets+=(options_test display_test match_test players_test enemies_test combat_test
                             krok_test packets_test rollback_test network_test draw_test packets_korpus lan_korpus)
cmake --build "$out" -j"$(nproc)" --target "${targets[@]}"

version=$(sed -n 's/^project(zorkovider VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
name=zorkovider-$version-win64
stage=$out/zip/$name
echo "== Packing $name.zip"
rm -rf "$out/zip" "$out/$name.zip"
mkdir -p "$stage"
# Without the debugging information the build keeps.
x86_64-w64-mingw32-strip -o "$stage/zorkovider.exe" "$out/zorkovider.exe"
cp -rL "$top/build/data" "$stage/data"
cp "$top/LICENSE" "$stage/LICENSE.txt"
# Windows' Notepad wants CR LF line ends.
sed 's/$/\r/' "$top/packaging/windows/README.txt" >"$stage/README.txt"
sed 's/$/\r/' "$top/packaging/zorkovider.cfg" >"$stage/zorkovider.cfg.example"
if [ -e "$top/build/default.cfg" ]; then
  # The patch index with the lines the two tunes use, their patches in
  # freepats/ beside it, named relative to it (the synthesiser reads a
  # relative name from the index's folder).
  python3 "$top/packaging/windows/patches.py" "$top/build/default.cfg" "$stage/default.cfg" freepats \
          "$top/build/data/zorko.mid" "$top/build/data/end.mid" | while read -r p; do
    mkdir -p "$stage/freepats/$(basename "$(dirname "$p")")"
    cp "$p" "$stage/freepats/$(basename "$(dirname "$p")")/"
  done
  cp /usr/share/doc/freepats/copyright "$stage/freepats/COPYRIGHT.txt"
fi
# Every file dated by the project's changelog, in a sorted order: the same zip each time.
stamp=$(date -u -d "$(dpkg-parsechangelog -l "$top/debian/changelog" -S Date)" +%Y%m%d%H%M.%S)
find "$stage" -exec touch -h -t "$stamp" {} +
(cd "$out/zip" && python3 - "$name" <<'PY'
import os, sys, zipfile
name = sys.argv[1]
paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(name) for f in fs)
with zipfile.ZipFile(name + ".zip", "w", zipfile.ZIP_DEFLATED) as z:
    for p in paths:
        z.write(p)
PY
)
mv "$out/zip/$name.zip" "$out/$name.zip"
echo "$out/$name.zip"
