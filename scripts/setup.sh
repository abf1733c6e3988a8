#!/usr/bin/env bash
# Installs the Debian packages listed in debian-packages.txt that are not installed yet.
# Safe to run again: it does nothing when everything is present.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/debian-packages.txt")

# dpkg's state of a package, second letter of its abbreviated status: installed (i), or installed
# with its triggers still to run, by itself (t) or by another package (W), as right after another
# apt run or while one is under way. The programs are there in all three.
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
  [[ "${status:1:1}" == [itW] ]] || missing+=("$pkg")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi

# Another apt run (an unattended upgrade, a second setup) may hold apt's locks for minutes. apt-get
# waits for dpkg's lock when told to, but not for the lock of the package lists or of the
# download folder: while one of those is held, it is tried again until the same deadline.
lock_timeout=${QUORVELIN_APT_LOCK_TIMEOUT:-900}
apt_get() {
  local deadline=$((SECONDS + lock_timeout)) errors status
  errors=$(mktemp)
  while :; do
    status=0
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$lock_timeout" "$@" 2>"$errors" ||
      status=$?
    if [[ $status -ne 0 && $SECONDS -lt $deadline ]] && grep -q 'Could not get lock' "$errors"; then
      echo "Waiting for another apt run to finish..." >&2
      sleep 5
      continue
    fi
    cat "$errors" >&2
    rm -f "$errors"
    return "$status"
  done
}

echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
