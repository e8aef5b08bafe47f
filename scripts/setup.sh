#!/usr/bin/env bash
# Installs the Debian packages that building and testing KavoDrell needs, only when some are missing.
set -euo pipefail

# Exactly what the build and the tests use (the sanitizer runtimes come with the compiler).
PACKAGES=(
  # toolchain; ccache is used by the build when present
  build-essential cmake ninja-build pkg-config ccache
  # Qt: widgets, multimedia, SVG, the WebP image plugin of the avatars; libgl-dev for Qt's Gui
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev qt6-image-formats-plugins libgl-dev
  # the Discord gateway
  qt6-websockets-dev
  # Qt's own German texts (the standard dialog buttons)
  qt6-translations-l10n
  # the pages use emoji as icons (sidebar, titles, buttons): a colour emoji font draws them
  fonts-noto-color-emoji
  # the full-width plus of the "＋ …" buttons, which the default fonts lack
  fonts-droid-fallback
  # libraries of the kit, the core platform and the command-line tools (pugixml for the feeds)
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev
  libargon2-dev libcrypt-dev libsecret-1-dev libpugixml-dev libicu-dev libcli11-dev
  # international host names of webhooks and feeds in their ASCII form (the kit)
  libidn2-dev
  # tests and benchmarks: the fake server, GoogleTest, Google Benchmark
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  # the Secret Service tests (dbus-run-session, gnome-keyring-daemon) and the PDF letter checks
  gnome-keyring dbus poppler-utils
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
