#!/usr/bin/env bash
# Runs a command on a virtual X display of its own: Xvfb picks a free
# display itself and names it on a descriptor (-displayfd), so servers that
# start at the same moment never race for one number, as guessing a free one
# would. Exits 77 (skipped) without Xvfb; otherwise with the command's code.
# Usage: with_xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENTS...]
set -u
screen=$1
shift
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "SKIP: Xvfb not found"
  exit 77
fi
scratch=$(mktemp -d)
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
display=""
if ! read -r -t 30 display <"$scratch/display" || [ -z "$display" ]; then
  echo "FAIL: Xvfb named no display"
  cat "$scratch/xvfb.log"
  exit 1
fi
DISPLAY=":$display" "$@"
