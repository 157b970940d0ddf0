#!/usr/bin/env bash
# End-to-end run of the desktop program under Xvfb: starts it with a
# cartridge on the command line (SDL's dummy audio driver standing in for a
# sound card), takes a screenshot of its window, presses Escape and checks
# the exit code and the log. Exits 77 (skipped) when a tool is missing.
#
# Usage: desktop_e2e.sh VARNIX [CARTRIDGE] [TESTROMS]
# Set VARNIX_E2E_SCREENSHOT to keep the screenshot.
set -u
varnix=$1
rom=${2:-}
testroms=${VARNIX_TESTROMS:-${3:-}}

here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool not found"
    exit 77
  fi
done
if [ -z "$rom" ] || [ ! -f "$rom" ]; then rom="$testroms/nestest/nestest.nes"; fi
if [ ! -f "$rom" ]; then
  echo "SKIP: no cartridge to run (the demo was not built and $rom is missing)"
  exit 77
fi
rom=$(cd "$(dirname "$rom")" && pwd)/$(basename "$rom")
varnix=$(cd "$(dirname "$varnix")" && pwd)/$(basename "$varnix")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > inside.sh <<'INSIDE'
set -u
# The program's settings stay in the test's own folder.
export XDG_CONFIG_HOME=$PWD/config
varnix=$1
rom=$2
# In a sanitizer build, the system's D-Bus and OpenGL libraries leave
# allocations behind at exit (in libraries already unloaded by then, so they
# cannot be suppressed by name); the shell's own teardown is checked by the
# unit tests.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=dummy "$varnix" "$rom" > stdout.txt 2> stderr.txt &
pid=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^Varnix' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "FAIL: no window titled Varnix"
  kill "$pid" 2>/dev/null
  cat stderr.txt
  exit 1
fi
sleep 2  # let the cartridge run a while
if command -v import >/dev/null 2>&1; then
  import -window "$window" shot.png || echo "FAIL: no screenshot"
else
  echo "note: ImageMagick's import is missing, no screenshot"
fi
xdotool key --window "$window" Escape
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: Escape did not end the program"
  kill "$pid"
  exit 1
fi
wait "$pid"
code=$?
cat stderr.txt
exit "$code"
INSIDE

bash "$here/../support/with_xvfb.sh" 800x600x24 bash inside.sh "$varnix" "$rom"
code=$?
status=0
if [ "$code" -ne 0 ]; then
  echo "FAIL: exit code $code, expected 0"
  status=1
fi
for line in "Loading cartridge \"$rom\"..." "- Mapper-ID is " "Main loop left (Code 0). Quitting..."; do
  if ! grep -qF -- "$line" log.txt 2>/dev/null; then
    echo "FAIL: log.txt lacks the line \"$line\""
    status=1
  fi
done
if [ "$(tail -n 1 log.txt 2>/dev/null)" != "Main loop left (Code 0). Quitting..." ]; then
  echo "FAIL: the log does not end with the main loop's last line"
  status=1
fi
if [ -f shot.png ] && command -v identify >/dev/null 2>&1; then
  size=$(identify -format '%wx%h' shot.png)
  colours=$(identify -format '%k' shot.png)
  echo "screenshot: $size, $colours colours"
  if [ "${size%x*}" != 640 ]; then echo "FAIL: window $size, expected 640 wide"; status=1; fi
  if [ "$colours" -lt 3 ]; then echo "FAIL: the window shows no picture"; status=1; fi
fi
if [ -f shot.png ] && [ -n "${VARNIX_E2E_SCREENSHOT:-}" ]; then cp shot.png "$VARNIX_E2E_SCREENSHOT"; fi
echo "log.txt:"
cat log.txt 2>/dev/null
exit $status
