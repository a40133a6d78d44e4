#!/usr/bin/env bash
# One command to test: the same set-up as play.sh plus the test tools, the
# whole test suite, then the sanitizer builds and their runs
# (scripts/sanitizers.sh), then the Windows release built and tested under
# wine (scripts/wine-check.sh), then a short run of each fuzz target
# (scripts/fuzz.sh). With ctest options (test.sh -L logic) only that part of
# the main suite runs; ZORKO_SANITIZERS=0 skips the sanitizer builds,
# ZORKO_WINE=0 the Windows release and ZORKO_FUZZ=0 the fuzzing
# (ZORKO_FUZZ=SECONDS sets each target's run, 45 s).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$top/scripts/setup.sh" test
echo "== Running the tests"
cd "$top/build"
ctest --output-on-failure -j2 "$@"
if [ $# -eq 0 ] && [ "${ZORKO_SANITIZERS:-1}" != 0 ]; then
  bash "$top/scripts/sanitizers.sh"
fi
if [ $# -eq 0 ] && [ "${ZORKO_WINE:-1}" != 0 ]; then
  bash "$top/scripts/wine-check.sh"
fi
if [ $# -eq 0 ] && [ "${ZORKO_FUZZ:-45}" != 0 ]; then
  bash "$top/scripts/fuzz.sh" "${ZORKO_FUZZ:-45}"
fi
