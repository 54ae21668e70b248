#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the app need. Idempotent: apt-get runs only when
# something is missing. As a user other than root it goes through sudo; without sudo, or when sudo fails, it prints
# the apt-get command to run as root and stops.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n libqt6svg6
  qcoro-qt6-dev libssl-dev openssl libbenchmark-dev
  clang libclang-rt-14-dev
  libsecret-1-dev gnome-keyring libsecret-tools dbus dbus-x11
  libxcb1-dev libxcb-keysyms1-dev libx11-dev
  xvfb xauth xdotool x11-utils x11-xserver-utils x11-xkb-utils openbox xclip desktop-file-utils
  sway wtype wl-clipboard qt6-wayland mutter
  python3 python3-cryptography python3-dbusmock python3-dbus python3-gi xdg-desktop-portal
  fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core tzdata
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  exit 0
fi

command_line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if command -v sudo >/dev/null 2>&1 &&
  sudo apt-get update -qq &&
  sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  exit 0
fi
{
  echo
  if command -v sudo >/dev/null 2>&1; then
    echo "These Debian packages are missing and could not be installed through sudo."
  else
    echo "These Debian packages are missing and sudo is not installed."
  fi
  echo "Install them as root, then run make again:"
  echo
  echo "    $command_line"
  echo
} >&2
exit 1
