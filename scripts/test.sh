#!/usr/bin/env bash
# Sets up the machine if needed, builds, and runs every test: unit, API (the real server on
# free ports with fresh data folders) and browser tests (Debian's chromium), then the Windows
# build's smoke test under Wine when its cross toolchain and dependency cache are there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
(cd build && ctest --output-on-failure -j"$jobs" "$@")
# The Windows build under Wine, where scripts/build-windows.sh has made its dependency cache;
# it says plainly when it skips.
bash tests/windows/smoke.sh
