#!/usr/bin/env bash
# Installs generated packages with trelvo-cli and, on the same packages in
# the same run, with the fastest common extract tool and the two copies any
# install through a working folder needs: "bsdtar -xf" into a folder, "cp -r"
# to the destination, "rm -rf" of the folder; the same with "unzip -q"; and
# "bsdtar -xf" straight into the destination, what a user would pick to just
# put the files in place. --otro-fs puts every destination on a tmpfs of its
# own (root only), where trelvo-cli has to copy the bytes.
# Two packages of the same total size, one of few files and one of many,
# show how time and peak memory follow the number of files.
#
# Usage: bench/instalacion.sh [--archivos N1,N2] [--mb M] [--proporcional] [--rondas R]
#                             [--fases] [--unidad] [--firmado] [--otro-fs] [--diario] [--conservar]
#                             [path/to/trelvo-cli]
# See bench/README.md.
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ARCHIVOS="20000,100000"
MB=500
RONDAS=3
FASES=0
UNIDAD=0
CONSERVAR=0
PROPORCIONAL=0
FIRMADO=0
OTRO_FS=0
DIARIO=0
CLI="${TRELVO_CLI:-}"

uso() {
  sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
}

falla() {
  echo "FALLO: $*" >&2
  exit 1
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --archivos) ARCHIVOS="${2:?--archivos needs numbers}"; shift 2 ;;
    --mb) MB="${2:?--mb needs a number}"; shift 2 ;;
    --rondas) RONDAS="${2:?--rondas needs a number}"; shift 2 ;;
    --fases) FASES=1; shift ;;
    --unidad) UNIDAD=1; shift ;;
    --conservar) CONSERVAR=1; shift ;;
    --proporcional) PROPORCIONAL=1; shift ;;
    --firmado) FIRMADO=1; shift ;;
    --otro-fs) OTRO_FS=1; shift ;;
    --diario) DIARIO=1; shift ;;
    -h|--help) uso; exit 0 ;;
    -*) uso >&2; falla "unknown option $1" ;;
    *) CLI="$1"; shift ;;
  esac
done

IFS=',' read -r -a TAMANOS <<<"$ARCHIVOS"
MAXIMO=0
for n in "${TAMANOS[@]}"; do
  [[ "$n" =~ ^[0-9]+$ && "$n" -ge 5 ]] || falla "--archivos takes whole numbers >= 5, comma separated"
  (( n > MAXIMO )) && MAXIMO=$n
done
[[ "$MB" =~ ^[0-9]+$ && "$MB" -ge 1 ]] || falla "--mb must be a whole number >= 1"
[[ "$RONDAS" =~ ^[0-9]+$ && "$RONDAS" -ge 1 ]] || falla "--rondas must be a whole number >= 1"

CLI="${CLI:-$REPO/build/src/cli/trelvo-cli}"
[[ -x "$CLI" ]] || falla "trelvo-cli not found or not executable: $CLI (pass its path or set TRELVO_CLI)"
CLI="$(cd "$(dirname "$CLI")" && pwd)/$(basename "$CLI")"

if [[ ! -x /usr/bin/time ]] || ! command -v bsdtar >/dev/null; then
  # GNU time gives the max RSS; the shell keyword does not. bsdtar is the
  # yardstick (package libarchive-tools).
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    apt-get install -y time libarchive-tools >/dev/null || falla "could not install time and libarchive-tools"
  fi
fi
[[ -x /usr/bin/time ]] || falla "/usr/bin/time is required (apt-get install -y time)"
for herramienta in python3 bsdtar unzip cp rm find diff sync; do
  command -v "$herramienta" >/dev/null || falla "$herramienta is required"
done
if [[ $FIRMADO -eq 1 ]] && ! command -v minisign >/dev/null; then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    apt-get install -y minisign >/dev/null || falla "could not install minisign"
  fi
  command -v minisign >/dev/null || falla "--firmado needs minisign (apt-get install -y minisign)"
fi

BASE="${TMPDIR:-/tmp}"
# One package at a time, installed side by side three times (each a working
# folder and a destination), with some slack for the packages.
NECESARIO_KB=$(( MB * 1024 * 8 ))
LIBRE_KB=$(df -Pk "$BASE" | awk 'NR==2 {print $4}')
(( LIBRE_KB > NECESARIO_KB )) ||
  falla "$BASE has $((LIBRE_KB / 1024)) MB free, needs about $((NECESARIO_KB / 1024)) MB; use a smaller --mb or another TMPDIR"

TRABAJO="$(mktemp -d "$BASE/trelvo-instalacion.XXXXXX")"
# Where the destinations go: beside the working folders, or (--otro-fs) on
# another file system.
DESTINOS="$TRABAJO"
limpiar() {
  if [[ $OTRO_FS -eq 1 ]] && mountpoint -q "$TRABAJO/otro-fs"; then
    umount "$TRABAJO/otro-fs" || true
  fi
  if [[ $CONSERVAR -eq 1 ]]; then
    echo "kept: $TRABAJO" >&2
  else
    rm -rf "$TRABAJO"
  fi
}
trap limpiar EXIT
if [[ $OTRO_FS -eq 1 ]]; then
  [[ $(id -u) -eq 0 ]] || falla "--otro-fs mounts a tmpfs: run as root"
  # Up to five destinations of the package at once (round 1 compares them).
  mkdir -p "$TRABAJO/otro-fs"
  mount -t tmpfs -o "size=$(( MB * 6 ))m" tmpfs "$TRABAJO/otro-fs" || falla "could not mount a tmpfs"
  DESTINOS="$TRABAJO/otro-fs"
fi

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
EOF

# Stamps status lines as they arrive (see --fases): runs of per-file lines
# collapse into one line each.
cat > "$TRABAJO/fases.py" <<'EOF'
import sys, time
t0 = time.monotonic()
tipo, n, desde, hasta = None, 0, 0.0, 0.0
def cerrar():
    if n:
        print("  %7.2f s  %6d x %-16s (%.2f s)" % (desde - t0, n, tipo, hasta - desde))
for linea in sys.stdin:
    ahora = time.monotonic()
    clase = ("extracted file" if linea.startswith("->\\") else
             "copied file" if linea.startswith("Copiando Archivo ") else None)
    if clase != tipo:
        cerrar()
        tipo, n, desde = clase, 0, ahora
    if clase:
        n += 1
        hasta = ahora
    elif linea.strip():
        print("  %7.2f s  %s" % (ahora - t0, linea.rstrip()[:90]))
cerrar()
print("  %7.2f s  end" % (time.monotonic() - t0))
EOF

# Starts the command (sello.py <lines file> <command...>) and prints the
# seconds from its "Iniciando Actualización" to the signer's status line:
# the signature check (keys and signature read, the package hashed). It
# starts the command itself, so its own start-up is not in the figure; the
# lines go to the lines file; it exits with the command's status.
cat > "$TRABAJO/sello.py" <<'EOF'
import subprocess, sys, time
inicio = fin = None
with open(sys.argv[1], "w") as salida:
    p = subprocess.Popen(sys.argv[2:], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    for linea in p.stdout:
        ahora = time.monotonic()
        texto = linea.decode("utf-8", "replace")
        salida.write(texto)
        if inicio is None and texto.startswith("Iniciando Actualizaci"):
            inicio = ahora
        elif fin is None and texto.startswith("Paquete firmado por la clave"):
            fin = ahora
print("%.3f" % (fin - inicio) if inicio is not None and fin is not None else "none")
sys.exit(p.wait())
EOF

contar() { find "$1" -type f | wc -l; }

# The machine's own trusted keys never count: the system's and the user's
# folders are empty ones of this run; --firmado's key is in $TRABAJO/claves.
mkdir -p "$TRABAJO/sin-claves" "$TRABAJO/config" "$TRABAJO/claves"
export TRELVO_CLAVES_SISTEMA="$TRABAJO/sin-claves" XDG_CONFIG_HOME="$TRABAJO/config"
unset TRELVO_CLAVES
if [[ $FIRMADO -eq 1 ]]; then
  minisign -G -W -p "$TRABAJO/claves/bench.pub" -s "$TRABAJO/bench.key" </dev/null >/dev/null ||
    falla "minisign could not make a key"
fi

# DST for trelvo-cli: the host path itself, or with --unidad the same folder
# reached as D:\<name> through a drive link in the prefix.
destino_trelvo() {  # destino_trelvo <prefix> <folder name under $TRABAJO>
  if [[ $UNIDAD -eq 1 ]]; then
    mkdir -p "$1/dosdevices"
    ln -sfn "$DESTINOS" "$1/dosdevices/d:"
    printf 'D:\\%s' "$2"
  else
    printf '%s' "$DESTINOS/$2"
  fi
}

# Each run leaves "seconds maxrss_kib" in $TRABAJO/t and its destination in
# $DESTINOS/dst-<side>.
correr() {  # correr <side> <package> <expected files>
  local lado="$1" pkg="$2" esperado="$3" dst="$DESTINOS/dst-$1" dir1="$TRABAJO/dir1-$1" rc=0
  rm -rf "$dst" "$dir1" "$TRABAJO/prefijo"
  case "$lado" in
    trelvo|firmado|diario)
      mkdir -p "$TRABAJO/prefijo"
      local arg_dst claves=""
      arg_dst="$(destino_trelvo "$TRABAJO/prefijo" "dst-$lado")"
      [[ $lado == firmado ]] && claves="$TRABAJO/claves"
      # --diario: both sides install over an installed version (the same
      # package, put there first without a journal); the trelvo side keeps
      # no journal, the diario side the default one.
      local guardadas=3
      if [[ $DIARIO -eq 1 ]]; then
        TRELVO_CORRIDAS_GUARDADAS=0 TRELVO_PREFIX="$TRABAJO/prefijo" "$CLI" "$pkg,DST=$arg_dst,GL=0" </dev/null \
          >/dev/null 2>&1 || falla "the older version could not be installed"
        [[ $lado == trelvo ]] && guardadas=0
        rm -rf "$TRABAJO/prefijo/estado"
      fi
      sync  # the previous run's write-back must not land on this one
      if [[ $DIARIO -eq 1 ]]; then
        TRELVO_CORRIDAS_GUARDADAS=$guardadas TRELVO_PREFIX="$TRABAJO/prefijo" /usr/bin/time -f "%e %M" -o "$TRABAJO/t" \
          "$CLI" "$pkg,DST=$arg_dst,GL=0" </dev/null >"$TRABAJO/salida.txt" 2>"$TRABAJO/error.txt" || rc=$?
        if [[ $lado == diario && $rc -eq 0 ]]; then
          # The journal's own bytes (its kept files are the old version's, shared by hard links,
          # so counted apart), its records, and what it would hold if nothing were shared.
          local total destino
          total=$(du -sk "$dst" "$TRABAJO/prefijo/estado" | awk '{s += $1} END {print s}')
          destino=$(du -sk "$dst" | cut -f1)
          DISCO="journal: $(( total - destino )) KiB besides the installed files (records $(du -sk "$TRABAJO"/prefijo/estado/corridas/*/diario | cut -f1) KiB, $(grep -c . "$TRABAJO"/prefijo/estado/corridas/*/diario) lines); old files kept: $(du -sk "$TRABAJO"/prefijo/estado/corridas/*/guardados | cut -f1) KiB"
        fi
      elif [[ $FIRMADO -eq 1 ]]; then
        # Both trelvo sides write their status lines through the same stamper.
        TRELVO_CLAVES="$claves" TRELVO_PREFIX="$TRABAJO/prefijo" python3 "$TRABAJO/sello.py" "$TRABAJO/salida.txt" \
          /usr/bin/time -f "%e %M" -o "$TRABAJO/t" "$CLI" "$pkg,DST=$arg_dst,GL=0" \
          2>"$TRABAJO/error.txt" >"$TRABAJO/sello.txt" || rc=$?
      else
        TRELVO_PREFIX="$TRABAJO/prefijo" /usr/bin/time -f "%e %M" -o "$TRABAJO/t" \
          "$CLI" "$pkg,DST=$arg_dst,GL=0" </dev/null >"$TRABAJO/salida.txt" 2>"$TRABAJO/error.txt" || rc=$?
      fi
      if [[ $rc -ne 0 ]]; then
        tail -n 5 "$TRABAJO/salida.txt" "$TRABAJO/error.txt" >&2 || true
        falla "trelvo-cli exited with status $rc"
      fi
      ;;
    bsdtar)
      mkdir -p "$dir1" "$dst"
      sync
      /usr/bin/time -f "%e %M" -o "$TRABAJO/t" \
        bash -c 'bsdtar -xf "$1" -C "$2" && cp -r "$2/." "$3" && rm -rf "$2"' _ "$pkg" "$dir1" "$dst" ||
        falla "bsdtar + cp + rm failed"
      ;;
    directo)
      mkdir -p "$dst"
      sync
      /usr/bin/time -f "%e %M" -o "$TRABAJO/t" bsdtar -xf "$pkg" -C "$dst" || falla "bsdtar -xf failed"
      ;;
    unzip)
      mkdir -p "$dst"
      sync
      /usr/bin/time -f "%e %M" -o "$TRABAJO/t" \
        bash -c 'unzip -q "$1" -d "$2" && cp -r "$2/." "$3" && rm -rf "$2"' _ "$pkg" "$dir1" "$dst" ||
        falla "unzip + cp + rm failed"
      ;;
  esac
  local hay
  hay=$(contar "$dst")
  [[ "$hay" -eq "$esperado" ]] || falla "$lado left $hay files in its destination, the package has $esperado"
}

mediana() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
mayor() { printf '%s\n' "$@" | sort -g | sed -n '$p'; }
div() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { if (b > 0) printf f, a / b; else print "n/a" }'; }

echo "trelvo-cli: $CLI"
if [[ $UNIDAD -eq 1 ]]; then
  echo "trelvo destination: D:\\dst-trelvo (drive D: linked to the run's folder)"
else
  echo "trelvo destination: a host path"
fi
echo "rounds: $RONDAS, in rotating order, sync before each run; medians of the times, highest peak memory"
[[ $FIRMADO -eq 1 ]] && echo "firmado: trelvo-cli on the package signed with minisign, its key trusted"
echo

declare -A SEG RSS COMPROBACION
DISCO=""
LADOS=(trelvo bsdtar unzip directo)
[[ $FIRMADO -eq 1 ]] && LADOS=(trelvo firmado bsdtar unzip directo)
[[ $DIARIO -eq 1 ]] && LADOS=(trelvo diario)
[[ $DIARIO -eq 1 ]] && echo "diario: both trelvo sides over an installed version; trelvo without a journal, diario with it"

for n in "${TAMANOS[@]}"; do
  PAQUETE="$TRABAJO/paquete.upd"
  # --proporcional: the same bytes per file, M MB at the largest count.
  MB_N=$MB
  (( PROPORCIONAL )) && MB_N=$(( (MB * n + MAXIMO - 1) / MAXIMO ))
  echo "Generating $n files, $MB_N MB ..."
  python3 "$TRABAJO/generar.py" "$PAQUETE" "$n" "$(( MB_N * 1024 * 1024 ))" || falla "package generation failed"
  ESPERADO=$(unzip -Z1 "$PAQUETE" | grep -vc '/$')
  [[ "$ESPERADO" -eq "$n" ]] || falla "package holds $ESPERADO files, expected $n"
  echo "Package: $n files, $(du -m "$PAQUETE" | cut -f1) MiB compressed ($(stat -c %s "$PAQUETE") bytes), $MB_N MiB expanded"
  if [[ $FIRMADO -eq 1 ]]; then
    minisign -S -s "$TRABAJO/bench.key" -m "$PAQUETE" -t "producto=Bench version=$n" </dev/null >/dev/null ||
      falla "minisign could not sign the package"
  fi
  declare -A S=() R=() C=()
  for (( r = 1; r <= RONDAS; r++ )); do
    giro=$(( (r - 1) % ${#LADOS[@]} ))
    orden=("${LADOS[@]:$giro}" "${LADOS[@]:0:$giro}")
    for lado in "${orden[@]}"; do
      correr "$lado" "$PAQUETE" "$n"
      read -r seg rss <"$TRABAJO/t"
      S[$lado]+="$seg "
      R[$lado]+="$rss "
      extra=""
      if [[ $lado == firmado ]]; then
        comprobacion="$(cat "$TRABAJO/sello.txt")"
        [[ "$comprobacion" != none ]] || falla "the signed run showed no signer"
        C[$lado]+="$comprobacion "
        extra="  (check $comprobacion s)"
      fi
      [[ $lado == diario ]] && extra="  ($DISCO)"
      printf '  round %d  %-8s %8.2f s  %8d KiB%s\n' "$r" "$lado" "$seg" "$rss" "$extra"
    done
    if (( r == 1 )); then
      for otro in "${LADOS[@]:1}"; do
        diff -r "$DESTINOS/dst-trelvo" "$DESTINOS/dst-$otro" >/dev/null || falla "trelvo-cli's destination differs from $otro's"
      done
      echo "  round 1  destinations identical (diff -r)"
    fi
  done
  for lado in "${LADOS[@]}"; do
    # shellcheck disable=SC2086
    SEG[$n,$lado]=$(mediana ${S[$lado]})
    # shellcheck disable=SC2086
    RSS[$n,$lado]=$(mayor ${R[$lado]})
  done
  if [[ $FIRMADO -eq 1 ]]; then
    # shellcheck disable=SC2086
    COMPROBACION[$n]=$(mediana ${C[firmado]})
  fi
  if [[ $FASES -eq 1 ]]; then
    echo "  trelvo-cli status lines with elapsed time (a separate run):"
    rm -rf "$TRABAJO/prefijo" "$DESTINOS/dst-trelvo"
    mkdir -p "$TRABAJO/prefijo"
    arg_dst="$(destino_trelvo "$TRABAJO/prefijo" "dst-trelvo")"
    sync
    TRELVO_PREFIX="$TRABAJO/prefijo" "$CLI" "$PAQUETE,DST=$arg_dst,GL=0" </dev/null 2>/dev/null |
      python3 -u "$TRABAJO/fases.py"
  fi
  rm -rf "$DESTINOS"/dst-* "$TRABAJO"/dir1-* "$TRABAJO/prefijo" "$PAQUETE"
  echo
done

if (( PROPORCIONAL )); then
  echo "Install, $MB MiB at $MAXIMO files and the same bytes per file below (median seconds of $RONDAS, highest peak memory)"
else
  echo "Install of $MB MiB (median seconds of $RONDAS, highest peak memory)"
fi
[[ $OTRO_FS -eq 1 ]] && echo "  (destinations on a tmpfs, working folders on $BASE)"
printf '  %-8s %-22s %9s %10s %11s %12s %14s\n' "files" "" "seconds" "us/file" "peak MiB" "x bsdtar+cp" "x bsdtar -xf"
for n in "${TAMANOS[@]}"; do
  for lado in "${LADOS[@]}"; do
    case "$lado" in
      trelvo) nombre="trelvo-cli" ;;
      firmado) nombre="trelvo-cli, signed" ;;
      diario) nombre="trelvo-cli, journal" ;;
      bsdtar) nombre="bsdtar + cp -r + rm -rf" ;;
      unzip) nombre="unzip + cp -r + rm -rf" ;;
      directo) nombre="bsdtar -xf into dest." ;;
    esac
    printf '  %-8s %-22s %9.2f %10s %11s %12s %14s\n' "$n" "$nombre" "${SEG[$n,$lado]}" \
      "$(awk -v a="${SEG[$n,$lado]}" -v n="$n" 'BEGIN { printf "%.0f", a * 1e6 / n }')" \
      "$(div "${RSS[$n,$lado]}" 1024 "%.1f")" "$(div "${SEG[$n,$lado]}" "${SEG[$n,bsdtar]:-0}" "%.2f")" \
      "$(div "${SEG[$n,$lado]}" "${SEG[$n,directo]:-0}" "%.2f")"
  done
done
if (( ${#TAMANOS[@]} >= 2 )); then
  primero="${TAMANOS[0]}"
  ultimo="${TAMANOS[${#TAMANOS[@]} - 1]}"
  echo
  if (( PROPORCIONAL )); then
    echo "From $primero to $ultimo files (same bytes per file):"
  else
    echo "From $primero to $ultimo files (same bytes):"
  fi
  for lado in "${LADOS[@]}"; do
    printf '  %-8s time per file x %s, peak memory x %s\n' "$lado" \
      "$(awk -v a="${SEG[$ultimo,$lado]}" -v n="$ultimo" -v b="${SEG[$primero,$lado]}" -v m="$primero" \
        'BEGIN { printf "%.2f", (a / n) / (b / m) }')" \
      "$(div "${RSS[$ultimo,$lado]}" "${RSS[$primero,$lado]}" "%.2f")"
  done
fi
if (( DIARIO )); then
  echo
  echo "Journal (over an installed version): median with it / without it"
  for n in "${TAMANOS[@]}"; do
    printf '  %-8s %.3f\n' "$n" "$(awk -v a="${SEG[$n,diario]}" -v b="${SEG[$n,trelvo]}" 'BEGIN { printf "%.3f", a / b }')"
  done
fi
if (( FIRMADO )); then
  echo
  echo "Signature check of the signed side (median seconds from \"Iniciando Actualización\" to the signer's status line):"
  for n in "${TAMANOS[@]}"; do
    printf '  %-8s check %6.2f s = %5.1f %% of the signed install (%.2f s); signed minus unsigned install %+.2f s\n' \
      "$n" "${COMPROBACION[$n]}" "$(awk -v a="${COMPROBACION[$n]}" -v b="${SEG[$n,firmado]}" 'BEGIN { printf "%.1f", 100 * a / b }')" \
      "${SEG[$n,firmado]}" "$(awk -v a="${SEG[$n,firmado]}" -v b="${SEG[$n,trelvo]}" 'BEGIN { printf "%.2f", a - b }')"
  done
fi
