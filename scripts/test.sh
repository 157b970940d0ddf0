#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build and once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test

jobs=$(nproc)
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
