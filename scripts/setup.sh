#!/usr/bin/env bash
# Installs what Tolva needs to build, run and test on a Debian machine.
# Quick when everything is present: it only asks apt and npm for what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config
  libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev sqlite3 libspdlog-dev libfmt-dev libcli11-dev
  libssl-dev libqrencode-dev libpng-dev libgtest-dev libgmock-dev
  libxlsxwriter-dev libzip-dev
  chromium fonts-noto-cjk poppler-utils zbar-tools faketime nodejs npm
  # systemd-analyze reads the user service's unit as systemd would (tests/api/service_test.cpp).
  systemd
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm ships with the nodesource nodejs package on some machines; accept either.
if [ ${#missing[@]} -gt 0 ] && command -v npm >/dev/null 2>&1; then
  filtered=(); for p in "${missing[@]}"; do [ "$p" = npm ] || filtered+=("$p"); done; missing=("${filtered[@]}")
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Browser tests drive Debian's chromium through playwright-core (no browser download).
if [ -f tests/pages/package.json ] && [ ! -d tests/pages/node_modules/playwright-core ]; then
  (cd tests/pages && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund --silent)
fi
