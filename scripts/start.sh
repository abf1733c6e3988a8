#!/usr/bin/env bash
# Installs what is missing, builds Quorvelin and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
exec "${QUORVELIN_BUILD_DIR:-$root/build}/src/shell/quorvelin" "$@"
