#!/usr/bin/env bash
# Installs the Debian packages Varnix needs. Without an argument: what
# building and running it takes. With "test": the test toolchain as well
# (GoogleTest, Google Benchmark, clang with its sanitizer runtimes, Xvfb and
# the X tools the desktop tests drive the window with). Safe to run again:
# it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libimgui-dev libstb-dev libzip-dev
  cc65
)
case "${1:-}" in
  "") ;;
  test)
    packages+=(
      libgtest-dev libgmock-dev libbenchmark-dev
      clang libclang-rt-14-dev
      xvfb xauth xdotool imagemagick x11-utils
    )
    ;;
  *)
    echo "usage: $0 [test]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
