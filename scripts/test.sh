#!/usr/bin/env bash
# Sets up the machine if needed, builds, and runs every test: unit, API (the real server on
# free ports with fresh data folders) and browser tests (Debian's chromium). Then builds the
# unit and API tests and the server once more with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/) and runs them again: any sanitizer finding fails.
# Arguments go to both ctest runs (e.g. -R Frame). Last, the Windows build, its installer and
# their smoke test under Wine; the first run also builds the Windows dependency cache.
#
# The Windows build runs beside the Linux stages at the lowest priority: it takes the time those
# leave idle while they wait on servers and browsers, and the smoke test tests what it made.
# Each stage's time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
stage_times=()
stage_done() { stage_times+=("$1: $((SECONDS - stage_started))s"); stage_started=$SECONDS; }
stage_started=$SECONDS

bash scripts/setup.sh
stage_done "setup"

windows_log=$(mktemp)
# setsid gives the build a process group of its own to stop it by; it also makes a new session,
# and where the kernel groups the scheduling by session (autogroup), a nice value counts only
# inside its session: the session's own nice value is what keeps the build behind the others.
setsid nice -n 19 bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true
  started=$SECONDS; bash scripts/build-windows.sh; echo "Windows build (beside the Linux stages): $((SECONDS - started))s"' \
  >"$windows_log" 2>&1 &
windows_pid=$!
stop_windows_build() { kill -- -"$windows_pid" 2>/dev/null || true; rm -f "$windows_log"; }
trap stop_windows_build EXIT

bash scripts/build.sh
stage_done "Linux build"
jobs=$(nproc 2>/dev/null || echo 2)
(cd build && ctest --output-on-failure -j"$jobs" "$@")
stage_done "Linux tests"

# Debug: no optimiser to hide a fault, and the JSON library's own assertions are on.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLVA_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs" --target tolva_tests
stage_done "sanitizer build"
# A finding ends the process with a nonzero status: a unit test program fails, and an API
# test fails when its server does not end cleanly (tests/support/server_fixture.cpp). Leaks
# are checked: the server stops on SIGTERM by returning from main, so what it still holds
# then is a real leak, not the noise of a killed process.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd build-asan && ctest --output-on-failure -j"$jobs" -E '^pages$' "$@")
unset ASAN_OPTIONS UBSAN_OPTIONS
stage_done "sanitizer tests"

# The Windows build under Wine: the build above, then the smoke test, which fails rather than
# skips when something is missing.
if ! wait "$windows_pid"; then
  tail -n 60 "$windows_log"
  echo "FAILED: the Windows build (scripts/build-windows.sh)"
  exit 1
fi
grep -E '^(Dependencies:|Windows build)' "$windows_log" || true
stage_done "waiting for the Windows build"
TOLVA_WINDOWS_BUILD=0 bash tests/windows/smoke.sh
stage_done "Windows smoke test"

echo
echo "Stages: $(IFS=,; echo "${stage_times[*]}" | sed 's/,/, /g'); all: $((SECONDS - started))s"
