#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a few seconds over its seeds. Run by hand
# before changing a parser; it is too slow for CI.
#
#   fuzz/smoke.sh                     10 s per target
#   FUZZ_SECONDS=300 fuzz/smoke.sh    a longer run
#   fuzz/smoke.sh fuzz_url fuzz_date  some targets only
#
# New inputs go to <build>/fuzz-corpus/<target>/ (the seeds under fuzz/corpus/ stay as written);
# inputs that crash go to fuzz/crashes/ (not committed). Exit status 1 when any target failed.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-10}
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
jobs=${FUZZ_BUILD_JOBS:-8}

cd "$root"
cmake --preset fuzz -B "$build" >/dev/null || exit 1
cmake --build "$build" --target fuzzers -j "$jobs" || exit 1

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

mkdir -p "$root/fuzz/crashes"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/$target"
  if [ ! -x "$binary" ]; then
    echo "== $target: no such fuzz target" >&2
    failed+=("$target")
    continue
  fi
  work="$build/fuzz-corpus/$target"
  mkdir -p "$work"
  echo "== $target (${seconds}s)"
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$root/fuzz/crashes/$target-" "$work" "$root/fuzz/corpus/$target" \
       >"$build/fuzz-corpus/$target.log" 2>&1; then
    echo "   FAILED, see $build/fuzz-corpus/$target.log" >&2
    grep -E "^$target: |ERROR: |SUMMARY: |^artifact_prefix|Test unit written" "$build/fuzz-corpus/$target.log" | head -6 >&2
    failed+=("$target")
  else
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/fuzz-corpus/$target.log" | sed 's/^/   /'
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran clean"
