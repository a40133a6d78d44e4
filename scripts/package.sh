#!/usr/bin/env bash
# Builds the Debian package with the standard Debian tools (debian/ holds its
# recipe) from a copy of the sources and leaves zorkovider_<version>_<arch>.deb
# in OUT_DIR (default build/package).
#   package.sh [OUT_DIR]          on this machine, with what setup.sh installs
#   package.sh --clean [OUT_DIR]  as Debian's builders do: the source package
#       (.dsc, also left in OUT_DIR) unpacked and built by an unprivileged user
#       in a fresh Debian chroot holding only build-essential and the
#       Build-Depends of debian/control
#   package.sh --twice [OUT_DIR]  two clean builds in one such chroot, in
#       different folders, minutes apart, with another umask, time zone and
#       locale; fails unless every .deb of the two is bit-identical (diffoscope
#       says what differs). Their packages go to OUT_DIR/first and OUT_DIR/second.
# The clean builds need root. The chroot's base (debootstrap's buildd variant of
# this machine's Debian release, from the mirror its apt sources name) is made
# once and kept in ZORKO_CHROOT_CACHE (default /var/cache/zorkovider) with the
# packages downloaded into it; a build never changes it: it runs on a throw-away
# overlay of it, in a mount namespace of its own that ends with it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
self=$top/scripts/package.sh
cache=${ZORKO_CHROOT_CACHE:-/var/cache/zorkovider}

# ---------------------------------------------------------------- in the namespace
# package.sh --inside WORK BASE BUILDS...: mounts the chroot of WORK/root (an
# overlay of BASE), installs the Build-Depends of WORK/src/*.dsc and builds it
# once per BUILDS entry (first, second); the results go to WORK/out/ENTRY.
if [ "${1:-}" = --inside ]; then
  work=$2 base=$3
  shift 3
  root=$work/root
  mkdir -p "$work/upper" "$work/overlay" "$root"
  mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/overlay" "$root"
  mount -t proc proc "$root/proc"
  mount -t tmpfs tmpfs "$root/dev/shm"
  mount --bind "$cache/archives" "$root/var/cache/apt/archives"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  as_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
  # The downloaded packages are shared with other builds: one apt at a time.
  apt_shared() { flock "$cache/archives.lock" chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
                   DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
  mkdir "$root/source"
  cp "$work"/src/* "$root/source/"
  dsc=$(cd "$root/source" && ls ./*.dsc)
  dsc=${dsc#./}
  echo "== Installing the Build-Depends of $dsc into the chroot"
  apt_shared -q update
  apt_shared -qy dist-upgrade
  apt_shared -qy --no-install-recommends build-dep "/source/$dsc"
  apt_shared -q autoclean >/dev/null  # the kept packages: current versions only
  for build in "$@"; do
    case $build in
      first) dir=/build/first umask=0022 locale=C.UTF-8 tz=UTC ;;
      second)
        dir=/home/builder/another/and/longer/folder umask=0002 locale=fr_FR.UTF-8 tz=Pacific/Kiritimati
        # A locale of its own (decimal comma, French collation): one package more.
        apt_shared -qy --no-install-recommends install locales >/dev/null
        as_root localedef -i fr_FR -c -f UTF-8 fr_FR.UTF-8 ;;
    esac
    echo "== Build $build: in $dir, umask $umask, LC_ALL=$locale, TZ=$tz, at $(date -u +%T) UTC"
    mkdir -p "$root$dir"
    cp "$root"/source/* "$root$dir/"
    chroot "$root" chown -R builder:builder "${dir%/*}"
    chroot --userspec=builder:builder "$root" env -i PATH=/usr/bin:/bin HOME=/home/builder \
      LC_ALL="$locale" TZ="$tz" DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
      sh -ec "umask $umask; cd $dir; dpkg-source -x $dsc src; cd src; dpkg-buildpackage -b -us -uc"
    mkdir -p "$work/out/$build"
    cp "$root$dir"/*.deb "$root$dir"/*.buildinfo "$work/out/$build/"
  done
  exit 0
fi

# ---------------------------------------------------------------- on the machine
mode=host
case ${1:-} in --clean | --twice) mode=${1#--}; shift ;; esac
out=${1:-$top/build/package}
bash "$top/scripts/setup.sh" package
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d -t zorkovider-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
# dpkg-buildpackage writes its results beside the source folder: a copy keeps
# the clone clean. Build folders and packaging leftovers are not copied.
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
upstream=${version%-*}
tree=$work/zorkovider-$upstream
mkdir "$tree"
tar -C "$top" --exclude=./.git --exclude='./build*' --exclude='./obj-*' \
    --exclude=./debian/zorkovider --exclude=./debian/.debhelper --exclude=./debian/tmp \
    --exclude=./debian/debhelper-build-stamp --exclude=./debian/files --exclude='./debian/*.substvars' -cf - . |
  tar -C "$tree" -xf -

if [ "$mode" = host ]; then
  echo "== Building the Debian package"
  (cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -b -us -uc)
  cp "$work"/zorkovider_*.deb "$out"/
  ls "$out"/zorkovider_*.deb
  exit 0
fi

[ "$(id -u)" -eq 0 ] || { echo "package.sh --$mode: the chroot build needs root" >&2; exit 1; }
# The source package: the upstream tarball (everything but debian/, its files
# dated by debian/changelog) and the packaging beside it.
epoch=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Timestamp)
tar -C "$work" --exclude="zorkovider-$upstream/debian" --sort=name --mtime="@$epoch" --clamp-mtime \
    --owner=0 --group=0 --numeric-owner -cf - "zorkovider-$upstream" | xz -9 >"$work/zorkovider_$upstream.orig.tar.xz"
(cd "$work" && dpkg-source -b "zorkovider-$upstream" >/dev/null)
mkdir "$work/src"
mv "$work"/zorkovider_*.dsc "$work"/zorkovider_*.tar.xz "$work/src/"
cp "$work"/src/* "$out/"

# The suites of Debian this machine's apt reads, one "URI SUITE COMPONENT" a line.
debian_sources() {
  apt-cache policy | awk '/^ *[0-9]+ [a-z]+:\/\// { uri = $2; split($3, p, "/"); suite = p[1]; comp = p[2] }
    /release .*o=Debian(,|$)/ && uri { print uri, suite, comp; uri = "" }' | sort -u
}
. /etc/os-release
arch=$(dpkg --print-architecture)
base=$cache/$VERSION_CODENAME-$arch
mkdir -p "$cache/archives/partial"
(
  flock 9
  if [ ! -d "$base" ]; then
    [ -n "$(debian_sources)" ] || apt-get -q update
    mirror=$(debian_sources | awk -v s="$VERSION_CODENAME" '$2 == s { print $1; exit }')
    [ -n "$mirror" ] || { echo "no Debian $VERSION_CODENAME suite in apt's sources" >&2; exit 1; }
    echo "== Making the chroot's base in $base from $mirror (once)"
    rm -rf "$base.new"
    debootstrap --variant=buildd --arch="$arch" "$VERSION_CODENAME" "$base.new" "$mirror" >"$cache/debootstrap.log" ||
      { tail -20 "$cache/debootstrap.log"; exit 1; }
    debian_sources | awk '{ print "deb", $1, $2, $3 }' >"$base.new/etc/apt/sources.list"
    # Brought up to date with the updates of the release once, here, not at every build.
    cp /etc/resolv.conf "$base.new/etc/resolv.conf"
    chroot "$base.new" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
      sh -ec 'apt-get -q update; apt-get -qy dist-upgrade; apt-get clean' >>"$cache/debootstrap.log" ||
      { tail -20 "$cache/debootstrap.log"; exit 1; }
    chroot "$base.new" useradd --create-home --user-group builder
    mv "$base.new" "$base"
  fi
) 9>"$cache/base.lock"

builds=(first)
[ "$mode" = twice ] && builds+=(second)
unshare --mount --pid --fork --kill-child bash "$self" --inside "$work" "$base" "${builds[@]}"

if [ "$mode" = clean ]; then
  cp "$work"/out/first/* "$out/"
  ls "$out"/*.deb
  exit 0
fi
rm -rf "$out/first" "$out/second"
cp -r "$work/out/first" "$work/out/second" "$out/"
echo "== The two builds' packages"
(cd "$out" && sha256sum first/*.deb second/*.deb)
same=1
for deb in "$out"/first/*.deb "$out"/second/*.deb; do
  name=${deb##*/}
  [ -f "$out/first/$name" ] && [ -f "$out/second/$name" ] || { echo "only one build made $name"; same=0; continue; }
  cmp -s "$out/first/$name" "$out/second/$name" && continue
  [ "$deb" = "$out/first/$name" ] || continue
  same=0
  echo "== $name differs between the builds:"
  diffoscope --text - "$out/first/$name" "$out/second/$name" || true
done
[ "$same" = 1 ] || exit 1
echo "== The two builds gave identical packages"
