#!/usr/bin/env bash
# The battery test cartridge in the desktop program under Xvfb: it counts
# its starts and frames in its kept RAM. Five runs end by Escape, by
# Escape again, by SIGTERM, by the window destroyed from outside and by
# the program's connection to the display killed; after each, the .sav beside the cartridge
# must hold the counts, and each start must find the count the last one
# left. Exits 77 (skipped) when a tool or the cartridge is missing.
#
# Usage: desktop_battery_e2e.sh VARNIX BATTERY_CARTRIDGE
set -u
varnix=$1
cartridge=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool xxd; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool not found"
    exit 77
  fi
done
if [ -z "$cartridge" ] || [ ! -f "$cartridge" ]; then
  echo "SKIP: the battery test cartridge was not built"
  exit 77
fi
varnix=$(cd "$(dirname "$varnix")" && pwd)/$(basename "$varnix")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$cartridge" "$work/battery.nes"
cd "$work"

cat > inside.sh <<'INSIDE'
set -u
# The program's settings stay in the test's own folder.
export XDG_CONFIG_HOME=$PWD/config
varnix=$1
# One run: start, let it count, end it the given way; prints the exit code.
run() {
  local how=$1
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=dummy "$varnix" battery.nes \
    >> stdout.txt 2>> stderr.txt &
  local pid=$! window=""
  for _ in $(seq 100); do
    window=$(xdotool search --name '^Varnix - battery' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "FAIL: no window titled after the cartridge" >&2
    kill "$pid" 2>/dev/null
    return 1
  fi
  sleep 1
  case $how in
    escape) xdotool key --window "$window" Escape ;;
    term) kill -TERM "$pid" ;;
    # Another client destroys the window, or cuts the program off the display.
    windowclose) xdotool windowclose "$window" ;;
    windowkill) xdotool windowkill "$window" ;;
  esac
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the program did not end after $how" >&2
    kill -KILL "$pid"
    return 1
  fi
  wait "$pid"
  echo $?
}
# The byte at an offset of the .sav, in decimal; -1 without the file.
byte() {
  if [ ! -f battery.sav ]; then echo -1; return; fi
  echo $((16#$(xxd -s "$1" -l 1 -p battery.sav)))
}
frames() {
  echo $(( $(byte 5) + 256 * $(byte 6) ))
}

status=0
last_frames=0
expected_starts=1
for how in escape escape term windowclose windowkill; do
  code=$(run "$how") || { status=1; break; }
  if [ "$code" != 0 ]; then echo "FAIL: exit code $code after $how"; status=1; fi
  size=$(stat -c %s battery.sav 2>/dev/null || echo 0)
  starts=$(byte 4)
  found=$(byte 7)
  now_frames=$(frames)
  echo "after $how: battery.sav $size bytes, starts $starts, found $found, frames $now_frames"
  if [ "$size" != 8192 ]; then echo "FAIL: battery.sav holds $size bytes, not 8192"; status=1; fi
  if [ "$starts" != "$expected_starts" ]; then echo "FAIL: $starts starts counted, expected $expected_starts"; status=1; fi
  if [ "$found" != $((expected_starts - 1)) ]; then echo "FAIL: the start found $found, expected $((expected_starts - 1))"; status=1; fi
  if [ "$now_frames" -le "$last_frames" ]; then echo "FAIL: the frame count did not go on from $last_frames"; status=1; fi
  last_frames=$now_frames
  expected_starts=$((expected_starts + 1))
done
if ls battery.sav.* >/dev/null 2>&1; then echo "FAIL: a temporary file was left: $(ls battery.sav.*)"; status=1; fi
cat stderr.txt
exit $status
INSIDE

bash "$here/../support/with_xvfb.sh" 800x600x24 bash inside.sh "$varnix"
