#!/usr/bin/env bash
# Sets up, builds and starts Varnix. Arguments go to the program (a cartridge
# path, or --headless and its options); without any it plays the built-in demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target varnix
if [ $# -eq 0 ] && [ -f build/demo/varnix_demo.nes ]; then
  set -- build/demo/varnix_demo.nes
fi
exec ./build/varnix "$@"
