#!/usr/bin/env bash
# The Windows build's network libraries for online play: ENet (the game's
# connections), libnatpmp and miniupnpc (the host's router asked to open its
# port), each Debian's own source package of the installed library
# (scripts/allegro-source.sh), with the patches of packaging/windows/net/*.patch
# applied where there are any, cross-built with mingw-w64 as static libraries:
# a few seconds. The game links them with ws2_32, winmm and iphlpapi.
#
# The build is kept outside the project, keyed by the three packages'
# versions, the cross compiler's and the patches':
#   ${ZORKO_CACHE:-${XDG_CACHE_HOME:-~/.cache}/zorkovider}/netlibs-win-VERSIONS-gccN-PATCHES/
# and a second run finds it there. Prints the folder holding lib/ and include/
# (include/enet/, include/natpmp.h, include/miniupnpc/).
#   netlibs-win.sh
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/allegro-source.sh"
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar
# The source package, the installed binary package its version is read from.
libs=("enet libenet7" "libnatpmp libnatpmp1" "miniupnpc libminiupnpc17")
versions=""
for l in "${libs[@]}"; do
  set -- $l
  v=$(dpkg-query -W -f='${Version}' "$2")
  versions+=${v%+b[0-9]*}-
done
shopt -s nullglob
patches=("$top"/packaging/windows/net/*.patch)
shopt -u nullglob
sum=$(cat /dev/null "${patches[@]}" | sha256sum | cut -c1-8)
cache=${ZORKO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorkovider}
out=$cache/netlibs-win-${versions//:/_}gcc$($cc -dumpversion)-$sum
allegro_cached "$out"
work=$out.tmp
mkdir -p "$work/lib" "$work/include"

# Fetches one source package into WORK/NAME and prints its folder, the
# patches named NAME-*.patch applied.
fetch() {
  mkdir -p "$work/$1"
  local src
  src=$(debian_source "$work/$1" "$1" "$2")
  local p
  for p in "${patches[@]}"; do
    case $(basename "$p") in "$1"-*)
      echo "== Applying $(basename "$p")" >&2
      patch -d "$src" -p1 --forward --quiet <"$p" >&2 ;;
    esac
  done
  echo "$src"
}

# Compiles the C files named into WORK/lib/LIB.a with the flags after --.
#   build LIB SRC FILE... -- FLAG...
build() {
  local lib=$1 src=$2 files=() f objs=()
  shift 2
  while [ "$1" != -- ]; do files+=("$1"); shift; done
  shift
  echo "== Building $lib for Windows (static, mingw-w64)" >&2
  mkdir -p "$work/obj/$lib"
  for f in "${files[@]}"; do
    $cc -O2 -w "$@" -c "$src/$f" -o "$work/obj/$lib/$(basename "$f" .c).o" >&2
    objs+=("$work/obj/$lib/$(basename "$f" .c).o")
  done
  $ar rcs "$work/lib/$lib.a" "${objs[@]}"
}

src=$(fetch enet libenet7)
build libenet "$src" callbacks.c compress.c host.c list.c packet.c peer.c protocol.c win32.c -- -I"$src/include"
cp -r "$src/include/enet" "$work/include/"

src=$(fetch libnatpmp libnatpmp1)
build libnatpmp "$src" natpmp.c getgateway.c wingettimeofday.c -- -DWIN32 -DSTATICLIB -DENABLE_STRNATPMPERR
cp "$src/natpmp.h" "$src/declspec.h" "$work/include/"

src=$(fetch miniupnpc libminiupnpc17)
# The strings header its Makefile.mingw makes with sed when cross-building.
sed -e "s|OS/version|MSWindows/5.1.2600|" -e "s|MINIUPNPC_VERSION_STRING \"version\"|MINIUPNPC_VERSION_STRING \"$(cat "$src/VERSION")\"|" \
    "$src/miniupnpcstrings.h.in" >"$src/miniupnpcstrings.h"
build libminiupnpc "$src" src/miniwget.c src/minixml.c src/igd_desc_parse.c src/minisoap.c src/minissdpc.c \
      src/miniupnpc.c src/upnpreplyparse.c src/upnpcommands.c src/upnperrors.c src/connecthostport.c \
      src/portlistingparse.c src/receivedata.c src/upnpdev.c src/addr_is_reserved.c -- \
      -DNDEBUG -D_WIN32_WINNT=0x501 -DMINIUPNP_STATICLIB -I"$src/include" -I"$src"
mkdir -p "$work/include/miniupnpc"
cp "$src"/include/*.h "$work/include/miniupnpc/"

rm -rf "$work/obj" "$work/enet" "$work/libnatpmp" "$work/miniupnpc"
echo "$versions" >"$work/done"
mv "$work" "$out"
echo "$out"
