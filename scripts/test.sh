#!/usr/bin/env bash
# Builds and runs the tests, installing the Debian packages they need first.
#   scripts/test.sh           every gate CI runs: the format check, all tests (the ci preset: optimised, no debug info),
#                             all tests under AddressSanitizer + UBSan, and the concurrent code under
#                             ThreadSanitizer
#   scripts/test.sh PRESET    all tests of one preset (default, debug, asan, tsan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root"
jobs=$(nproc)

# The targets ThreadSanitizer checks: the executors, publishers, the network layer, the services and
# the system player (its loading, player and decoding threads), where threads meet. The rest is
# single-threaded and gains nothing from the slower build.
tsan_pattern='^(dispatch|combine|network|services_.*|binding.*|av|av_hls|av_player)$'

run_preset() {
  local preset=$1 pattern=${2:-}
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  if [ -n "$pattern" ]; then
    mapfile -t targets < <(cmake --build --preset "$preset" --target help | sed -n 's/^\([A-Za-z0-9_]*_tests\):.*/\1/p' \
      | while read -r t; do [[ ${t%_tests} =~ $pattern ]] && echo "$t"; done)
    cmake --build --preset "$preset" -j "$jobs" --target "${targets[@]}"
    ctest --preset "$preset" -j "$jobs" -R "$pattern"
  else
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
  fi
}

if [ $# -gt 0 ]; then
  run_preset "$1"
  exit 0
fi
bash "$root/scripts/check_format.sh"
run_preset ci
run_preset asan
run_preset tsan "$tsan_pattern"
