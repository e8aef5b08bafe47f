#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked keyring in a throwaway home, so
# credential tests talk to a real Secret Service without touching the user's own keyring.
set -euo pipefail

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/home/.local/share"
unset DBUS_SESSION_BUS_ADDRESS

exec dbus-run-session -- bash -c '
  printf "%s" "kd-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' _ "$@"
