#!/usr/bin/env bash
# The whole run of one generated package through the window program trelvo
# (window shown on an X server, and offscreen) against the same run through
# trelvo-cli with its output thrown away. Prints elapsed seconds, CPU
# seconds and peak memory of each, and the ratios trelvo / trelvo-cli.
#
# Usage: bench/ventana.sh [--archivos N] [--mb M] [--rondas R] [build folder]
# The build folder (default build/) must hold src/cli/trelvo-cli and
# src/gui/trelvo. Needs python3, Xvfb, GNU time (/usr/bin/time).
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ARCHIVOS=100000
MB=200
RONDAS=3
BUILD="$REPO/build"

falla() {
  echo "FALLO: $*" >&2
  exit 1
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --archivos) ARCHIVOS="${2:?}"; shift 2 ;;
    --mb) MB="${2:?}"; shift 2 ;;
    --rondas) RONDAS="${2:?}"; shift 2 ;;
    -h|--help) sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) falla "unknown option $1" ;;
    *) BUILD="$1"; shift ;;
  esac
done

CLI="$BUILD/src/cli/trelvo-cli"
GUI="$BUILD/src/gui/trelvo"
[[ -x "$CLI" && -x "$GUI" ]] || falla "build trelvo-cli and trelvo first (looked in $BUILD)"
for h in python3 Xvfb /usr/bin/time; do command -v "$h" >/dev/null || falla "$h is required"; done

TRABAJO="$(mktemp -d "${TMPDIR:-/tmp}/trelvo-ventana.XXXXXX")"
XPID=""
limpiar() {
  [[ -n "$XPID" ]] && kill "$XPID" 2>/dev/null || true
  rm -rf "$TRABAJO"
}
trap limpiar EXIT

# Files in folders of 50, sizes spread around the mean, half text and half
# random bytes (the generator of instalacion.sh, smaller).
python3 - "$TRABAJO/paquete.upd" "$ARCHIVOS" "$((MB * 1024 * 1024))" <<'PY'
import os, random, sys, zipfile
destino, n, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(7)
pesos = [rnd.lognormvariate(0.0, 1.2) for _ in range(n)]
escala = total / sum(pesos)
with zipfile.ZipFile(destino, "w", zipfile.ZIP_DEFLATED) as z:
    for i, p in enumerate(pesos):
        t = max(1, int(p * escala))
        hoja = i // 50
        datos = (b"Linea de informe %d sin observaciones.\n" % i) * (t // 40 + 1) if i % 2 == 0 else os.urandom(t)
        z.writestr("d%02d/e%02d/f%06d.%s" % (hoja // 20 % 100, hoja % 20, i, "txt" if i % 2 == 0 else "bin"), datos[:t])
PY
echo "Package: $ARCHIVOS files, $MB MB expanded, $(du -m "$TRABAJO/paquete.upd" | cut -f1) MB compressed"

# One X server for every windowed run, so its start-up is not counted.
PANTALLA=":$(( (RANDOM % 500) + 300 ))"
Xvfb "$PANTALLA" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XPID=$!
sleep 1
kill -0 "$XPID" 2>/dev/null || falla "Xvfb did not start"

correr() {  # correr <kind> <tag>: leaves "seconds user sys maxrss" in $TRABAJO/t
  local tipo="$1" tag="$2" prefijo="$TRABAJO/prefijo-$2" dst="$TRABAJO/dst-$2"
  rm -rf "$prefijo" "$dst"
  mkdir -p "$prefijo"
  local linea="$TRABAJO/paquete.upd,DST=$dst,GL=0,CT=1" rc=0
  sync
  case "$tipo" in
    cli) TRELVO_PREFIX="$prefijo" /usr/bin/time -f "%e %U %S %M" -o "$TRABAJO/t" \
           "$CLI" "$linea" </dev/null >/dev/null 2>"$TRABAJO/err-$tag" || rc=$? ;;
    x11) DISPLAY="$PANTALLA" QT_QPA_PLATFORM=xcb TRELVO_PREFIX="$prefijo" /usr/bin/time -f "%e %U %S %M" \
           -o "$TRABAJO/t" "$GUI" "$linea" </dev/null >/dev/null 2>"$TRABAJO/err-$tag" || rc=$? ;;
    offscreen) QT_QPA_PLATFORM=offscreen TRELVO_PREFIX="$prefijo" /usr/bin/time -f "%e %U %S %M" \
           -o "$TRABAJO/t" "$GUI" "$linea" </dev/null >/dev/null 2>"$TRABAJO/err-$tag" || rc=$? ;;
  esac
  [[ $rc -eq 0 ]] || { tail -5 "$TRABAJO/err-$tag" >&2; falla "$tipo exited with status $rc"; }
  local hay
  hay=$(find "$dst" -type f | wc -l)
  [[ "$hay" -eq "$ARCHIVOS" ]] || falla "$tipo left $hay files, expected $ARCHIVOS"
  rm -rf "$prefijo" "$dst"
}

declare -A SEG CPU RSS
for tipo in cli x11 offscreen; do SEG[$tipo]=""; CPU[$tipo]=""; RSS[$tipo]=""; done
for (( r = 1; r <= RONDAS; r++ )); do
  # Rotate the order so no kind always meets a warmer cache.
  case $(( r % 3 )) in
    1) orden="cli x11 offscreen" ;;
    2) orden="x11 offscreen cli" ;;
    0) orden="offscreen cli x11" ;;
  esac
  for tipo in $orden; do
    correr "$tipo" "$tipo$r"
    read -r s u k m <"$TRABAJO/t"
    SEG[$tipo]+="$s "; CPU[$tipo]+="$(awk -v a="$u" -v b="$k" 'BEGIN{printf "%.2f", a+b}') "; RSS[$tipo]+="$m "
    printf 'round %d  %-10s %7.2f s  %7.2f s CPU  %8d KiB\n' "$r" "$tipo" "$s" "$(awk -v a="$u" -v b="$k" 'BEGIN{print a+b}')" "$m"
  done
done

mejor() { printf '%s\n' $1 | sort -g | sed -n 1p; }
mayor() { printf '%s\n' $1 | sort -g | sed -n '$p'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "Run of $ARCHIVOS files, $MB MB (best of $RONDAS; peak memory: highest)"
printf '  %-22s %9s %9s %12s %9s %9s\n' "" seconds "CPU s" "max RSS KiB" "x time" "x CPU"
for tipo in cli x11 offscreen; do
  nombre=$([[ $tipo == cli ]] && echo "trelvo-cli >/dev/null" || echo "trelvo ($tipo)")
  printf '  %-22s %9.2f %9.2f %12d %9s %9s\n' "$nombre" "$(mejor "${SEG[$tipo]}")" "$(mejor "${CPU[$tipo]}")" \
    "$(mayor "${RSS[$tipo]}")" "$(ratio "$(mejor "${SEG[$tipo]}")" "$(mejor "${SEG[cli]}")")" \
    "$(ratio "$(mejor "${CPU[$tipo]}")" "$(mejor "${CPU[cli]}")")"
done
