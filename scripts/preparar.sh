#!/usr/bin/env bash
# Installs every dependency (Debian packages) and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  libzip-dev zipcmp zipmerge ziptool p7zip-full zip unzip \
  libsqlite3-dev sqlite3 time python3 \
  qt6-base-dev qt6-translations-l10n fonts-liberation xvfb xauth xdotool >/dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
