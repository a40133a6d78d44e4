#!/usr/bin/env bash
# One command to test: the same set-up as play.sh plus the test tools, then the
# whole test suite.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$top/scripts/setup.sh" test
echo "== Running the tests"
cd "$top/build"
ctest --output-on-failure -j2 "$@"
