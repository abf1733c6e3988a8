#!/usr/bin/env bash
# The web-mode plugin takes the store, the settings and the central state from the executable that
# loads it. Every symbol it needs must be defined by that executable or by a library it links.
set -euo pipefail
executable=$1
plugin=$2
defined=$(mktemp)
trap 'rm -f "$defined"' EXIT
{
  nm -D --defined-only "$executable"
  ldd "$plugin" | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | xargs -r -n1 nm -D --defined-only
} | awk '{print $NF}' | sed 's/@.*//' | sort -u >"$defined"
missing=$(nm -D --undefined-only "$plugin" | awk '$1 == "U" {print $2}' | sed 's/@.*//' | sort -u |
  comm -23 - "$defined")
if [[ -n "$missing" ]]; then
  echo "$plugin needs symbols that $executable does not export:" >&2
  echo "$missing" | c++filt >&2
  exit 1
fi
echo "every symbol of $(basename "$plugin") is found"
