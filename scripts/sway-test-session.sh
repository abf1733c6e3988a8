#!/usr/bin/env bash
# Runs a command inside a throwaway sway session: its own home folder, a headless sway (software
# rendering, a virtual keyboard as its only input device), a D-Bus session bus with no desktop
# portal for shortcuts, an accessibility bus and an unlocked gnome-keyring. sway refuses to run as
# root, so when this runs as root sway alone runs as "nobody" in a folder of its own, and the
# command reaches it by the full path of its socket. Every program the session started is ended with it. The KWin suite runs in
# scripts/wayland-test-session.sh.
#   cd build && bash ../scripts/sway-test-session.sh ctest -L sway --output-on-failure
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ -z "${QUORVELIN_IN_SWAY_SESSION:-}" ]]; then
  source "$here/session-services.sh"
  enter_session_home quorvelin-sway-home
  export XDG_CURRENT_DESKTOP=sway
  export XDG_SESSION_TYPE=wayland
  export QT_QPA_PLATFORM=wayland
  export GDK_BACKEND=wayland
  export QUORVELIN_IN_WAYLAND_SESSION=1
  export QUORVELIN_IN_SWAY_SESSION=1
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY SWAYSOCK QUORVELIN_IN_TEST_SESSION
  status=0
  dbus-run-session -- bash "$here/sway-test-session.sh" "$@" || status=$?
  exit "$status"
fi

command -v sway >/dev/null || { echo "sway is not installed (Debian package sway)" >&2; exit 1; }

# sway's own folder: its runtime folder (socket) and configuration, owned by the user it runs as.
sway_dir=$(mktemp -d /tmp/quorvelin-sway.XXXXXX)
mkdir -p "$sway_dir/runtime"
chmod 700 "$sway_dir/runtime"
cat >"$sway_dir/config" <<'EOF'
output HEADLESS-1 resolution 1280x800
EOF
run_as=()
if [[ $(id -u) == 0 ]]; then
  chown -R nobody:nogroup "$sway_dir"
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

cleanup() {
  # Any of them may have ended already.
  local pid
  for pid in "${atspi_pid:-}" "${keyring_pid:-}" "${wtype_pid:-}"; do
    [[ -n "$pid" ]] && { kill "$pid" 2>/dev/null || true; }
  done
  if [[ -n "${sway_pid:-}" ]]; then
    kill "$sway_pid" 2>/dev/null || true
    wait "$sway_pid" 2>/dev/null || true
  fi
  rm -rf "$sway_dir"
  return 0
}
trap cleanup EXIT

(cd "$sway_dir" && exec env -i PATH="$PATH" HOME="$sway_dir" XDG_RUNTIME_DIR="$sway_dir/runtime" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  "${run_as[@]}" sway -c "$sway_dir/config" >"$HOME/sway.log" 2>&1) &
sway_pid=$!
# sway names its sockets wayland-N and sway-ipc.*.sock in its runtime folder; it is ready once it
# answers on its IPC socket (its event loop runs) with its output made.
socket=
for _ in $(seq 300); do
  socket=$(find "$sway_dir/runtime" -maxdepth 1 -type s -name 'wayland-*' 2>/dev/null | head -n 1)
  ipc=$(find "$sway_dir/runtime" -maxdepth 1 -type s -name 'sway-ipc.*.sock' 2>/dev/null | head -n 1)
  if [[ -n "$socket" && -n "$ipc" ]] && swaymsg -s "$ipc" -t get_outputs 2>/dev/null | grep -q HEADLESS-1; then
    break
  fi
  socket=
  kill -0 "$sway_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$socket" ]]; then
  echo "sway did not start" >&2
  cat "$HOME/sway.log" >&2
  exit 1
fi
export SWAYSOCK=$ipc

# A full path: the command's own runtime folder is not sway's. The bus started before sway: the
# services it starts (the portals) learn the display as Debian's sway session tells them.
export WAYLAND_DISPLAY=$socket
dbus-update-activation-environment WAYLAND_DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP

# The headless seat has no keyboard, and without one no window gets the keyboard focus: a virtual
# keyboard (wtype, sleeping without typing a key) stays for the whole session.
command -v wtype >/dev/null || { echo "wtype is not installed (Debian package wtype)" >&2; exit 1; }
wtype -s 86400000 >"$HOME/wtype.log" 2>&1 &
wtype_pid=$!
for _ in $(seq 300); do
  swaymsg -t get_inputs 2>/dev/null | grep -q '"type": "keyboard"' && break
  kill -0 "$wtype_pid" 2>/dev/null || break
  sleep 0.1
done
if ! swaymsg -t get_inputs 2>/dev/null | grep -q '"type": "keyboard"'; then
  echo "sway has no keyboard" >&2
  cat "$HOME/wtype.log" >&2
  exit 1
fi

source "$here/session-services.sh"
start_session_services

"$@"
