#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus with its own unlocked gnome-keyring (the Secret Service).
# The same bus stands in for the system bus, so tests can start mock system services (fprintd) on it.
# Nothing of the user's own session, keyring or home folder is touched.
set -uo pipefail

if [ -z "${ORVESSA_PRIVATE_BUS:-}" ]; then
    exec "$(dirname "$0")/private-bus.sh" env ORVESSA_PRIVATE_BUS=1 bash "$0" "$@"
fi

dir="$(mktemp -d)"
chmod 700 "$dir"
mkdir -m 700 "$dir/run" "$dir/data" "$dir/config" "$dir/cache"
export HOME="$dir" XDG_RUNTIME_DIR="$dir/run" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
    XDG_CACHE_HOME="$dir/cache"
export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"

echo -n "${ORVESSA_TEST_KEYRING_PASSWORD:-orvessa-test-keyring}" |
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
        break
    fi
    sleep 0.05
done

"$@"
status=$?
# The keyring daemon ends with the bus it serves, not before the bus does: stop it here.
keyring_pid="$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk '{print $2}')"
if [ -n "$keyring_pid" ]; then
    kill "$keyring_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$keyring_pid" 2>/dev/null || break; sleep 0.05; done
fi
rm -rf "$dir"
exit $status
