#!/usr/bin/env bash
# Runs a command inside its own Xvfb server on a free display number, then stops the server.
# Usage: with-xvfb.sh command [args...]
set -euo pipefail

fifo_dir="$(mktemp -d)"
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"

# Xvfb picks a free display number itself and reports it on the given descriptor. -noreset: by default the
# server resets whenever its last client leaves, and a client connecting during that reset is turned away (the
# tests' short-lived xdotool calls end often while the application starts).
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp -nolisten unix_abstract -noreset 3>"$fifo_dir/display" >/dev/null 2>&1 &
xvfb_pid=$!
stop_xvfb() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$fifo_dir"
}
trap stop_xvfb EXIT

display=""
if ! read -r -t 20 display <"$fifo_dir/display"; then
  echo "with-xvfb: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"
# libxkbcommon-x11 hands strndup() keymap names that are not NUL-terminated (it passes their exact length);
# strict string checks would report that as an overflow inside the system library on every X connection.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; fi
export QT_QPA_PLATFORM=xcb
# Without a session bus of the test's own, libdbus would start one with the machine's standard configuration
# through the X display (autolaunch), which starts installed services on demand and outlives the test: an address
# where nothing listens means no session bus.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$fifo_dir/no-session-bus"
fi
# An X11 session of its own, also when the tests are started from a Wayland session.
export XDG_SESSION_TYPE=x11
unset WAYLAND_DISPLAY
"$@"
