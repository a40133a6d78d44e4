#!/usr/bin/env bash
# Debian's own source package of the installed liballegro4.4, for the builds
# of the library that the project makes itself (scripts/allegro-asan.sh for
# fuzzing, scripts/allegro-win.sh for the Windows build); sourced by them.
#   allegro_cached OUT           ends the script, printing OUT, when OUT holds
#                                a finished build; else clears OUT and OUT.tmp
#   allegro_source WORK [--download-only DIR]
#                                fetches the source with apt-get source into
#                                WORK, unpacked, and prints the source's folder;
#                                with --download-only, only downloads it into
#                                DIR (for the test that the fetch leaves the
#                                machine's apt sources alone)
#   debian_source WORK SOURCE BINARY
#                                the same for any other source package:
#                                SOURCE's source at the version of the
#                                installed binary package BINARY, from the
#                                mirror that one came from (scripts/netlibs-win.sh)
#   allegro_keep SRC BUILD OUT LIB   keeps the static library built in BUILD
#                                as OUT/lib/LIB with the headers in OUT/include,
#                                and marks OUT done
# The source is fetched through apt lists of their own, in WORK/apt: the
# machine's apt sources and lists stay as they are (no deb-src line is added,
# not even for a while), and neither root nor sudo is needed. (An earlier
# version added /etc/apt/sources.list.d/zorkovider-src.sources for good; it
# may be removed by hand.)

allegro_cached() {
  if [ -f "$1/done" ]; then
    echo "$1"
    exit 0
  fi
  rm -rf "$1.tmp" "$1"
}

allegro_source() {
  debian_source "$1" allegro4.4 liballegro4.4 "${@:2}"
}

debian_source() (
  set -euo pipefail
  work=$1 pkg=$2 bin=$3
  shift 3
  set -- "$work" "$@"
  me=$(basename "$0")
  # The source's version: the binary's, without a binary-only rebuild's +bN.
  version=$(dpkg-query -W -f='${source:Version}' "$bin")
  # The lists name the mirror and suite the installed library came from, with
  # the key that mirror's binary lines name.
  binversion=$(dpkg-query -W -f='${Version}' "$bin")
  read -r mirror suite < <(apt-cache madison "$bin" |
    awk -F'|' -v v="$binversion" 'index($2, v) { split($3, f, " "); print f[1], f[2]; exit }')
  [ -n "${mirror:-}" ] || { echo "$me: no mirror holds $bin $binversion" >&2; exit 1; }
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
  mkdir -p "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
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
  apt_own update >&2 || { echo "$me: apt cannot read the source lists of $mirror" >&2; exit 1; }
  if [ "${2:-}" = --download-only ]; then
    mkdir -p "$3"
    (cd "$3" && apt_own source --download-only "$pkg=$version" >&2) || true
    ls "$3"/*.orig.tar.* >/dev/null
    exit 0
  fi

  echo "== Fetching the source of $pkg $version" >&2
  # A mirror may lack the Debian packaging part; the upstream tarball is then
  # unpacked alone, once its checksum agrees with the package's description.
  (cd "$work" && apt_own source "$pkg=$version" >&2) || true
  src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name "$pkg-*" | head -n1)
  if [ -z "$src" ]; then
    dsc=$(find "$work" -maxdepth 1 -name '*.dsc' | head -n1)
    orig=$(find "$work" -maxdepth 1 -name '*.orig.tar.*' | head -n1)
    [ -n "$dsc" ] && [ -n "$orig" ] || { echo "$me: the source package could not be fetched" >&2; exit 1; }
    sum=$(sha256sum "$orig" | cut -d' ' -f1)
    grep -q "^ $sum [0-9]* $(basename "$orig")$" "$dsc" ||
      { echo "$me: $(basename "$orig") does not match its checksum" >&2; exit 1; }
    echo "== The Debian part is not on the mirror: building the upstream source alone" >&2
    mkdir "$work/src"
    tar -xf "$orig" -C "$work/src" --strip-components=1
    src=$work/src
  fi
  echo "$src"
)

allegro_keep() {
  local src=$1 build=$2 out=$3 lib=$4
  mkdir -p "$out/lib"
  cp "$(find "$build" -name 'liballeg*.a' | head -n1)" "$out/lib/$lib"
  cp -r "$src/include" "$out/include"
  # The configured platform header is generated in the build folder.
  cp -r "$build/include/." "$out/include/"
  dpkg-query -W -f='${Version}\n' liballegro4.4 >"$out/done"
}
