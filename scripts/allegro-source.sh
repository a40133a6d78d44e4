#!/usr/bin/env bash
# Debian's own source package of the installed liballegro4.4, for the builds
# of the library that the project makes itself (scripts/allegro-asan.sh for
# fuzzing, scripts/allegro-win.sh for the Windows build); sourced by them.
#   allegro_cached OUT           ends the script, printing OUT, when OUT holds
#                                a finished build; else clears OUT and OUT.tmp
#   allegro_source WORK          fetches the source with apt-get source into
#                                WORK, unpacked; prints the source's folder
#   allegro_keep SRC BUILD OUT LIB   keeps the static library built in BUILD
#                                as OUT/lib/LIB with the headers in OUT/include,
#                                and marks OUT done
# apt-get source needs deb-src lines for the mirror the library came from:
# they are added when apt knows no source for it yet.

allegro_cached() {
  if [ -f "$1/done" ]; then
    echo "$1"
    exit 0
  fi
  rm -rf "$1.tmp" "$1"
}

allegro_source() (
  set -euo pipefail
  work=$1
  me=$(basename "$0")
  version=$(dpkg-query -W -f='${Version}' liballegro4.4)
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  # Source lines for the mirror and suite the installed library came from, in a
  # list of their own, when apt knows no source for it yet. They carry the same
  # key as that mirror's binary lines (apt refuses two lines for one mirror that
  # name different keys), and go again if apt cannot read its lists with them.
  if ! apt-cache showsrc allegro4.4 2>/dev/null | grep -qx "Version: $version"; then
    read -r mirror suite < <(apt-cache madison liballegro4.4 |
      awk -F'|' -v v="$version" 'index($2, v) { split($3, f, " "); print f[1], f[2]; exit }')
    [ -n "${mirror:-}" ] || { echo "$me: no mirror holds liballegro4.4 $version" >&2; exit 1; }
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
    list=/etc/apt/sources.list.d/zorkovider-src.sources
    {
      echo "Types: deb-src"
      echo "URIs: $mirror"
      echo "Suites: ${suite%%/*}"
      echo "Components: ${suite#*/}"
      if [ -n "$key" ]; then echo "Signed-By: $key"; fi
    } | $sudo tee "$list" >/dev/null
    echo "== Source lines added for $mirror ${suite%%/*} in $list" >&2
    if ! $sudo apt-get update -q -o DPkg::Lock::Timeout=900 >&2 || ! apt-cache policy >/dev/null 2>&1; then
      $sudo rm -f "$list"
      echo "$me: apt cannot use the source lines; they are removed again" >&2
      exit 1
    fi
  fi

  mkdir -p "$work"
  echo "== Fetching the source of allegro4.4 $version" >&2
  # A mirror may lack the Debian packaging part; the upstream tarball is then
  # unpacked alone, once its checksum agrees with the package's description.
  (cd "$work" && apt-get source -q "allegro4.4=$version" >&2) || true
  src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'allegro4.4-*' | head -n1)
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
