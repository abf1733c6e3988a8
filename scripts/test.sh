#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds Quorvelin and its tests with warnings as
# errors, and runs every test inside a private desktop session (Xvfb, D-Bus, Secret Service).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUORVELIN_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
# Every source follows the root .clang-format; a file that does not fails the run before the build.
find "$root/src" "$root/tests" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
  xargs -0 clang-format --dry-run -Werror
QUORVELIN_BUILD_DIR=$build bash "$root/scripts/build.sh" -DQUORVELIN_WERROR=ON -DQUORVELIN_TESTS=ON
cd "$build"
exec bash "$root/scripts/test-session.sh" ctest --output-on-failure --timeout 300 --parallel "$(nproc)" "$@"
