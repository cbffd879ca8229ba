#!/usr/bin/env bash
# Installs every dependency (Debian packages) and builds: build/ for use,
# benchmarks and tests, build-san/ with the address and undefined-behaviour
# sanitizers for a second test pass. Then it shows the program at work: the
# demo package installed into a throwaway prefix (examples/demo.sh), with an
# SQLite file as the host's database, and where to look.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  build-essential cmake pkg-config clang clang-format libgtest-dev libgmock-dev libbenchmark-dev \
  libzip-dev zipcmp zipmerge ziptool p7zip-full zip unzip libssl-dev libsodium-dev minisign \
  libisal-dev liblzma-dev libzstd-dev zstd xz-utils libarchive-dev libarchive-tools \
  libsqlite3-dev sqlite3 time python3 \
  unixodbc unixodbc-dev libsqliteodbc odbc-mariadb odbc-postgresql odbc-mdbtools tdsodbc \
  mariadb-server postgresql \
  libcurl4-openssl-dev libxcb1-dev tinyproxy xvfb xauth openssl shared-mime-info desktop-file-utils \
  qt6-base-dev qt6-translations-l10n fonts-liberation xdotool lintian \
  nlohmann-json3-dev python3-jsonschema ansible-core >/dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVO_WERROR=ON
cmake --build build -j"$(nproc)"
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVO_SANITIZE=ON -DTRELVO_BENCH=OFF
cmake --build build-san -j"$(nproc)"

echo
echo "== The demo: examples/demo.sh installs examples/demo/ with build/src/cli/trelvo-cli =="
./examples/demo.sh
