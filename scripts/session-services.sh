# Sourced by test-session.sh, wayland-test-session.sh and sway-test-session.sh.

# Before the session bus: a fresh temporary home folder (named after $1) for everything the session
# writes, removed when the calling script ends. Its temporary folder is in there too: what the tests
# and the programs they start leave in it goes with the session, and a test that looks through the
# temporary folder reads this session's files, not those of every other program on the machine.
enter_session_home() {
  session_home=$(mktemp -d "/tmp/$1.XXXXXX")
  trap 'rm -rf "$session_home"' EXIT
  mkdir -p "$session_home/.config" "$session_home/.local/share" "$session_home/.cache" "$session_home/runtime" \
    "$session_home/tmp"
  chmod 700 "$session_home/runtime" "$session_home/tmp"
  export TMPDIR=$session_home/tmp
  export HOME=$session_home
  export XDG_CONFIG_HOME=$session_home/.config
  export XDG_DATA_HOME=$session_home/.local/share
  export XDG_CACHE_HOME=$session_home/.cache
  export XDG_RUNTIME_DIR=$session_home/runtime
}

# Inside the session bus: the accessibility bus and an unlocked gnome-keyring. Sets atspi_pid and
# keyring_pid for the caller's cleanup.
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
