#!/usr/bin/env bash
# Key-to-picture latency of one or more varnix builds, side by side, on a
# virtual X display: each build runs our frame cartridge in its window, a key
# (H, joypad A) is pressed through the X test extension and one pixel of the
# window is read in a tight loop until the backdrop turns white
# (bench/latency/KeyToPicture.cpp). The builds take turns in rounds, so that
# the machine's load falls on all of them alike.
#
# Usage: measure_latency.sh CARTRIDGE TRIALS ROUNDS NAME=VARNIX [NAME=VARNIX ...]
#   TRIALS per build and round; e.g. 20 trials in 3 rounds for 60 each.
# Under Xvfb there is no retrace: the buffer swap returns at once, so the
# figures are those of the program pacing itself by sleeping. Exits 77
# (skipped) without xdotool, 1 when a build showed no change at all.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${VARNIX_LATENCY_ON_DISPLAY:-}" ]; then
  VARNIX_LATENCY_ON_DISPLAY=1 exec bash "$here/../../tests/support/with_xvfb.sh" 1024x768x24 bash "$0" "$@"
fi
if ! command -v xdotool >/dev/null 2>&1; then
  echo "SKIP: xdotool not found"
  exit 77
fi
cartridge=$1
trials=$2
rounds=$3
shift 3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! ${CXX:-g++} -O2 -std=c++20 -o "$scratch/KeyToPicture" "$here/KeyToPicture.cpp" -lX11 -l:libXtst.so.6; then
  echo "SKIP: the pixel reader needs Xlib and the X test extension's library"
  exit 77
fi

for round in $(seq 1 "$rounds"); do
  for build in "$@"; do
    name=${build%%=*}
    varnix=${build#*=}
    mkdir -p "$scratch/$name/config" "$scratch/$name/data"
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" XDG_CONFIG_HOME="$scratch/$name/config" \
      XDG_DATA_HOME="$scratch/$name/data" SDL_AUDIODRIVER=dummy \
      "$varnix" "$cartridge" >"$scratch/$name/out.txt" 2>&1 &
    pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Varnix' | head -n 1)
    sleep 1.5  # the cartridge draws its picture
    "$scratch/KeyToPicture" "$window" "$trials" | grep '^trial [0-9]' | sed "s/^/$name round $round /" >>"$scratch/trials.txt" || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
done

touch "$scratch/trials.txt"
cat "$scratch/trials.txt"
echo
echo "build      trials  median   min   p25   p75   max  (ms, key press to the first white pixel)"
for build in "$@"; do
  name=${build%%=*}
  grep "^$name round" "$scratch/trials.txt" | grep ' ms$' | awk '{print $(NF-1)}' | sort -n | python3 -c "
import sys
v=[float(x) for x in sys.stdin]
q=lambda p: v[int(p*(len(v)-1)+0.5)]
print('%-10s %6d %7.1f %5.1f %5.1f %5.1f %5.1f' % ('$name', len(v), q(.5), v[0], q(.25), q(.75), v[-1]) if v else '$name no trials')"
done
for build in "$@"; do
  grep -q "^${build%%=*} round .* ms$" "$scratch/trials.txt" || exit 1
done
