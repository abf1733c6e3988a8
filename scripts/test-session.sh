#!/usr/bin/env bash
# Runs a command inside a throwaway desktop session: its own home folder, a D-Bus session bus,
# an Xvfb X server and an unlocked gnome-keyring serving the Secret Service.
# Nothing of the person's own session is used or touched.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ -z "${QUORVELIN_IN_TEST_SESSION:-}" ]]; then
  source "$here/session-services.sh"
  enter_session_home quorvelin-test-home
  export QUORVELIN_IN_TEST_SESSION=1
  # This session has no desktop portals (scripts/wayland-test-session.sh runs the real ones): where
  # they are installed, the first call would start them, they would hold their names against the
  # tests' stand-ins, and the document portal would mount a file system in the runtime folder.
  mkdir -p "$XDG_DATA_HOME/dbus-1/services"
  for service in org.freedesktop.portal.Desktop org.freedesktop.portal.Documents; do
    printf '[D-BUS Service]\nName=%s\nExec=/bin/false\n' "$service" >"$XDG_DATA_HOME/dbus-1/services/$service.service"
  done
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP
  status=0
  dbus-run-session -- bash "$here/test-session.sh" "$@" || status=$?
  exit "$status"
fi

cleanup() {
  [[ -n "${atspi_pid:-}" ]] && kill "$atspi_pid" 2>/dev/null || true
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n "${keyring_pid:-}" ]] && kill "$keyring_pid" 2>/dev/null || true
  return 0
}
trap cleanup EXIT

# X server: let Xvfb pick a free display number and write it to a file.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$HOME/display" >"$HOME/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
  [[ -s "$HOME/display" ]] && break
  sleep 0.05
done
display_number=$(tr -d '[:space:]' <"$HOME/display")
[[ -n "$display_number" ]] || { echo "Xvfb did not start" >&2; cat "$HOME/xvfb.log" >&2; exit 1; }
export DISPLAY=:$display_number

# Accessibility bus and Secret Service.
source "$here/session-services.sh"
start_session_services

"$@"
