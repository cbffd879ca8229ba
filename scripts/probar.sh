#!/usr/bin/env bash
# Runs the whole test suite twice (plain build, then under the sanitizers)
# after checking that the tree follows .clang-format. Arguments go to ctest
# (for example -L unit, or -R Guion).
set -euo pipefail
cd "$(dirname "$0")/.."

find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror

(cd build && ctest --output-on-failure -j"$(nproc)" "$@")
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-san && ctest --output-on-failure -j"$(nproc)" "$@")
