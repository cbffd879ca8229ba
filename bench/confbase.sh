#!/usr/bin/env bash
# One database line through trelvo-cli with a hostile ConfBase.cfg beside
# the database: a ConStr that repeats [Host] H times and a host of L
# characters, with its sections closed, and the same with no closing
# markers. Prints elapsed seconds and peak memory of each run, and the
# settings file's size.
#
# Usage: bench/confbase.sh [--veces H] [--largo L] [trelvo-cli]
# Defaults: 20000 and 20000, the trelvo-cli of build/. Needs python3 and
# GNU time (/usr/bin/time).
set -euo pipefail

# shellcheck source=bench/comun.sh
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"
VECES=20000
LARGO=20000

while [[ $# -gt 0 ]]; do
  case "$1" in
    --veces) VECES="${2:?}"; shift 2 ;;
    --largo) LARGO="${2:?}"; shift 2 ;;
    -h|--help) sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) falla "unknown option $1" ;;
    *) CLI="$1"; shift ;;
  esac
done

empezar confbase

python3 - "$TRABAJO/p.upd" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Update.ini", "[PAR] T = [EXISTETABLA] [C:\\Datos\\Empresa.mdb] [Clientes]\r\n"
                             "[GUARDARARCH] C:\\D\\fin.txt [hecho] A T\r\n")
PY

printf '%-10s %10s %10s %12s %8s\n' sections "file KB" "seconds" "peak MiB" exit
for forma in cerradas abiertas; do
  pfx="$TRABAJO/prefijo-$forma"
  mkdir -p "$pfx/drive_c/Datos"
  python3 - "$pfx/drive_c/Datos" "$VECES" "$LARGO" "$forma" <<'PY'
import os, sqlite3, sys
carpeta, veces, largo, forma = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
db = sqlite3.connect(os.path.join(carpeta, "Empresa.mdb"))
db.execute("CREATE TABLE Clientes (Id INTEGER)")
db.commit()
campos = [("TipoBD", "Generico"), ("ConStr", "Driver=SQLite3;Database=" + "[Host]" * veces), ("Host", "h" * largo)]
if forma == "cerradas":
    texto = "\r\n".join("[%s]\r\n%s\r\n[/%s]" % (n, v, n) for n, v in campos)
else:
    texto = "\r\n".join("[%s]\r\n%s" % (n, v) for n, v in campos)
# The settings file's cipher: the default key's bytes from the second on,
# all but the last, over and over.
clave = b"QrStUv97538264"
datos = texto.encode("cp1252")
cifrado = bytes(b ^ clave[(i + 1) % (len(clave) - 1)] for i, b in enumerate(datos))
open(os.path.join(carpeta, "ConfBase.cfg"), "wb").write(cifrado)
PY
  kb=$(( $(stat -c %s "$pfx/drive_c/Datos/ConfBase.cfg") / 1024 ))
  set +e
  TRELVO_PREFIX="$pfx" /usr/bin/time -f "%e %M" -o "$TRABAJO/tiempo" \
    "$CLI" "$TRABAJO/p.upd,DST=C:\\D,GL=0" </dev/null >/dev/null 2>&1
  rc=$?
  set -e
  read -r s kbpico <"$TRABAJO/tiempo" || true
  [[ -f "$pfx/drive_c/D/fin.txt" ]] || falla "$forma: the run did not reach its last line (exit $rc)"
  printf '%-10s %10s %10s %12.1f %8s\n' "$forma" "$kb" "$s" "$(awk -v k="${kbpico:-0}" 'BEGIN {print k / 1024}')" "$rc"
done
