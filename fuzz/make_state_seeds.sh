#!/usr/bin/env bash
# Writes the starting corpus of the state fuzzer: the cartridge images of
# make_seed_corpus.py into CARTRIDGES, and into CORPUS states that
# `varnix --headless --save-state` saves of each after a few passes (with
# joypad presses), each led by the byte that picks its cartridge.
# Usage: make_state_seeds.sh VARNIX CARTRIDGES CORPUS
set -euo pipefail
varnix=$1 cartridges=$2 corpus=$3
python3 "$(dirname "$0")/make_seed_corpus.py" "$cartridges"
mkdir -p "$corpus"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
index=0
# The fuzzer sorts the images by name; so does the glob in the C locale.
export LC_ALL=C
for image in "$cartridges"/*.nes; do
  name=$(basename "$image" .nes)
  for frames in 1 40; do
    if "$varnix" --headless --frames "$frames" --press "2:start 20:a+right" \
         --save-state "$scratch/state" "$image" >/dev/null 2>&1; then
      { printf "\\x$(printf %02x "$index")"; cat "$scratch/state"; } > "$corpus/${name}_$frames"
    fi
  done
  index=$((index + 1))
done
echo "$(ls "$corpus" | wc -l) states in $corpus"
