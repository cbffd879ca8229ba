#!/usr/bin/env bash
# Runs the test suite (unit tests and script-level cases).
set -euo pipefail
cd "$(dirname "$0")/../build"
ctest --output-on-failure -j"$(nproc)" "$@"
