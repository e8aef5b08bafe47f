#!/usr/bin/env bash
# Sets KavoDrell Studio up on a fresh Debian 12 machine (installs what is missing, configures,
# builds the studio) and starts it.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 4)
# Lets ccache share objects between checkouts in different folders.
export CCACHE_BASEDIR="$PWD"

cmake --preset default
cmake --build --preset default -j "$jobs" --target kd_studio_app
exec build/src/apps/studio/kavodrell-studio
