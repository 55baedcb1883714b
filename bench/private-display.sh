# shellcheck shell=bash
# Sourced by the benchmark scripts that drive viewers: an Xvfb of their own
# (1920x1080x24, on a display number nobody uses) and a private session bus,
# on which the GTK viewers register without touching the caller's.
# start_private_display exports DISPLAY, DBUS_SESSION_BUS_ADDRESS and
# NO_AT_BRIDGE; stop_private_display ends both servers.

start_private_display() {
  local display=90 bus
  while [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done
  export DISPLAY=:$display
  bus_pid=""
  if command -v dbus-daemon >/dev/null; then
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
    export DBUS_SESSION_BUS_ADDRESS
    bus_pid=$(sed -n 2p <<<"$bus")
  else
    unset DBUS_SESSION_BUS_ADDRESS
  fi
  export NO_AT_BRIDGE=1
}

stop_private_display() {
  [[ -n "${bus_pid:-}" ]] && kill "$bus_pid" 2>/dev/null
  if [[ -n "${xvfb_pid:-}" ]]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  return 0
}
