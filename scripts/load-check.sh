#!/usr/bin/env bash
# Load check, not run by CI: the whole suite (test.sh, sanitizer builds
# included) three times in a row while four CPU-bound processes (stress-ng,
# Debian package stress-ng) compete for the cores. All three runs must pass.
#   load-check.sh [runs]   (default 3)
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-3}
command -v stress-ng >/dev/null || { echo "load-check.sh needs stress-ng (apt-get install stress-ng)" >&2; exit 2; }
stress-ng --cpu 4 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null' EXIT
failed=0
for n in $(seq 1 "$runs"); do
  echo "== Run $n of $runs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  start=$(date +%s)
  if bash "$top/test.sh" > "$top/build/load-check-$n.log" 2>&1; then result=passed; else result=FAILED; failed=1; fi
  echo "   $result in $(( $(date +%s) - start )) s, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  grep -E "tests passed|tests failed|^\s+[0-9]+ - " "$top/build/load-check-$n.log" | sed 's/^/   /'
done
exit $failed
