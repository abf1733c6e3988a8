# Sourced by test-session.sh and wayland-test-session.sh, inside their session bus: the
# accessibility bus and an unlocked gnome-keyring. Sets atspi_pid and keyring_pid for the caller's
# cleanup.
start_session_services() {
  # Accessibility bus (AT-SPI), running before any program starts: Qt programs look for it only at
  # their start. The capture tests read the selected text of their fixture editor through it.
  if [[ -x /usr/libexec/at-spi-bus-launcher ]]; then
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$HOME/at-spi.log" 2>&1 &
    atspi_pid=$!
    for _ in $(seq 200); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true' && break
      sleep 0.05
    done
  fi

  # Secret Service: a login keyring created and unlocked with a throwaway password.
  keyring_env=$(printf 'quorvelin-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize)
  while IFS= read -r line; do
    if [[ "$line" == *=* ]]; then export "${line?}"; fi
  done <<<"$keyring_env"
  keyring_pid=${GNOME_KEYRING_PID:-}
}
