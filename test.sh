#!/usr/bin/env bash
# One command to test: the same set-up as play.sh plus the test tools, the
# whole test suite, then the sanitizer builds and their runs
# (scripts/sanitizers.sh; ZORKO_SANITIZERS=0 skips them).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$top/scripts/setup.sh" test
echo "== Running the tests"
cd "$top/build"
ctest --output-on-failure -j2 "$@"
if [ "${ZORKO_SANITIZERS:-1}" != 0 ]; then
  bash "$top/scripts/sanitizers.sh"
fi
