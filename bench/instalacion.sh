#!/usr/bin/env bash
# Installs one generated package with trelvo-cli and, on the same package in
# the same run, with "unzip -q" into a folder followed by "cp -r" to a
# destination. Prints elapsed seconds, peak memory (max RSS) and the ratio
# trelvo/pair, then shows how trelvo's peak memory follows the package's
# bytes and its file count.
#
# Usage: bench/instalacion.sh [--archivos N] [--mb M] [--rondas R] [--fases]
#                             [--unidad] [--conservar] [path/to/trelvo-cli]
# See bench/README.md.
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ARCHIVOS=20000
MB=500
RONDAS=2
FASES=0
UNIDAD=0
CONSERVAR=0
CLI="${TRELVO_CLI:-}"

uso() {
  sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
}

falla() {
  echo "FALLO: $*" >&2
  exit 1
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --archivos) ARCHIVOS="${2:?--archivos needs a number}"; shift 2 ;;
    --mb) MB="${2:?--mb needs a number}"; shift 2 ;;
    --rondas) RONDAS="${2:?--rondas needs a number}"; shift 2 ;;
    --fases) FASES=1; shift ;;
    --unidad) UNIDAD=1; shift ;;
    --conservar) CONSERVAR=1; shift ;;
    -h|--help) uso; exit 0 ;;
    -*) uso >&2; falla "unknown option $1" ;;
    *) CLI="$1"; shift ;;
  esac
done

[[ "$ARCHIVOS" =~ ^[0-9]+$ && "$ARCHIVOS" -ge 5 ]] || falla "--archivos must be a whole number >= 5"
[[ "$MB" =~ ^[0-9]+$ && "$MB" -ge 1 ]] || falla "--mb must be a whole number >= 1"
[[ "$RONDAS" =~ ^[0-9]+$ && "$RONDAS" -ge 1 ]] || falla "--rondas must be a whole number >= 1"

CLI="${CLI:-$REPO/build/src/cli/trelvo-cli}"
[[ -x "$CLI" ]] || falla "trelvo-cli not found or not executable: $CLI (pass its path or set TRELVO_CLI)"
CLI="$(cd "$(dirname "$CLI")" && pwd)/$(basename "$CLI")"

for herramienta in python3 unzip cp find diff; do
  command -v "$herramienta" >/dev/null || falla "$herramienta is required"
done
if [[ ! -x /usr/bin/time ]]; then
  # GNU time gives the max RSS; the shell keyword does not.
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    apt-get install -y time >/dev/null || falla "could not install the 'time' package"
  fi
  [[ -x /usr/bin/time ]] || falla "/usr/bin/time is required (apt-get install -y time)"
fi

BASE="${TMPDIR:-/tmp}"
# Full package + small package, each installed twice side by side (trelvo's
# working folder and destination, the pair's folder and destination) with
# some slack for the compressed packages.
NECESARIO_KB=$(( MB * 1024 * 6 ))
LIBRE_KB=$(df -Pk "$BASE" | awk 'NR==2 {print $4}')
(( LIBRE_KB > NECESARIO_KB )) ||
  falla "$BASE has $((LIBRE_KB / 1024)) MB free, needs about $((NECESARIO_KB / 1024)) MB; use a smaller --mb or another TMPDIR"

TRABAJO="$(mktemp -d "$BASE/trelvo-instalacion.XXXXXX")"
limpiar() {
  if [[ $CONSERVAR -eq 1 ]]; then
    echo "kept: $TRABAJO" >&2
  else
    rm -rf "$TRABAJO"
  fi
}
trap limpiar EXIT

# Package generator: 3 levels (dNN/eNN/ with 50 files each), varied sizes,
# half repeated text (compresses well) and half random bytes (does not).
cat > "$TRABAJO/generar.py" <<'EOF'
import os, random, sys, zipfile

destino, archivos, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(20240611)
# Log-normal weights give many small files and a few large ones.
pesos = [rnd.lognormvariate(0.0, 1.2) for _ in range(archivos)]
escala = total / sum(pesos)
tamanos = [max(1, int(p * escala)) for p in pesos]
tamanos[-1] += total - sum(tamanos)
if tamanos[-1] < 1:
    tamanos[-1] = 1

frases = [
    "INSERT INTO Articulos (Codigo, Descripcion, Precio) VALUES ({0}, 'Articulo {0}', {1});\n",
    "[Seccion{0}]\nClave{0}=Valor de la clave {1}\nRuta=C:\\Programa\\Datos\\{0}\n",
    "Linea de informe {0}: total acumulado {1} unidades, sin observaciones.\n",
]

def texto(n, semilla):
    r = random.Random(semilla)
    partes, largo = [], 0
    while largo < n:
        s = r.choice(frases).format(r.randrange(1000), r.randrange(100000))
        partes.append(s)
        largo += len(s)
    return "".join(partes).encode("ascii")[:n]

with zipfile.ZipFile(destino, "w", zipfile.ZIP_DEFLATED) as z:
    for i, n in enumerate(tamanos):
        hoja = i // 50
        nombre = "d%02d/e%02d/f%05d.%s" % (hoja // 20, hoja % 20, i,
                                           "txt" if i % 2 == 0 else "bin")
        datos = texto(n, i) if i % 2 == 0 else os.urandom(n)
        z.writestr(nombre, datos)
print(archivos)
EOF

generar() {  # generar <package> <files> <MB>
  python3 "$TRABAJO/generar.py" "$1" "$2" "$(( $3 * 1024 * 1024 ))" >/dev/null ||
    falla "package generation failed"
}

contar() { find "$1" -type f | wc -l; }

# Each run leaves "seconds maxrss_kib" in $TRABAJO/t.
correr_trelvo() {  # correr_trelvo <package> <expected files> <tag>
  local pkg="$1" esperado="$2" tag="$3" prefijo="$TRABAJO/prefijo-$3" dst="$TRABAJO/dst-trelvo-$3"
  rm -rf "$prefijo" "$dst"
  mkdir -p "$prefijo"
  local arg_dst
  arg_dst="$(destino_trelvo "$prefijo" "dst-trelvo-$tag")"
  local rc=0
  sync  # the previous run's write-back must not land on this one
  TRELVO_PREFIX="$prefijo" /usr/bin/time -f "%e %M" -o "$TRABAJO/t" \
    "$CLI" "$pkg,DST=$arg_dst,GL=0" </dev/null >"$TRABAJO/salida-$tag.txt" 2>"$TRABAJO/error-$tag.txt" || rc=$?
  if [[ $rc -ne 0 ]]; then
    tail -n 5 "$TRABAJO/salida-$tag.txt" "$TRABAJO/error-$tag.txt" >&2 || true
    falla "trelvo-cli exited with status $rc ($tag)"
  fi
  local hay
  hay=$(contar "$dst")
  [[ "$hay" -eq "$esperado" ]] || falla "trelvo-cli left $hay files in $dst, the package has $esperado ($tag)"
}

# DST for trelvo-cli: the host path itself, or with --unidad the same folder
# reached as D:\<name> through a drive link in the prefix.
destino_trelvo() {  # destino_trelvo <prefix> <folder name under $TRABAJO>
  if [[ $UNIDAD -eq 1 ]]; then
    mkdir -p "$1/dosdevices"
    ln -sfn "$TRABAJO" "$1/dosdevices/d:"
    printf 'D:\\%s' "$2"
  else
    printf '%s' "$TRABAJO/$2"
  fi
}

correr_par() {  # correr_par <package> <expected files> <tag>
  local pkg="$1" esperado="$2" tag="$3" dir1="$TRABAJO/dir1-$3" dst="$TRABAJO/dst-par-$3"
  rm -rf "$dir1" "$dst"
  mkdir -p "$dst"
  sync
  /usr/bin/time -f "%e %M" -o "$TRABAJO/t" \
    bash -c 'unzip -q "$1" -d "$2" && cp -r "$2/." "$3"' _ "$pkg" "$dir1" "$dst" ||
    falla "unzip + cp failed ($tag)"
  local hay
  hay=$(contar "$dst")
  [[ "$hay" -eq "$esperado" ]] || falla "unzip + cp left $hay files in $dst, the package has $esperado ($tag)"
}

# Timestamps the status lines to show where trelvo spends its time: runs of
# per-file lines (extraction "->...", copy "Copiando Archivo ...") collapse
# into one line each. A separate run, so the stamping does not weigh on the
# measured ones. The lines are stamped by the shell as they arrive (Python
# can take a second to start) and summed up afterwards.
fases_trelvo() {  # fases_trelvo <package>
  local prefijo="$TRABAJO/prefijo-fases" dst="$TRABAJO/dst-fases" arg_dst t0
  rm -rf "$prefijo" "$dst"
  mkdir -p "$prefijo"
  arg_dst="$(destino_trelvo "$prefijo" dst-fases)"
  t0=$EPOCHREALTIME
  TRELVO_PREFIX="$prefijo" "$CLI" "$1,DST=$arg_dst,GL=0" </dev/null 2>/dev/null |
    while IFS= read -r linea; do printf '%s %s\n' "$EPOCHREALTIME" "$linea"; done >"$TRABAJO/fases.txt"
  printf '%s\n' "$EPOCHREALTIME" >>"$TRABAJO/fases.txt"
  python3 - "$t0" "$TRABAJO/fases.txt" <<'PY'
import sys
t0 = float(sys.argv[1].replace(",", "."))
lineas = open(sys.argv[2], encoding="utf-8", errors="replace").read().splitlines()
fin = float(lineas.pop().replace(",", "."))
tipo, n, desde, hasta = None, 0, 0.0, 0.0
def cerrar():
    if n:
        print("  %7.2f s  %6d x %-16s (%.2f s)" % (desde - t0, n, tipo, hasta - desde))
for linea in lineas:
    sello, _, texto = linea.partition(" ")
    ahora = float(sello.replace(",", "."))
    clase = ("extracted file" if texto.startswith("->\\") else
             "copied file" if texto.startswith("Copiando Archivo ") else None)
    if clase != tipo:
        cerrar()
        tipo, n, desde = clase, 0, ahora
    if clase:
        n += 1; hasta = ahora
    elif texto.strip():
        print("  %7.2f s  %s" % (ahora - t0, texto.rstrip()[:90]))
cerrar()
print("  %7.2f s  end" % (fin - t0))
PY
  rm -rf "$prefijo" "$dst"
}

PAQUETE="$TRABAJO/paquete.upd"
echo "Generating $ARCHIVOS files, $MB MB in $PAQUETE ..."
generar "$PAQUETE" "$ARCHIVOS" "$MB"
ESPERADO=$(unzip -Z1 "$PAQUETE" | grep -vc '/$')
[[ "$ESPERADO" -eq "$ARCHIVOS" ]] || falla "package holds $ESPERADO files, expected $ARCHIVOS"
echo "Package: $ESPERADO files, $(du -m "$PAQUETE" | cut -f1) MB compressed, $MB MB expanded"
echo "trelvo-cli: $CLI"
if [[ $UNIDAD -eq 1 ]]; then
  echo "trelvo destination: D:\\dst-trelvo-... (drive D: linked to $TRABAJO)"
else
  echo "trelvo destination: $TRABAJO/dst-trelvo-... (host path)"
fi
echo

declare -a T_SEG T_RSS P_SEG P_RSS
for (( r = 1; r <= RONDAS; r++ )); do
  # Alternate the order so neither side always meets a warmer cache.
  if (( r % 2 == 1 )); then orden="trelvo par"; else orden="par trelvo"; fi
  for lado in $orden; do
    if [[ $lado == trelvo ]]; then
      correr_trelvo "$PAQUETE" "$ESPERADO" "r$r"
      read -r seg rss <"$TRABAJO/t"
      T_SEG+=("$seg"); T_RSS+=("$rss")
      printf 'round %d  trelvo-cli     %8.2f s  %8d KiB\n' "$r" "$seg" "$rss"
    else
      correr_par "$PAQUETE" "$ESPERADO" "r$r"
      read -r seg rss <"$TRABAJO/t"
      P_SEG+=("$seg"); P_RSS+=("$rss")
      printf 'round %d  unzip + cp -r  %8.2f s  %8d KiB\n' "$r" "$seg" "$rss"
    fi
  done
  if (( r == 1 )); then
    diff -r "$TRABAJO/dst-trelvo-r1" "$TRABAJO/dst-par-r1" >/dev/null ||
      falla "trelvo-cli's destination differs from unzip + cp's"
    echo "round 1  destinations identical (diff -r)"
  fi
  rm -rf "$TRABAJO/dst-trelvo-r$r" "$TRABAJO/dst-par-r$r" "$TRABAJO/dir1-r$r" "$TRABAJO/prefijo-r$r"
done

mejor() { printf '%s\n' "$@" | sort -g | sed -n 1p; }
mayor() { printf '%s\n' "$@" | sort -g | sed -n '$p'; }
TS=$(mejor "${T_SEG[@]}"); TR=$(mayor "${T_RSS[@]}")
PS=$(mejor "${P_SEG[@]}"); PR=$(mayor "${P_RSS[@]}")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo
echo "Install of $ESPERADO files, $MB MB (best time of $RONDAS, highest max RSS of $RONDAS)"
printf '  %-16s %10s %14s\n' "" "seconds" "max RSS KiB"
printf '  %-16s %10.2f %14d\n' "trelvo-cli" "$TS" "$TR"
printf '  %-16s %10.2f %14d\n' "unzip + cp -r" "$PS" "$PR"
printf '  %-16s %10s %14s\n' "trelvo / pair" "$(ratio "$TS" "$PS")" "$(ratio "$TR" "$PR")"

# Peak memory against the package: the bytes (same files, a fifth of the
# MB) and the file count (a fifth of the files and MB). Each file keeps its
# status line and command record, so only the bytes should leave it flat.
correr_serie() {  # correr_serie <package> <tag>; leaves "best_seconds highest_rss" in $TRABAJO/serie
  local esperado segs=() rsss=()
  esperado=$(unzip -Z1 "$1" | grep -vc '/$')
  for (( r = 1; r <= RONDAS; r++ )); do
    correr_trelvo "$1" "$esperado" "$2$r"
    read -r seg rss <"$TRABAJO/t"
    segs+=("$seg"); rsss+=("$rss")
    rm -rf "$TRABAJO/dst-trelvo-$2$r" "$TRABAJO/prefijo-$2$r"
  done
  echo "$(mejor "${segs[@]}") $(mayor "${rsss[@]}")" >"$TRABAJO/serie"
}
PEQ_ARCHIVOS=$(( ARCHIVOS / 5 ))
PEQ_MB=$(( MB / 5 > 0 ? MB / 5 : 1 ))
generar "$TRABAJO/bytes.upd" "$ARCHIVOS" "$PEQ_MB"
correr_serie "$TRABAJO/bytes.upd" b
read -r BS BR <"$TRABAJO/serie"
rm -f "$TRABAJO/bytes.upd"
generar "$TRABAJO/pequeno.upd" "$PEQ_ARCHIVOS" "$PEQ_MB"
correr_serie "$TRABAJO/pequeno.upd" p
read -r SS SR <"$TRABAJO/serie"

echo
echo "trelvo-cli max RSS against package size"
printf '  %-34s %10s %14s\n' "" "seconds" "max RSS KiB"
printf '  %-34s %10.2f %14d\n' "$PEQ_ARCHIVOS files, $PEQ_MB MB" "$SS" "$SR"
printf '  %-34s %10.2f %14d\n' "$ESPERADO files, $PEQ_MB MB" "$BS" "$BR"
printf '  %-34s %10.2f %14d\n' "$ESPERADO files, $MB MB" "$TS" "$TR"
printf '  %-34s %10s %14s\n' "5x bytes, same files" "$(ratio "$TS" "$BS")" "$(ratio "$TR" "$BR")"
printf '  %-34s %10s %14s\n' "5x files, same bytes" "$(ratio "$BS" "$SS")" "$(ratio "$BR" "$SR")"

if [[ $FASES -eq 1 ]]; then
  echo
  echo "trelvo-cli status lines with elapsed time (separate run, $ESPERADO files)"
  fases_trelvo "$PAQUETE"
fi
