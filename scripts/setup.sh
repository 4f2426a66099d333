#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets Ferrolune up on a Debian 12 machine (as root) and either starts the editor or runs
# every test:
#   bash scripts/setup.sh run    install what is missing, build the two programs and what
#                                `cmake --install build` installs, start the editor (on a
#                                display: without one it says so and stops, before building)
#   bash scripts/setup.sh test   install what is missing, check the formatting, build (warnings
#                                are errors), run all tests, also under
#                                AddressSanitizer and UndefinedBehaviorSanitizer, fuzz, then
#                                build the Debian packages with dpkg-buildpackage and check
#                                them, their autopkgtest included (scripts/package-check.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-run}

# The editor needs a display: without one, say so now, not after minutes of building.
if [ "$mode" = run ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
  [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "setup.sh: no display to start the editor on: run it under a virtual one" \
    "(xvfb-run bash scripts/setup.sh run), or from a desktop session." >&2
  exit 1
fi

packages=(cmake g++ make qt6-base-dev libgl-dev libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev nlohmann-json3-dev)
if [ "$mode" = test ]; then
  packages+=(clang clang-format libclang-rt-14-dev
             build-essential dpkg-dev debhelper autopkgtest file binutils lintian
             desktop-file-utils appstream shared-mime-info xdg-utils)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q "${missing[@]}" || { apt-get update -q && apt-get install -y -q "${missing[@]}"; }
fi

case "$mode" in
  run)
    cmake --preset default
    # The window, and the rest of what `cmake --install build` puts in place (README).
    cmake --build --preset default --target ferrolune ferrolune-cli ferrolune_completions
    exec ./build/app/ferrolune
    ;;
  test)
    export QT_QPA_PLATFORM=offscreen
    echo "== the tree's formatting, licence identifiers and layers"
    bash scripts/format.sh --check
    bash scripts/spdx.sh --check
    bash scripts/check-layers.sh
    echo "== build and test"
    cmake --preset default
    cmake --build --preset default
    ctest --preset default
    echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
    cmake --preset asan
    cmake --build --preset asan
    ctest --preset asan
    echo "== fuzz the image rules and the flasher scan"
    bash fuzz/run.sh "${FUZZ_SECONDS:-60}"
    echo "== build the Debian packages and check them"
    bash scripts/package-check.sh
    ;;
  *)
    echo "usage: bash scripts/setup.sh run|test" >&2
    exit 2
    ;;
esac
