#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus that offers only what the command itself puts on it: a bus
# configuration of its own whose only service folder is an empty one of its own, so nothing the machine has
# installed (portals, keyrings, accessibility) is started on demand. The bus ends with the command.
# Usage: private-bus.sh command [args...]
set -uo pipefail

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/services"
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$work/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
status=0
dbus-run-session --config-file="$work/bus.conf" -- "$@" 2> >(grep -v "Failed to set fd limit" >&2) || status=$?
exit "$status"
