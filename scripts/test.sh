#!/usr/bin/env bash
# Installs what is missing, builds Quorvelin and its tests with warnings as errors,
# and runs every test inside a private desktop session (Xvfb, D-Bus, Secret Service).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUORVELIN_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
QUORVELIN_BUILD_DIR=$build bash "$root/scripts/build.sh" -DQUORVELIN_WERROR=ON -DQUORVELIN_TESTS=ON
cd "$build"
exec bash "$root/scripts/test-session.sh" ctest --output-on-failure --timeout 300 --parallel "$(nproc)" "$@"
