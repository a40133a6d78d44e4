#!/usr/bin/env bash
# The Windows build's copy of the Allegro library: Debian's own source package
# of the installed liballegro4.4 (scripts/allegro-source.sh), with the patches
# of packaging/windows/*.patch applied, cross-built with mingw-w64
# (cmake/mingw-w64.cmake) as a static library with its DirectX drivers (no
# examples, tools or documentation): a minute on two cores.
#
# The build is kept outside the project, keyed by the package's version, the
# cross compiler's and the patches':
#   ${ZORKO_CACHE:-${XDG_CACHE_HOME:-~/.cache}/zorkovider}/allegro-win-VERSION-gccN-PATCHES/
# and a second run finds it there. Prints the folder holding lib/ and include/.
#   allegro-win.sh
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/allegro-source.sh"
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
version=$(dpkg-query -W -f='${Version}' liballegro4.4)
patches=("$top"/packaging/windows/*.patch)
sum=$(cat "${patches[@]}" | sha256sum | cut -c1-8)
cache=${ZORKO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorkovider}
out=$cache/allegro-win-${version//:/_}-gcc$(x86_64-w64-mingw32-gcc-posix -dumpversion)-$sum
allegro_cached "$out"
work=$out.tmp
src=$(allegro_source "$work")
for p in "${patches[@]}"; do
  echo "== Applying $(basename "$p")" >&2
  patch -d "$src" -p1 --forward --quiet <"$p" >&2
done

echo "== Building the library for Windows (static, mingw-w64)" >&2
# CMAKE_INSTALL_PREFIX only keeps the library's configure away from /usr:
# nothing is installed, the files are copied below.
cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$work/prefix" \
  -DSHARED=OFF -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF -DWANT_DOCS=OFF \
  -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF \
  >"$work/configure.log" 2>&1 || { tail -30 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j"$(nproc)" --target allegro >"$work/build.log" 2>&1 ||
  { tail -30 "$work/build.log" >&2; exit 1; }

allegro_keep "$src" "$work/build" "$out" liballeg.a
rm -rf "$work"
echo "$out"
