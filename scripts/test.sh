#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build and once under
# AddressSanitizer and UndefinedBehaviorSanitizer. VARNIX_JOBS sets how many
# compilers and tests run at once (default: every core), for shared machines.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test

jobs=${VARNIX_JOBS:-$(nproc)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "VARNIX_JOBS must be a whole number of jobs, not \"$jobs\"" >&2
  exit 2
fi
for config in normal sanitize; do
  dir=build
  flags=(-DVARNIX_WERROR=ON)
  if [ "$config" = sanitize ]; then
    dir=build-sanitize
    flags+=(-DVARNIX_SANITIZE=ON -DVARNIX_BENCHMARKS=OFF)
  fi
  echo "=== $config build ==="
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $config tests ==="
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
