#!/usr/bin/env bash
# Runs a command inside its own headless Wayland session (sway) and a private session bus, then stops both.
# The command gets WAYLAND_DISPLAY (an absolute socket path), SWAYSOCK and QT_QPA_PLATFORM=wayland.
# sway refuses to run as root: under root the compositor runs as the unprivileged user "nobody" in a runtime
# folder of its own, and root's clients reach its sockets there.
# Usage: with-sway.sh command [args...]
set -euo pipefail
# shellcheck source=private-bus.sh
source "$(dirname "${BASH_SOURCE[0]}")/private-bus.sh"

work="$(mktemp -d)"
compositor_pid=""
keyboard_pid=""
stop_sway() {
  if [ -n "$keyboard_pid" ]; then
    kill "$keyboard_pid" 2>/dev/null || true
    wait "$keyboard_pid" 2>/dev/null || true
  fi
  if [ -n "$compositor_pid" ]; then
    kill "$compositor_pid" 2>/dev/null || true
    wait "$compositor_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_sway EXIT

chmod 711 "$work"
mkdir -m 700 "$work/compositor" "$work/client"
cat >"$work/sway.conf" <<'EOF'
xwayland disable
output HEADLESS-1 resolution 1440x900 position 0 0
focus_on_window_activation focus
EOF
# No service folders: nothing on this bus is started on demand (no keyring, portal or accessibility daemon).
private_bus_config session "unix:dir=$work/client" >"$work/bus.conf"
chmod 644 "$work/sway.conf" "$work/bus.conf"

# The compositor ends with this script even when the script is killed outright (a test timing out).
as_user=(setpriv --pdeathsig KILL)
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$work/compositor"
  as_user+=(--reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi
(cd "$work/compositor" && exec env -i PATH="$PATH" HOME="$work/compositor" XDG_RUNTIME_DIR="$work/compositor" \
  WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  "${as_user[@]}" sway -c "$work/sway.conf" >"$work/sway.log" 2>&1) &
compositor_pid=$!

socket=""
ipc=""
for _ in $(seq 1 600); do
  socket="$(find "$work/compositor" -maxdepth 1 -type s -name 'wayland-*' | head -n 1)"
  ipc="$(find "$work/compositor" -maxdepth 1 -type s -name 'sway-ipc.*.sock' | head -n 1)"
  if [ -n "$socket" ] && [ -n "$ipc" ] && SWAYSOCK="$ipc" swaymsg -t get_outputs >/dev/null 2>&1; then break; fi
  if ! kill -0 "$compositor_pid" 2>/dev/null; then break; fi
  socket=""
  sleep 0.1
done
if [ -z "$socket" ]; then
  echo "with-sway: sway did not start" >&2
  cat "$work/sway.log" >&2 || true
  exit 1
fi

export WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc" XDG_RUNTIME_DIR="$work/client" QT_QPA_PLATFORM=wayland
unset DISPLAY
# sway draws the title bars. Qt's own decorations would start EGL, and Mesa's software driver leaks on unloading
# beyond what the leak checker can attribute.
export QT_WAYLAND_DISABLE_WINDOWDECORATION=1

# A headless seat has no keyboard, and one that comes and goes with each short wtype call reaches clients too
# late for its keys. A virtual keyboard that stays for the whole session gives the seat a keyboard throughout.
setpriv --pdeathsig KILL wtype -s 86400000 &
keyboard_pid=$!
keyboard=""
for _ in $(seq 1 600); do
  if swaymsg -r -t get_seats 2>/dev/null | grep -Eq '"capabilities": *[2367]\b'; then keyboard=yes; break; fi
  sleep 0.1
done
if [ -z "$keyboard" ]; then
  echo "with-sway: the seat got no keyboard" >&2
  exit 1
fi
# libxkbcommon hands strndup() keymap names that are not NUL-terminated (it passes their exact length); strict
# string checks would report that as an overflow inside the system library.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; fi
status=0
dbus-run-session --config-file="$work/bus.conf" -- "$@" || status=$?
exit "$status"
