#!/usr/bin/env bash
# Several virtual X servers started at the same moment each get a display of
# their own and run their command: what the desktop tests rely on when other
# checkouts' suites start servers beside them. Exits 77 without Xvfb.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "SKIP: Xvfb not found"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
count=6
for i in $(seq "$count"); do
  bash "$here/with_xvfb.sh" 320x240x24 bash -c 'echo "$DISPLAY" > "$1"; sleep 1' - "$scratch/display$i" \
    >"$scratch/log$i" 2>&1 &
done
status=0
for job in $(jobs -p); do
  wait "$job" || status=1
done
[ "$status" = 0 ] || { echo "FAIL: a run under Xvfb failed"; cat "$scratch"/log*; exit 1; }
displays=$(cat "$scratch"/display* | sort -u | wc -l)
echo "$count servers, $displays displays: $(cat "$scratch"/display* | tr '\n' ' ')"
[ "$displays" = "$count" ] || { echo "FAIL: servers shared a display"; exit 1; }
