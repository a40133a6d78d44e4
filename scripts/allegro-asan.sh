#!/usr/bin/env bash
# The fuzz builds' copy of the Allegro library: Debian's own source package of
# the installed liballegro4.4, fetched with apt-get source (allegro-source.sh) and built with
# AddressSanitizer, the fuzzer's coverage hooks and the library's own debugging
# assertions, so that a fault inside the library's file loaders shows where it
# happens. Only the static library is built (no display, sound, examples,
# tools or documentation): a few minutes on two cores. The game itself always
# links Debian's library; nothing of this goes into the project.
#
# The build is kept outside the project, keyed by the package's version and
# clang's:
#   ${ZORKO_CACHE:-${XDG_CACHE_HOME:-~/.cache}/zorkovider}/allegro-asan-VERSION-clangN/
# and a second run finds it there. Prints the folder holding lib/ and include/.
#   allegro-asan.sh
#   allegro-asan.sh --fetch DIR   only downloads the source package into DIR
# The machine's apt sources are left as they are (allegro-source.sh).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/allegro-source.sh"
if [ "${1:-}" = --fetch ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  allegro_source "$work" --download-only "$2"
  exit 0
fi
version=$(dpkg-query -W -f='${Version}' liballegro4.4)
cache=${ZORKO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorkovider}
out=$cache/allegro-asan-${version//:/_}-clang$(clang -dumpversion)
allegro_cached "$out"
work=$out.tmp
trap 'rm -rf "$work"' EXIT
src=$(allegro_source "$work")

echo "== Building the library with AddressSanitizer (static, no display or sound)" >&2
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,fuzzer-no-link"
cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS_DEBUG="$flags" -DCMAKE_CXX_FLAGS_DEBUG="$flags" \
  -DSHARED=OFF -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF -DWANT_DOCS=OFF \
  -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF \
  -DWANT_X11=OFF -DWANT_LINUX_CONSOLE=OFF -DWANT_ALSA=OFF -DWANT_OSS=OFF -DWANT_JACK=OFF \
  -DWANT_MODULES=OFF >"$work/configure.log" 2>&1 || { tail -30 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j"$(nproc)" --target allegro >"$work/build.log" 2>&1 ||
  { tail -30 "$work/build.log" >&2; exit 1; }

allegro_keep "$src" "$work/build" "$out" liballeg-asan.a
rm -rf "$work"
echo "$out"
