#!/usr/bin/env bash
# The fuzz builds' copy of the Allegro library: Debian's own source package of
# the installed liballegro4.4, fetched with apt-get source and built with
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
#   allegro-asan.sh --fetch DIR   only fetches the source package into DIR
set -euo pipefail
version=$(dpkg-query -W -f='${Version}' liballegro4.4)
cache=${ZORKO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorkovider}
out=$cache/allegro-asan-${version//:/_}-clang$(clang -dumpversion)
if [ -f "$out/done" ] && [ "${1:-}" != --fetch ]; then
  echo "$out"
  exit 0
fi

# The source is fetched through apt lists of this script's own, in a folder
# of its own: the machine's apt sources and lists stay as they are (no deb-src
# line is added, not even for a while), and neither root nor sudo is needed.
# (An earlier version of it added /etc/apt/sources.list.d/
# zorkovider-src.sources for good; it may be removed by hand.)
# Those lists name the mirror and suite the installed library came from, with
# the key that mirror's binary lines name.
read -r mirror suite < <(apt-cache madison liballegro4.4 |
  awk -F'|' -v v="$version" 'index($2, v) { split($3, f, " "); print f[1], f[2]; exit }')
[ -n "${mirror:-}" ] || { echo "allegro-asan.sh: no mirror holds liballegro4.4 $version" >&2; exit 1; }
key=$(awk -v m="${mirror%/}" 'BEGIN { RS = "" }
  { u = 0; k = ""; n = split($0, l, "\n")
    for (i = 1; i <= n; i++) {
      if (l[i] ~ /^URIs:/) { c = split(l[i], w, /[ \t]+/); for (j = 2; j <= c; j++) if (w[j] == m || w[j] == m "/") u = 1 }
      if (l[i] ~ /^Signed-By:/) { k = l[i]; sub(/^Signed-By:[ \t]*/, "", k) }
    }
    if (u && k != "") { print k; exit } }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
if [ -z "$key" ]; then
  key=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v m="${mirror%/}" '$1 == "deb" && (index($0, " " m " ") || index($0, " " m "/ ")) {
      if (match($0, /signed-by=[^] ]*/)) { print substr($0, RSTART + 10, RLENGTH - 10); exit } }')
fi

work=$out.tmp
[ "${1:-}" = --fetch ] && work=$(mktemp -d)
[ "${1:-}" = --fetch ] || rm -rf "$work" "$out"
mkdir -p "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
trap 'rm -rf "$work"' EXIT
{
  echo "Types: deb-src"
  echo "URIs: $mirror"
  echo "Suites: ${suite%%/*}"
  echo "Components: ${suite#*/}"
  if [ -n "$key" ]; then echo "Signed-By: $key"; fi
} >"$work/apt/sources/zorkovider-src.sources"
# apt-get with those lists alone (as root, its downloads run as root: no
# sandbox user needs to reach this folder).
apt_own() {
  apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/sources" \
    -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache" \
    -o APT::Sandbox::User="$(id -un)" "$@"
}
echo "== Reading the source lists of $mirror ${suite%%/*} (in $work/apt only)" >&2
apt_own update >&2 || { echo "allegro-asan.sh: apt cannot read the source lists of $mirror" >&2; exit 1; }
if [ "${1:-}" = --fetch ]; then
  # For its test: only the source, into the folder given.
  mkdir -p "$2"
  (cd "$2" && apt_own source --download-only "allegro4.4=$version" >&2) || true
  ls "$2"/*.orig.tar.* >/dev/null
  exit 0
fi

echo "== Fetching the source of allegro4.4 $version" >&2
# A mirror may lack the Debian packaging part; the upstream tarball is then
# unpacked alone, once its checksum agrees with the package's description.
(cd "$work" && apt_own source "allegro4.4=$version" >&2) || true
src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'allegro4.4-*' | head -n1)
if [ -z "$src" ]; then
  dsc=$(find "$work" -maxdepth 1 -name '*.dsc' | head -n1)
  orig=$(find "$work" -maxdepth 1 -name '*.orig.tar.*' | head -n1)
  [ -n "$dsc" ] && [ -n "$orig" ] || { echo "allegro-asan.sh: the source package could not be fetched" >&2; exit 1; }
  sum=$(sha256sum "$orig" | cut -d' ' -f1)
  grep -q "^ $sum [0-9]* $(basename "$orig")$" "$dsc" ||
    { echo "allegro-asan.sh: $(basename "$orig") does not match its checksum" >&2; exit 1; }
  echo "== The Debian part is not on the mirror: building the upstream source alone" >&2
  mkdir "$work/src"
  tar -xf "$orig" -C "$work/src" --strip-components=1
  src=$work/src
fi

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

mkdir -p "$out/lib"
cp "$(find "$work/build" -name 'liballeg*.a' | head -n1)" "$out/lib/liballeg-asan.a"
cp -r "$src/include" "$out/include"
# The configured platform header is generated in the build folder.
cp -r "$work/build/include/." "$out/include/"
echo "$version" >"$out/done"
rm -rf "$work"
echo "$out"
