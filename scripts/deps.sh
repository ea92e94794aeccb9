#!/bin/sh
# Installs the Debian packages a make target needs, when some are missing.
# Usage: scripts/deps.sh build|test|package|bench|fuzz|plasma
set -eu

# What the plain-C++ layers need, and then the program on top of them.
pure="cmake ninja-build g++ pkg-config gettext nlohmann-json3-dev libbrotli-dev brotli libicu-dev libgdk-pixbuf-2.0-dev"
# The dictionaries the spelling check uses for the program's two languages.
build="$pure libgtk-3-dev libwebkit2gtk-4.1-dev libenchant-2-dev libcanberra-dev libayatana-appindicator3-1 hunspell-fr hunspell-en-us"
test="$build googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox xdotool x11-utils wmctrl imagemagick dbus-daemon openssl python3 python3-gi
  iproute2 util-linux procps libglib2.0-bin nodejs dunst stress-ng
  desktop-file-utils appstream lintian dpkg-dev
  gnome-shell mutter xwayland gjs at-spi2-core python3-pyatspi gsettings-desktop-schemas"
package="dpkg-dev"
# KDE Plasma on X11, for the tests of what Plasma itself draws (make
# test-plasma): some 400 packages, more than the suite's time allows.
plasma="plasma-workspace plasma-desktop kwin-x11 kactivitymanagerd"
bench="$test chromium gnuplot-nox libx11-dev"
# The libFuzzer targets cover the plain-C++ layers, built with clang; the
# same build holds those layers' sanitized unit and integration tests.
fuzz="$pure clang-14 libclang-rt-14-dev libfuzzer-14-dev googletest libgtest-dev libgmock-dev libglib2.0-dev
  libcanberra-dev nodejs"

case "${1:-}" in
  build) wanted=$build ;;
  test) wanted=$test ;;
  package) wanted=$package ;;
  bench) wanted=$bench ;;
  fuzz) wanted=$fuzz ;;
  plasma) wanted=$plasma ;;
  *) echo "usage: $0 build|test|package|bench|fuzz|plasma" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case "$status" in
    *" installed") ;;
    *) missing="$missing $package" ;;
  esac
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y --no-install-recommends $missing
