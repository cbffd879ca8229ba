#!/usr/bin/env bash
# Runs the test suite (unit tests, script-level cases, and the integration
# tests against the database servers it starts on 127.0.0.1 and stops again,
# whatever the outcome). Arguments go to ctest.
set -euo pipefail
RAIZ="$(cd "$(dirname "$0")/.." && pwd)"
SERVIDORES="${TRELVO_SERVIDORES:-/tmp/trelvo-servidores}"

detener() { "$RAIZ/tests/servidores/detener.sh" "$SERVIDORES" >/dev/null 2>&1 || true; }
trap detener EXIT INT TERM

if ! "$RAIZ/tests/servidores/iniciar.sh" "$SERVIDORES"; then
  echo "probar.sh: the database servers did not start; the integration tests will be skipped" >&2
fi
cd "$RAIZ/build"
ctest --output-on-failure -j"$(nproc)" "$@"
