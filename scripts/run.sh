#!/usr/bin/env bash
# Sets up, builds and starts Varnix. Arguments go to the program (a cartridge
# path, or --headless and its options); without any it plays the built-in demo.
# Paths are taken from the directory it is started in, where log.txt goes too.
set -euo pipefail
here=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target varnix
if [ $# -eq 0 ] && [ -f build/demo/varnix_demo.nes ]; then
  set -- "$root/build/demo/varnix_demo.nes"
fi
cd "$here"
exec "$root/build/varnix" "$@"
