#!/usr/bin/env bash
# Runs a command inside a throwaway Wayland desktop session: its own home folder, a headless KWin
# (llvmpipe), a D-Bus session bus whose services (the desktop portal with its KDE back end, KWin's
# kglobalaccel) see that desktop, an accessibility bus and an unlocked gnome-keyring. The user's
# assignment of a key to Quorvelin's "quickCommand" (Meta+K) is already in kglobalshortcutsrc, as
# System Settings leaves it. Nothing of the person's own session is used or touched; every program
# the session started is ended with it. The X11 suite runs in scripts/test-session.sh.
#   cd build && bash ../scripts/wayland-test-session.sh ctest -L wayland --output-on-failure
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ -z "${QUORVELIN_IN_WAYLAND_SESSION:-}" ]]; then
  source "$here/session-services.sh"
  enter_session_home quorvelin-wayland-home
  # Set before the bus starts: the services it starts (the portals) inherit them.
  export WAYLAND_DISPLAY=quorvelin-wayland
  export XDG_CURRENT_DESKTOP=KDE
  export XDG_SESSION_TYPE=wayland
  export QT_QPA_PLATFORM=wayland
  export GDK_BACKEND=wayland
  export QUORVELIN_IN_WAYLAND_SESSION=1
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY QUORVELIN_IN_TEST_SESSION
  cat >"$XDG_CONFIG_HOME/kglobalshortcutsrc" <<'EOF'
[quorvelin]
_k_friendly_name=quorvelin
quickCommand=Meta+K,none,Show or hide the quick-command panel
EOF
  status=0
  dbus-run-session -- bash "$here/wayland-test-session.sh" "$@" || status=$?
  exit "$status"
fi

bus_pids() {
  # Every program connected to this session's own bus (the services it started), but this shell.
  local name pid
  for name in $(dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames 2>/dev/null |
    grep -o '":[0-9.]*"' | tr -d '"'); do
    pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null | awk '/uint32/ {print $2}')
    [[ -n "$pid" && "$pid" != "$$" ]] && echo "$pid"
  done
}

cleanup() {
  local pids
  pids=$(bus_pids | sort -u)
  [[ -n "${atspi_pid:-}" ]] && pids+=" $atspi_pid"
  [[ -n "${keyring_pid:-}" ]] && pids+=" $keyring_pid"
  [[ -n "${kwin_pid:-}" ]] && pids+=" $kwin_pid"
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  # KWin may take its time over a TERM (or miss it while starting up): give every program a few
  # seconds, then end what is left, so no compositor outlives the session.
  for _ in $(seq 50); do
    local alive=0
    for pid in $pids; do kill -0 "$pid" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.1
  done
  for pid in $pids; do kill -KILL "$pid" 2>/dev/null || true; done
  # The document portal's file system is gone once its program ends.
  for _ in $(seq 50); do
    mountpoint -q "$XDG_RUNTIME_DIR/doc" 2>/dev/null || break
    sleep 0.1
  done
  return 0
}
trap cleanup EXIT

# KWin's binary carries a file capability (cap_sys_resource) that a container may refuse to grant
# ("Operation not permitted" at exec); a plain copy of it runs without.
kwin=$(command -v kwin_wayland || true)
[[ -n "$kwin" ]] || { echo "kwin_wayland is not installed (Debian package kwin-wayland)" >&2; exit 1; }
if ! "$kwin" --version >/dev/null 2>&1; then
  cp "$kwin" "$HOME/kwin_wayland"
  kwin=$HOME/kwin_wayland
fi
# Every program of the session may use KWin's restricted protocols: the tests press keys as the
# user would through its fake input.
KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 "$kwin" --virtual --no-lockscreen --socket "$WAYLAND_DISPLAY" --width 1280 --height 800 >"$HOME/kwin.log" 2>&1 &
kwin_pid=$!
for _ in $(seq 300); do
  [[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]] && dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.kde.kglobalaccel 2>/dev/null | grep -q 'boolean true' && break
  kill -0 "$kwin_pid" 2>/dev/null || break
  sleep 0.1
done
if ! [[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]]; then
  echo "KWin did not start" >&2
  cat "$HOME/kwin.log" >&2
  exit 1
fi

# Accessibility bus and Secret Service.
source "$here/session-services.sh"
start_session_services

"$@"
