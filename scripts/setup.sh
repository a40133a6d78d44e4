#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds the
# game and its data into build/. Sourced by play.sh and test.sh.
#   setup.sh play   the game only
#   setup.sh test   the game, its tests and the tools the tests drive
#   setup.sh package   only the tools that build the Debian package (no build)
#   setup.sh windows   only the tools that cross-build the Windows release
#                      (scripts/windows.sh; no build)
set -euo pipefail
mode=${1:-play}
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(build-essential cmake pkg-config liballegro4-dev libasound2-dev libx11-dev libenet-dev libnatpmp-dev libminiupnpc-dev freepats)
if [ "$mode" = test ]; then
  # The recorded-sound tests need no ALSA plugin package: the recording set-up
  # (tests/patches/record-env.sh) uses only the plug, file and null devices
  # built into libasound2.
  packages+=(googletest libgtest-dev libbenchmark-dev python3 xvfb xdotool x11-apps imagemagick
             sox alsa-utils x11-utils)
  # A window manager that frames every window (the install test's window case).
  packages+=(twm)
  # Online play through home routers (online.e2e_router): the router's
  # software in a network namespace of the test's own, its NAT, and the
  # command-line clients that check its mappings.
  packages+=(iproute2 nftables miniupnpd-nftables miniupnpc natpmpc)
  # procps' kill, which signals a process group (checks.e2e_fuzz_source).
  packages+=(procps)
  # Fuzzing (scripts/fuzz.sh): clang with libFuzzer (apt-get source, which
  # fetches the library's source, needs dpkg-dev from the list below).
  packages+=(clang libclang-rt-dev)
fi
# Building and checking the Debian package (scripts/package.sh; the tests do it
# too): on this machine, in a clean chroot (debootstrap), twice to compare
# (diffoscope explains a difference), and its installed-package test (autopkgtest).
# Those last three come without their recommendations: diffoscope's alone would
# bring a few hundred packages for formats this package does not have.
bare=()
if [ "$mode" = test ] || [ "$mode" = package ]; then
  packages+=(debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream man-db)
  bare+=(debootstrap diffoscope-minimal autopkgtest)
fi

# The Windows release (scripts/windows.sh): the mingw-w64 cross compiler (its
# windres makes the icon's resource), dpkg-dev for apt-get source, and freepats
# for the patches the zip carries; the tests run it under wine (the test branch),
# all without recommendations, which would bring a desktop's worth.
if [ "$mode" = test ] || [ "$mode" = windows ]; then
  packages+=(dpkg-dev python3)
  bare+=(g++-mingw-w64-x86-64 mingw-w64-tools)
  # xauth: xvfb-run, which wine-check.sh starts wine's first run and the tests under.
  [ "$mode" = test ] && bare+=(wine wine64 xauth)
fi

# Installs those of the named packages that are missing, with apt-get's OPTIONS.
#   install_missing OPTIONS... -- PACKAGE...
updated=0
install_missing() {
  local options=() missing=() p
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "== Installing Debian packages: ${missing[*]}"
  [ $updated = 1 ] || $sudo apt-get update -q
  updated=1
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=900 "${options[@]}" "${missing[@]}"
}
install_missing -- "${packages[@]}"
[ ${#bare[@]} -eq 0 ] || install_missing --no-install-recommends -- "${bare[@]}"

[ "$mode" = package ] || [ "$mode" = windows ] && exit 0
tests=OFF
[ "$mode" = test ] && tests=ON
echo "== Configuring the build (tests: $tests)"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORKO_TESTS=$tests >/dev/null
echo "== Building the game and generating data/"
cmake --build "$top/build" -j"$(nproc)"
