#!/usr/bin/env bash
# Loading a script of N distinct [PAR] lines through trelvo-cli: each line's
# value is a plain word, the last lines refer to the first parameters, and a
# final line writes two of them to a file that is checked. Prints elapsed
# seconds, peak memory and microseconds per line for each N, then how the
# time per line changes from the first N to the last (1 means linear).
#
# Usage: bench/parametros.sh [--lineas N1,N2,...] [--rondas R] [trelvo-cli]
# Defaults: 30000,80000 lines, 3 rounds (the median is shown), the
# trelvo-cli of build/. Needs python3 and GNU time (/usr/bin/time).
set -euo pipefail

# shellcheck source=bench/comun.sh
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"
LINEAS=30000,80000
RONDAS=3

while [[ $# -gt 0 ]]; do
  case "$1" in
    --lineas) LINEAS="${2:?}"; shift 2 ;;
    --rondas) RONDAS="${2:?}"; shift 2 ;;
    -h|--help) sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) falla "unknown option $1" ;;
    *) CLI="$1"; shift ;;
  esac
done

empezar parametros

printf '%-10s %10s %10s %12s\n' lines "median s" "peak MiB" "µs/line"
primero=""
IFS=, read -ra CUENTAS <<<"$LINEAS"
for n in "${CUENTAS[@]}"; do
  python3 - "$TRABAJO/p$n.upd" "$n" <<'PY'
import sys, zipfile
destino, n = sys.argv[1], int(sys.argv[2])
lineas = ["[PAR] Parametro%06d = valor%06d" % (i, i) for i in range(n - 2)]
lineas.append("[PAR] Ultimo = [Parametro%06d][parametro000000]" % (n - 3))
lineas.append("[PAR] Fin = fin")
lineas.append("[GUARDARARCH] C:\\D\\fin.txt [Ultimo] A T")
with zipfile.ZipFile(destino, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Update.ini", "\r\n".join(lineas) + "\r\n")
PY
  tiempos=()
  pico=0
  for ((r = 1; r <= RONDAS; r++)); do
    pfx="$TRABAJO/prefijo$n-$r"
    mkdir -p "$pfx"
    TRELVO_PREFIX="$pfx" /usr/bin/time -f "%e %M" -o "$TRABAJO/tiempo" \
      "$CLI" "$TRABAJO/p$n.upd,DST=C:\\D,GL=0" </dev/null >/dev/null 2>&1 || falla "trelvo-cli failed at $n lines"
    obtenido="$(tr -d '\r' <"$pfx/drive_c/D/fin.txt" | sed -n 2p)"
    esperado="$(printf 'valor%06dvalor000000' $((n - 3)))"
    [[ "$obtenido" == "$esperado" ]] || falla "$n lines: fin.txt holds '$obtenido', not '$esperado'"
    read -r s kb <"$TRABAJO/tiempo"
    tiempos+=("$s")
    ((kb > pico)) && pico=$kb
    rm -rf "$pfx"
  done
  mediana="$(printf '%s\n' "${tiempos[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
  porlinea="$(awk -v s="$mediana" -v n="$n" 'BEGIN {printf "%.1f", s * 1e6 / n}')"
  printf '%-10s %10s %10.1f %12s\n' "$n" "$mediana" "$(awk -v k="$pico" 'BEGIN {print k / 1024}')" "$porlinea"
  [[ -z "$primero" ]] && primero="$porlinea"
  ultimo="$porlinea"
done
awk -v a="$primero" -v b="$ultimo" 'BEGIN {printf "time per line, last count against the first: x %.2f\n", b / a}'
