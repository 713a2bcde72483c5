#!/usr/bin/env bash
# Sets up the machine if needed, builds, and runs every test: unit, API (the real server on
# free ports with fresh data folders) and browser tests (Debian's chromium). Then builds the
# unit and API tests and the server once more with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/) and runs them again: any sanitizer finding fails.
# Arguments go to both ctest runs (e.g. -R Frame). Last, the Windows build's smoke test under
# Wine when its cross toolchain and dependency cache are there; it says plainly when it skips.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
(cd build && ctest --output-on-failure -j"$jobs" "$@")

# Debug: no optimiser to hide a fault, and the JSON library's own assertions are on.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLVA_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs" --target tolva_tests
# A finding ends the process with a nonzero status: a unit test program fails, and an API
# test fails when its server does not end cleanly (tests/support/server_fixture.cpp). Leaks
# are checked: the server stops on SIGTERM by returning from main, so what it still holds
# then is a real leak, not the noise of a killed process.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd build-asan && ctest --output-on-failure -j"$jobs" -E '^pages$' "$@")

# The Windows build under Wine, where scripts/build-windows.sh has made its dependency cache;
# it says plainly when it skips.
bash tests/windows/smoke.sh
