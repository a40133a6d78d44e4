#!/usr/bin/env bash
# Load check, not run by CI: tests run again and again while four CPU-bound
# processes (stress-ng, Debian package stress-ng) compete for the cores. Every
# run must pass.
#   load-check.sh [runs]           the whole suite (test.sh, sanitizer builds
#                                  included), runs times (default 3)
#   load-check.sh --e2e [runs]     every end-to-end test (ctest -L e2e in
#                                  build/, built already), runs times (default 20)
#   load-check.sh --music [runs]   the music check (the install test's music
#                                  case, the same check the package test makes),
#                                  runs times (default 20)
# Logs go to build/load-check-*.log.
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build
mode=suite
case ${1-} in
  --e2e) mode=e2e; shift; runs=${1:-20} ;;
  --music) mode=music; shift; runs=${1:-20} ;;
  *) runs=${1:-3} ;;
esac
command -v stress-ng >/dev/null || { echo "load-check.sh needs stress-ng (apt-get install stress-ng)" >&2; exit 2; }
if [ "$mode" != suite ] && [ ! -x "$build/zorkovider" ]; then
  echo "load-check.sh: build the project first (test.sh, or cmake --build build)" >&2
  exit 2
fi
if [ "$mode" = music ]; then
  # The install test's own command line, as ctest runs it, with its music case alone.
  music=$(cd "$build" && ctest --show-only=json-v1 -R '^shell\.e2e_install$' |
    python3 -c 'import json, shlex, sys; print(shlex.join(json.load(sys.stdin)["tests"][0]["command"]))') || exit 2
fi
stress-ng --cpu 4 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null' EXIT
run_once() {
  case $mode in
    suite) bash "$top/test.sh" ;;
    e2e) (cd "$build" && ctest -L e2e --output-on-failure) ;;
    music) (cd "$build" && eval "$music music") ;;
  esac
}
failed=0
for n in $(seq 1 "$runs"); do
  echo "== $mode run $n of $runs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  start=$(date +%s)
  log=$build/load-check-$mode-$n.log
  if run_once > "$log" 2>&1; then result=passed; else result=FAILED; failed=$((failed + 1)); fi
  echo "   $result in $(( $(date +%s) - start )) s, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  grep -E "tests passed|tests failed|^\s+[0-9]+ - |match tune per|^FAIL|Failure" "$log" | sed 's/^/   /'
done
echo "== $((runs - failed)) of $runs $mode runs passed"
[ "$failed" -eq 0 ]
