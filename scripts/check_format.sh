#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what .clang-format makes of it.
# `scripts/check_format.sh --fix` rewrites those files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find platform app bench fuzz tools -name '*.cpp' -o -name '*.h')
[ ${#files[@]} -eq 0 ] && exit 0
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format -i
  exit 0
fi
if ! out=$(printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run 2>&1) || [ -n "$out" ]; then
  echo "$out" | grep 'warning:' | cut -d: -f1 | sort -u | sed 's/^/format: /'
  echo "format: run 'bash scripts/check_format.sh --fix' and commit the result" >&2
  exit 1
fi
echo "format: clean"
