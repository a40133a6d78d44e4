#!/usr/bin/env bash
# The sanitizer builds, run by test.sh after the main suite:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer: the logic and
#               drawing tests (the data-loading tables among them), and a one-
#               and a two-player match of the real game
#   build-tsan  ThreadSanitizer: the logic tests (but the two that run minutes
#               in one thread) and a two-player match of the real game with its
#               real timer, keys held
# Both are built -O1 -g, and only the game and its test programs: data/ and
# the music patch index are the main build's (linked, not made again), so the
# main build must exist. Any report fails the test it came from. Reports from
# inside the system's libraries are suppressed by the files in
# tests/sanitizers/, each entry with a comment.
#   sanitizers.sh [asan|tsan]...   (default: both)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
supp=$top/tests/sanitizers
jobs=$(nproc)
[ $# -gt 0 ] || set -- asan tsan
[ -d "$top/build/data" ] || { echo "sanitizers.sh: build the main build first (scripts/setup.sh test)" >&2; exit 2; }

# The game and the test programs of the game's own code; the fuzz corpus
# players (packets.fuzz_corpus and lan.fuzz_corpus are registered whether
# built or not, labelled logic).
targets=(zorkovider shell_test signals_test match_test players_test enemies_test combat_test draw_test controls_test
         settings_test packets_korpus lan_korpus)

# Configures folder $1 with ZORKO_SANITIZE=$2 and builds the targets, with the
# main build's data/ and patch index linked in.
build() {
  local dir=$top/$1
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
        -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DZORKO_TESTS=ON -DZORKO_SANITIZE="$2" >/dev/null
  [ -L "$dir/data" ] || rm -rf "$dir/data"
  ln -sfn "$top/build/data" "$dir/data"
  if [ -e "$top/build/default.cfg" ]; then ln -sfn "$top/build/default.cfg" "$dir/default.cfg"; fi
  cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
}

for which in "$@"; do
  case $which in
    asan)
      echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan)"
      build build-asan address
      echo "== Running the logic and drawing tests and two matches under ASan + UBSan"
      # The matches of the real game are played with a sound device (the
      # recording set-up of tests/e2e/recorded.sh), each allocation's whole
      # stack taken through the system's libraries built without frame
      # pointers (see lsan.supp).
      (cd "$top/build-asan" &&
       ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=1" \
       LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
       UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp" \
       ZORKO_TIME_FACTOR=${ZORKO_TIME_FACTOR:-3} \
       bash -c "ctest --output-on-failure -j2 -L 'logic|draw|damaged' &&
                ASAN_OPTIONS=\$ASAN_OPTIONS:fast_unwind_on_malloc=0 \
                sh '$top/tests/e2e/recorded.sh' ctest --output-on-failure -R '^(match\.e2e_play_|powtorka\.e2e_replay)'")
      ;;
    tsan)
      echo "== ThreadSanitizer build (build-tsan)"
      build build-tsan thread
      echo "== Running the logic tests and a two-player match under TSan"
      # Not the damaged-data table nor the long matches: one thread in virtual
      # time, nothing for TSan to check, and minutes under it (ASan runs them).
      (cd "$top/build-tsan" &&
       TSAN_OPTIONS="suppressions=$supp/tsan.supp:print_suppressions=0:halt_on_error=0:exitcode=66" \
       ZORKO_TIME_FACTOR=${ZORKO_TIME_FACTOR:-3} \
       bash -c "ctest --output-on-failure -j2 -L logic -E 'Damaged\.|match_long\.' && ctest --output-on-failure -R '^match\.e2e_play_two$'")
      ;;
    *)
      echo "usage: sanitizers.sh [asan|tsan]..." >&2
      exit 2
      ;;
  esac
done
