#!/usr/bin/env bash
# A first run: builds the demo package from examples/demo/ and installs it
# with the terminal program into a throwaway prefix under /tmp, with an
# SQLite file as the host application's database, then shows what the run
# left behind and where to look. Needs a built trelvo-cli
# (scripts/preparar.sh runs this at its end).
#
#   examples/demo.sh
#
# TRELVO_CLI names another trelvo-cli; TRELVO_DEMO_CARPETA the folder to use
# (default: a new folder /tmp/trelvo-demo.XXXXXX). Exit status: trelvo-cli's.
set -euo pipefail
RAIZ="$(cd "$(dirname "$0")/.." && pwd)"
CLI="${TRELVO_CLI:-$RAIZ/build/src/cli/trelvo-cli}"
if [ ! -x "$CLI" ]; then
  echo "demo.sh: $CLI not found; build it first (scripts/preparar.sh)" >&2
  exit 2
fi
CARPETA="${TRELVO_DEMO_CARPETA:-$(mktemp -d /tmp/trelvo-demo.XXXXXX)}"
mkdir -p "$CARPETA"
CARPETA="$(cd "$CARPETA" && pwd)"
PAQUETE="$CARPETA/demo.upd"

# The package: a ZIP of examples/demo/. Scripts are written the Windows way,
# one line per CR LF.
python3 - "$RAIZ/examples/demo" "$PAQUETE" <<'PY'
import os
import sys
import zipfile

origen, destino = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(destino, "w", zipfile.ZIP_DEFLATED) as z:
    for carpeta, subcarpetas, archivos in os.walk(origen):
        subcarpetas.sort()
        for nombre in sorted(archivos):
            ruta = os.path.join(carpeta, nombre)
            with open(ruta, "rb") as f:
                datos = f.read()
            if nombre.lower().endswith(".ini"):
                datos = datos.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            z.writestr(os.path.relpath(ruta, origen), datos)
PY

# Everything the run touches stays in the folder: the emulated drive C: and
# registry (the prefix), the state folder and the run log.
export TRELVO_PREFIX="$CARPETA/prefijo"
export XDG_STATE_HOME="$CARPETA/estado"
LOG="$CARPETA/Update.log"

# The host application's database, C:\Empresa\Empresa.mdb: an SQLite file
# the package's script brings up to date through the SQLite3 ODBC driver.
BASE="$TRELVO_PREFIX/drive_c/Empresa/Empresa.mdb"
mkdir -p "$(dirname "$BASE")"
rm -f "$BASE"
python3 - "$BASE" <<'PY'
import sqlite3
import sys

con = sqlite3.connect(sys.argv[1])
con.execute("CREATE TABLE Empresa (Nombre TEXT, Version TEXT)")
con.execute("INSERT INTO Empresa VALUES ('Demo SA', '1.1')")
con.commit()
con.close()
PY

echo "Paquete: $PAQUETE"
echo "Prefijo: $TRELVO_PREFIX"
echo
set +e
"$CLI" --log "$LOG" "ORI=$PAQUETE,DST=C:\\TrelvoDemo" </dev/null
codigo=$?
set -e

DESTINO="$TRELVO_PREFIX/drive_c/TrelvoDemo"
if [ -d "$DESTINO" ]; then
  echo
  echo "C:\\TrelvoDemo ($DESTINO):"
  (cd "$DESTINO" && find . -type f | sort | sed 's|^\./|  |')
fi
SECCIONES="$TRELVO_PREFIX/drive_c/windows/TrelvoDemo.ini"
if [ -f "$SECCIONES" ]; then
  echo
  echo "C:\\windows\\TrelvoDemo.ini:"
  tr -d '\r' <"$SECCIONES" | sed 's|^|  |'
fi
if [ -f "$BASE" ]; then
  echo
  echo "C:\\Empresa\\Empresa.mdb (SQLite), tabla Clientes:"
  python3 - "$BASE" <<'PY'
import sqlite3
import sys

for fila in sqlite3.connect(sys.argv[1]).execute("SELECT Id, Nombre, Saldo FROM Clientes ORDER BY Id"):
    print("  " + " | ".join(str(v) for v in fila))
PY
fi

echo
echo "Donde mirar:"
echo "  la carpeta de la demo:   $CARPETA"
echo "  los archivos instalados: $DESTINO"
echo "  la base de datos:        $BASE"
echo "  el registro emulado:     $TRELVO_PREFIX/registry.db"
for archivo in "$CARPETA"/Update*.log "$CARPETA"/Update*.Err.Log; do
  if [ -f "$archivo" ]; then echo "  el log de la corrida:    $archivo"; fi
done
echo "  otra corrida:            TRELVO_PREFIX=$TRELVO_PREFIX $CLI $PAQUETE"
echo "  para borrarla:           rm -rf $CARPETA"
exit "$codigo"
