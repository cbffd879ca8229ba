#!/usr/bin/env bash
# The Debian package as lintian sees it, pedantic tags included: built with
# cpack as the README says, then checked; any error fails the test. Every tag
# is printed. Skipped (exit 77) without lintian or cpack.
#
#   tests/paquete/lintian.sh BUILD_DIR
set -euo pipefail
OMITIDA=77
[ $# -eq 1 ] || { echo "usage: lintian.sh BUILD_DIR" >&2; exit 2; }
BUILD="$(cd "$1" && pwd)"
for herramienta in lintian cpack dpkg-deb; do
  command -v "$herramienta" >/dev/null || { echo "lintian.sh: skipped: $herramienta is not available"; exit "$OMITIDA"; }
done

TMP="$(mktemp -d /tmp/trelvo-prueba-lintian.XXXXXX)"
trap 'rm -rf "$TMP"' EXIT
(cd "$BUILD" && cpack -G DEB -B "$TMP/deb") >"$TMP/cpack.log" 2>&1 || {
  echo "lintian.sh: FAILED: cpack: $(tail -5 "$TMP/cpack.log")" >&2
  exit 1
}
DEB="$(ls "$TMP"/deb/trelvo_*.deb)"
echo "package: $(basename "$DEB")"

codigo=0
lintian --pedantic --info --fail-on error "$DEB" >"$TMP/lintian.txt" 2>&1 || codigo=$?
cat "$TMP/lintian.txt"
errores="$(grep -c '^E: ' "$TMP/lintian.txt" || true)"
echo "lintian: exit $codigo, $errores error(s), $(grep -c '^W: ' "$TMP/lintian.txt" || true) warning(s)"
if [ "$codigo" -ne 0 ] || [ "$errores" -ne 0 ]; then
  echo "lintian.sh: FAILED: lintian reports errors" >&2
  exit 1
fi
