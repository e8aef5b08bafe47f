#!/usr/bin/env bash
# Installs the Debian packages that building and testing KavoDrell needs, only when some are missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang-format
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev qt6-image-formats-plugins qt6-tools-dev libqt6svg6
  libgl-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev libsqlitecpp-dev
  libargon2-dev libcrypt-dev libsecret-1-dev libpugixml-dev libicu-dev libcpp-httplib-dev
  libcli11-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth gnome-keyring dbus poppler-utils
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: alle Pakete vorhanden"
  exit 0
fi

echo "setup: installiere ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
