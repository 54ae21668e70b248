#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus with its own unlocked gnome-keyring (the Secret Service).
# The same bus stands in for the system bus, so tests can start mock system services (fprintd) on it.
# Nothing of the user's own session, keyring or home folder is touched.
set -uo pipefail

if [ -z "${ORVESSA_PRIVATE_BUS:-}" ]; then
    exec dbus-run-session -- env ORVESSA_PRIVATE_BUS=1 bash "$0" "$@" 2> >(grep -v "Failed to set fd limit" >&2)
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
rm -rf "$dir"
exit $status
