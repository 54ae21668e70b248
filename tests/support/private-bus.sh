#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus that offers only what the command itself puts on it: a bus
# configuration of its own whose only service folder is an empty one of its own, so nothing the machine has
# installed (portals, keyrings, accessibility) is started on demand. The bus ends with the command.
# Usage: private-bus.sh command [args...]
# Sourced, it only defines private_bus_config for the other session scripts.

# Prints a bus configuration: its type (session or system), where it listens and, optionally, the one folder it
# starts services from. Without a folder nothing on the bus is started on demand.
private_bus_config() { # type, listen address, [service folder]
  local servicedir=""
  if [ -n "${3:-}" ]; then servicedir="  <servicedir>$3</servicedir>"$'\n'; fi
  cat <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <listen>$2</listen>
  <auth>EXTERNAL</auth>
${servicedir}  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -uo pipefail
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/services"
  private_bus_config session "unix:dir=$work" "$work/services" >"$work/bus.conf"
  status=0
  dbus-run-session --config-file="$work/bus.conf" -- "$@" 2> >(grep -v "Failed to set fd limit" >&2) || status=$?
  exit "$status"
fi
