#!/usr/bin/env bash
# Runs a test program of the desktop host on a virtual X display, with SDL's
# dummy audio driver. Exits 77 (skipped) without xvfb-run.
set -u
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIP: xvfb-run not found"
  exit 77
fi
# In a sanitizer build, the system's D-Bus and OpenGL libraries leave
# allocations behind at exit in libraries already unloaded, which cannot be
# suppressed by name.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SDL_AUDIODRIVER=dummy
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
