#!/usr/bin/env bash
# The desktop program as a player meets it, under Xvfb: the notice on the
# picture after F5, Escape leaving fullscreen before it quits. Each check
# prints PASS or FAIL; exits 77 (skipped) when a tool or the cartridge is
# missing.
#
# Usage: desktop_shell_e2e.sh VARNIX DEMO_CARTRIDGE
set -u
varnix=$1
cartridge=${2:-}
for tool in xvfb-run xdotool import compare convert python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool not found"
    exit 77
  fi
done
if [ -z "$cartridge" ] || [ ! -f "$cartridge" ]; then
  echo "SKIP: the demo cartridge was not built"
  exit 77
fi
varnix=$(cd "$(dirname "$varnix")" && pwd)/$(basename "$varnix")
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/games" "$work/config" "$work/data"
cp "$cartridge" "$work/games/demo.nes"
python3 - "$work/games" <<'ZIP'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1] + "/zipped.zip", "w", zipfile.ZIP_DEFLATED) as archive:
    archive.write(sys.argv[1] + "/demo.nes", "inside/Demo.NES")
ZIP
cd "$work"

cat > inside.sh <<'INSIDE'
set -u
varnix=$1
export XDG_CONFIG_HOME=$PWD/config XDG_DATA_HOME=$PWD/data SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
status=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; status=1; }

# Starts the program with the given arguments; sets pid and window.
start() {
  "$varnix" "$@" >> stdout.txt 2>> stderr.txt &
  pid=$!
  window=""
  # A loaded machine may take a while to show the window.
  for _ in $(seq 300); do
    window=$(xdotool search --name '^Varnix' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { fail "no window for $*"; kill "$pid" 2>/dev/null; cat stderr.txt; exit 1; }
  sleep 1
}
# Waits for the program to end; prints its exit code, or "running".
finish() {
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    echo running
    return
  fi
  wait "$pid"
  echo $?
}
key() { xdotool key --window "$window" "$@"; sleep 0.3; }
# The top left of the picture, where notices stand.
shot_notice_area() { import -window "$window" -crop 320x60+0+0 +repage "$1"; }
differs() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" != 0 ]; }

# F5 on a paused picture: the notice area changes, and is as before once the
# notice has gone.
start games/demo.nes
key p
sleep 2.5
shot_notice_area before.png
key F5
shot_notice_area notice.png
sleep 2.5
shot_notice_area after.png
if differs before.png notice.png; then pass "F5 puts a notice on the picture"; else fail "F5 changed no pixel of the notice area"; fi
if differs before.png after.png; then fail "the notice stayed"; else pass "the notice goes again"; fi
[ -f games/demo.state1 ] && pass "F5 wrote the state" || fail "no games/demo.state1"

# F12 writes the picture shown: the window's picture area (640 x 511 below
# the menu bar of 19, the picture twice over at 64, 15 within it) is the PNG
# at twice its size.
key F12
sleep 2.5
if [ -f games/demo-1.png ]; then
  import -window "$window" -crop 512x480+64+34 +repage shown.png
  convert games/demo-1.png -sample 200% written.png
  if differs shown.png written.png; then fail "the PNG differs from the picture shown"; else pass "F12 writes the picture shown"; fi
else
  fail "F12 wrote no games/demo-1.png"
fi

# Escape in fullscreen leaves it; Escape in the window quits. Without a
# window manager (Xvfb) the window keeps its size, but fullscreen shows the
# picture without the menu bar, whose light grey stands at the top left.
menu_pixel() { import -window "$window" -crop 1x1+4+4 +repage -format '%[fx:int(255*r)]' info:; }
[ "$(menu_pixel)" -gt 150 ] && pass "the window shows its menu bar" || fail "no menu bar in the window"
key F11
sleep 0.5
[ "$(menu_pixel)" -lt 150 ] && pass "F11 takes the menu bar away" || fail "the menu bar stays in fullscreen"
key Escape
sleep 0.5
if kill -0 "$pid" 2>/dev/null; then pass "Escape in fullscreen does not quit"; else fail "Escape in fullscreen quit"; fi
[ "$(menu_pixel)" -gt 150 ] && pass "Escape gives the window back" || fail "no menu bar after Escape in fullscreen"
key Escape
code=$(finish)
[ "$code" = 0 ] && pass "Escape in the window quits with 0" || fail "exit $code after Escape in the window"
if grep -qx "recent=$PWD/games/demo.nes" config/varnix/settings.ini 2>/dev/null; then
  pass "the settings keep the cartridge among the recent ones"
else
  fail "no recent cartridge in config/varnix/settings.ini"
fi

# A zipped cartridge through the open dialog, which starts in the folder of
# the last cartridge and lists the archive: "Datei", "Öffnen...", a double
# click on the archive's line.
start
xdotool mousemove --window "$window" 20 8 click 1
sleep 0.5
xdotool mousemove --window "$window" 40 30 click 1
sleep 0.7
import -window "$window" dialog.png
xdotool mousemove --window "$window" 75 181 click --repeat 2 1  # [..], demo.nes, zipped.zip
sleep 1
title=$(xdotool getwindowname "$window")
[ "$title" = "Varnix - zipped [Platz 1]" ] && pass "the dialog opens a zipped cartridge" || fail "title \"$title\" after opening the archive"
key Escape
code=$(finish)
[ "$code" = 0 ] && pass "quit after the archive" || fail "exit $code after the archive"
grep -q -- "- From the archive: inside/Demo.NES" log.txt && pass "the log names the image inside" || fail "no archive line in the log"

# Rebinding: "Controls", "Tasten belegen...", "Ändern" beside A of player 1,
# the K key, OK; the settings keep it.
start games/demo.nes
xdotool mousemove --window "$window" 128 8 click 1
sleep 0.5
xdotool mousemove --window "$window" 150 48 click 1
sleep 0.7
xdotool mousemove --window "$window" 493 97 click 1
sleep 0.5
key k
xdotool mousemove --window "$window" 473 435 click 1
sleep 0.5
key Escape
code=$(finish)
[ "$code" = 0 ] && pass "quit after rebinding" || fail "exit $code after rebinding"
grep -qx "key.joypad1.a=K" config/varnix/settings.ini && pass "the dialog bound K to A" || fail "no key.joypad1.a=K in the settings"

# A damaged settings file: the program starts all the same and logs the lines it skipped.
printf 'volume=loud\n\x01\x02\nmute=1\n' > config/varnix/settings.ini
start games/demo.nes
key Escape
code=$(finish)
[ "$code" = 0 ] && pass "a damaged settings file still starts" || fail "exit $code with a damaged settings file"
grep -q 'line 1: bad value "loud" for volume skipped' log.txt && grep -q 'line 2: no "name=value" skipped' log.txt &&
  pass "the log names the skipped lines" || fail "the log does not name the skipped lines"
grep -qx "mute=1" config/varnix/settings.ini && pass "the good line stood" || fail "mute=1 was lost"
exit $status
INSIDE

xvfb-run -a -s "-screen 0 1024x768x24" bash inside.sh "$varnix"
code=$?
if [ "$code" -ne 0 ]; then
  echo "log.txt:"
  cat log.txt 2>/dev/null
  cat stderr.txt 2>/dev/null
fi
exit $code
