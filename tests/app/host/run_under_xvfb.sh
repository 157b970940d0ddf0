#!/usr/bin/env bash
# Runs a test program of the desktop host on a virtual X display of its own,
# with SDL's dummy audio driver. Exits 77 (skipped) without Xvfb.
set -u
# In a sanitizer build, the system's D-Bus and OpenGL libraries leave
# allocations behind at exit in libraries already unloaded, which cannot be
# suppressed by name.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SDL_AUDIODRIVER=dummy
exec bash "$(dirname "$0")/../../support/with_xvfb.sh" 1280x1024x24 "$@"
