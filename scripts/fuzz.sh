#!/usr/bin/env bash
# Fuzzes the data-file checks and the library's loaders behind them: one
# libFuzzer target per kind of data file (tests/fuzz), built with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer against the library built the
# same way from Debian's source package (scripts/allegro-asan.sh), into
# build-fuzz/. Each target starts from the game's own files in build/data and
# runs for SECONDS (default 60); run by test.sh after the sanitizer builds.
# The replay and packets targets read the game's replays (tests/replays) and
# runs of online play's packets (seeds in tests/fuzz/seeds/packets), the lan
# target a search's question and a host's answer (tests/fuzz/seeds/lan); they
# need no library. Those two start from their kept corpus too
# (tests/fuzz/corpus/KIND), which the tests play without the fuzzer on both
# systems (packets.fuzz_corpus, lan.fuzz_corpus); it is renewed from a run's
# build-fuzz/corpus/KIND by coverage:
#   build-fuzz/fuzz_KIND -set_cover_merge=1 NEW build-fuzz/corpus/KIND tests/fuzz/seeds/KIND
#   fuzz.sh [SECONDS] [bmp|pcx|wav|midi|replay|packets|lan]...
# Inputs that crashed a target once are kept in tests/fuzz/found/KIND and
# start every run. What each run found is kept in build-fuzz/corpus/KIND (inputs that reached
# new code) and build-fuzz/crashes/KIND (an input that crashed, if any: it
# belongs in the damaged-data table of tests/shell_test.cpp, and the check it
# passed must be mended). Exits non-zero when any target found a fault.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
secs=${1:-60}
# The same mutations every run unless ZORKO_FUZZ_SEED says otherwise (0: a
# new random seed each run, for the longer runs).
seed=${ZORKO_FUZZ_SEED:-1}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- bmp pcx wav midi replay packets lan
[ -d "$top/build/data" ] || { echo "fuzz.sh: build the main build first (scripts/setup.sh test)" >&2; exit 2; }

# The library built with the sanitizers, for the data files' targets only.
lib=
for kind in "$@"; do
  case $kind in replay|packets) ;; *) lib=$(bash "$top/scripts/allegro-asan.sh"); break ;; esac
done
out=$top/build-fuzz
echo "== Building the fuzz targets (build-fuzz)"
version=$(sed -n 's/^project(zorkovider VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
cmake -S "$top/tests/fuzz" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DZORKO_ALLEGRO_ASAN="$lib" \
  -DZORKO_VERSION="$version" >/dev/null
cmake --build "$out" -j"$(nproc)" --target $(printf 'fuzz_%s ' "$@")

failed=()
for kind in "$@"; do
  case $kind in
    bmp) ext=bmp max=8192 ;;     # the sprites and icons; the background is as large as 640x480 gets
    pcx) ext=pcx max=80000 ;;    # both font sheets
    wav) ext=wav max=100000 ;;   # every sample
    midi) ext=mid max=16384 ;;   # both tunes
    replay) ext=zvr max=65536 ;; # the replays kept in tests/replays
    packets) ext= max=4096 ;;    # a run of datagrams, each at most 255 bytes
    lan) ext= max=256 ;;         # one datagram: a search's question or a host's answer
    *) echo "fuzz.sh: no target $kind" >&2; exit 2 ;;
  esac
  mkdir -p "$out/corpus/$kind" "$out/crashes/$kind" "$out/seeds/$kind"
  case $kind in
    replay) cp "$top/tests/replays/"*.zvr "$out/seeds/$kind/" ;;
    packets|lan) cp "$top/tests/fuzz/seeds/$kind/"* "$top/tests/fuzz/corpus/$kind/"* "$out/seeds/$kind/" ;;
    *) cp "$top/build/data/"*."$ext" "$out/seeds/$kind/" ;;
  esac
  # The inputs that once crashed a target, kept so they stay refused.
  if [ -d "$top/tests/fuzz/found/$kind" ]; then cp "$top/tests/fuzz/found/$kind/"* "$out/seeds/$kind/"; fi
  echo "== Fuzzing the $kind check and loader (the reader, for replays) for $secs s"
  log=$out/fuzz_$kind.log
  if (cd "$out" && ASAN_OPTIONS="detect_leaks=1" \
      "./fuzz_$kind" -max_total_time="$secs" -max_len="$max" -rss_limit_mb=2048 -timeout=25 -seed="$seed" \
      -print_final_stats=1 -artifact_prefix="$out/crashes/$kind/" \
      "$out/corpus/$kind" "$out/seeds/$kind") >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n1 || true
  else
    failed+=("$kind")
    grep -E 'ERROR|SUMMARY|Test unit written|DEADLY|deadly' "$log" | head -n 20 || true
    echo "fuzz.sh: the $kind target found a fault; see $log and $out/crashes/$kind" >&2
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: faults found by: ${failed[*]}" >&2
  exit 1
fi
echo "== Fuzzing: no fault found in ${#@} targets"
