#!/usr/bin/env bash
# Sets up the machine if needed, builds, and serves Tolva on http://127.0.0.1:8080 with its
# data in the working copy's data/ folder. Extra arguments go to tolva (e.g. --port 8081).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec ./build/tolva --no-browser "$@"
