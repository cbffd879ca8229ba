#!/usr/bin/env bash
# Runs the whole test suite twice (plain build, then under the sanitizers)
# after checking that the tree follows .clang-format. The integration tests
# run against the database servers this script starts on 127.0.0.1 and stops
# again, whatever the outcome. The Debian package test (label package) runs
# in the plain build only, as root with apt-get: it installs the package,
# uses it and removes it. Arguments go to ctest (for example -L unit).
set -euo pipefail
RAIZ="$(cd "$(dirname "$0")/.." && pwd)"
cd "$RAIZ"

find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror

SERVIDORES="${TRELVO_SERVIDORES:-/tmp/trelvo-servidores}"
detener() { "$RAIZ/tests/servidores/detener.sh" "$SERVIDORES" >/dev/null 2>&1 || true; }
trap detener EXIT INT TERM
if ! "$RAIZ/tests/servidores/iniciar.sh" "$SERVIDORES"; then
  echo "probar.sh: the database servers did not start; the integration tests will be skipped" >&2
fi

(cd build && ctest --output-on-failure -j"$(nproc)" "$@")
# strndup is left to the C library: libxkbcommon's reads trip ASan's own
# version when a Qt program connects to the X server.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_strndup=0"
export LSAN_OPTIONS="suppressions=$RAIZ/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-san && ctest --output-on-failure -j"$(nproc)" "$@")
