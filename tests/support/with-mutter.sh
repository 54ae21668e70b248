#!/usr/bin/env bash
# Runs a command inside its own headless GNOME compositor (mutter) with a private system bus and a private session
# bus, then stops all three. The session bus offers only mutter's own services (RemoteDesktop for input, ...) and
# what the command provides itself. The command gets WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS,
# ORVESSA_COMPOSITOR=mutter and QT_QPA_PLATFORM=wayland.
# Usage: with-mutter.sh command [args...]
set -euo pipefail
# shellcheck source=private-bus.sh
source "$(dirname "${BASH_SOURCE[0]}")/private-bus.sh"

work="$(mktemp -d)"
pids=()
stop_all() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_all EXIT

mkdir -m 700 "$work/runtime"
# No service folders: nothing on these buses is started on demand.
private_bus_config system "unix:path=$work/system_bus" >"$work/system.conf"
private_bus_config session "unix:path=$work/runtime/bus" >"$work/session.conf"

start_bus() { # config, socket
  setpriv --pdeathsig KILL dbus-daemon --nofork --config-file="$1" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 200); do
    [ -S "$2" ] && return 0
    sleep 0.05
  done
  echo "with-mutter: the bus $2 did not start" >&2
  exit 1
}
start_bus "$work/system.conf" "$work/system_bus"
start_bus "$work/session.conf" "$work/runtime/bus"

export XDG_RUNTIME_DIR="$work/runtime"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/runtime/bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus"
# Settings in memory: no dconf service to start on the private bus.
export GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1 XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
unset DISPLAY WAYLAND_DISPLAY
display="orvessa-mutter-$$"
setpriv --pdeathsig KILL mutter --headless --wayland --no-x11 --virtual-monitor 1280x800 \
  --wayland-display "$display" >"$work/mutter.log" 2>&1 &
pids+=($!)
ready=""
for _ in $(seq 1 600); do
  if [ -S "$work/runtime/$display" ] &&
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.gnome.Mutter.RemoteDesktop 2>/dev/null | grep -q true; then
    ready=yes
    break
  fi
  if ! kill -0 "${pids[-1]}" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "with-mutter: mutter did not start" >&2
  cat "$work/mutter.log" >&2 || true
  exit 1
fi

export WAYLAND_DISPLAY="$work/runtime/$display" QT_QPA_PLATFORM=wayland ORVESSA_COMPOSITOR=mutter
# Qt's own decorations would start EGL, and Mesa's software driver leaks on unloading beyond what the leak checker
# can attribute; see with-sway.sh.
export QT_WAYLAND_DISABLE_WINDOWDECORATION=1
# libxkbcommon hands strndup() keymap names that are not NUL-terminated; see with-sway.sh.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; fi
status=0
"$@" || status=$?
exit "$status"
