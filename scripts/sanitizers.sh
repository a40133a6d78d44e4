#!/usr/bin/env bash
# The sanitizer builds, run by test.sh after the main suite:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer: the logic, drawing
#               and data tests, and a one- and a two-player match of the real game
#   build-tsan  ThreadSanitizer: the logic tests and a two-player match of the
#               real game with its real timer, keys held
# Both are built -O1 -g, and only what these runs need. Any report fails the
# test it came from. Reports from inside the system's libraries are suppressed
# by the files in tests/sanitizers/, each entry with a comment.
#   sanitizers.sh [asan|tsan]...   (default: both)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
supp=$top/tests/sanitizers
jobs=$(nproc)
[ $# -gt 0 ] || set -- asan tsan

configure() {  # folder, ZORKO_SANITIZE
  cmake -S "$top" -B "$top/$1" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
        -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DZORKO_TESTS=ON -DZORKO_SANITIZE="$2" >/dev/null
}

for which in "$@"; do
  case $which in
    asan)
      echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan)"
      configure build-asan address
      # Everything but the benchmarks: the data generators are checked too, and
      # write this build's data/.
      cmake --build "$top/build-asan" -j"$jobs"
      echo "== Running the logic, drawing and data tests and two matches under ASan + UBSan"
      (cd "$top/build-asan" &&
       ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=1" \
       LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
       UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp" \
       ZORKO_TIME_FACTOR=${ZORKO_TIME_FACTOR:-3} \
       bash -c "ctest --output-on-failure -j2 -L 'logic|draw|data' && ctest --output-on-failure -R '^e2e_play_'")
      ;;
    tsan)
      echo "== ThreadSanitizer build (build-tsan)"
      configure build-tsan thread
      # The game and the logic tests only; the data comes from the main build.
      [ -L "$top/build-tsan/data" ] || rm -rf "$top/build-tsan/data"
      ln -sfn "$top/build/data" "$top/build-tsan/data"
      cmake --build "$top/build-tsan" -j"$jobs" --target zorkovider shell_test match_test players_test \
            enemies_test combat_test
      echo "== Running the logic tests and a two-player match under TSan"
      (cd "$top/build-tsan" &&
       TSAN_OPTIONS="suppressions=$supp/tsan.supp:print_suppressions=0:halt_on_error=0:exitcode=66" \
       ZORKO_TIME_FACTOR=${ZORKO_TIME_FACTOR:-3} \
       bash -c "ctest --output-on-failure -j2 -L logic && ctest --output-on-failure -R '^e2e_play_two$'")
      ;;
    *)
      echo "usage: sanitizers.sh [asan|tsan]..." >&2
      exit 2
      ;;
  esac
done
