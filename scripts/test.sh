#!/usr/bin/env bash
# The whole test run on a fresh Debian 12 machine: installs what is missing, configures, builds with
# warnings as errors, runs every test, then builds every test program again under AddressSanitizer
# and UndefinedBehaviorSanitizer (Qt itself uninstrumented) and runs every test once more, and runs
# the Qt-free libraries' tests under ThreadSanitizer.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 4)
export QT_QPA_PLATFORM=offscreen
# Lets ccache share objects between checkouts in different folders: paths under the checkout are
# hashed relative to it, and the build folder is left out of the hash of objects with debug
# information (an object from another checkout names that checkout's build folder in it, which the
# tests never read).
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

# The studio, bot and library tests alike. The preset overwrites freed memory, so that Qt's own
# code following a dangling pointer crashes instead of reading the old object, and keeps
# LeakSanitizer on.
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

# A run that finds no test fails (noTestsAction), so the thread checks can never silently vanish.
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
