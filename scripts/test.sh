#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds Quorvelin and its tests with warnings as
# errors, and runs every test inside private desktop sessions: the X11 suite under Xvfb, the Wayland
# suite under a headless KWin (each with its own D-Bus and Secret Service).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUORVELIN_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
# Every source follows the root .clang-format; a file that does not fails the run before the build.
find "$root/src" "$root/tests" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
  xargs -0 clang-format --dry-run -Werror
QUORVELIN_BUILD_DIR=$build bash "$root/scripts/build.sh" -DQUORVELIN_WERROR=ON -DQUORVELIN_TESTS=ON
cd "$build"
# Three suites, each in its own session: X11 (Xvfb), Wayland (a headless KWin with the desktop
# portal) and a short one on a headless sway; each runs alone as well.
status=0
# Half the cores: the end-to-end tests drive real programs (a browser, an office suite) that want
# the other half, and a test proves behaviour, not how much the machine can take at once.
jobs=$(( ($(nproc) + 1) / 2 ))
bash "$root/scripts/test-session.sh" ctest --output-on-failure --timeout 300 --parallel "$jobs" -LE '^(wayland|sway)$' "$@" ||
  status=$?
bash "$root/scripts/wayland-test-session.sh" ctest --output-on-failure --timeout 300 -L wayland "$@" || status=$?
bash "$root/scripts/sway-test-session.sh" ctest --output-on-failure --timeout 300 -L sway "$@" || status=$?
exit "$status"
