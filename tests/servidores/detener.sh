#!/usr/bin/env bash
# Stops the servers that iniciar.sh started and removes their data folder.
#
#   tests/servidores/detener.sh [CARPETA]
set -uo pipefail

CARPETA="${1:-${TRELVO_SERVIDORES:-/tmp/trelvo-servidores}}"
[ -d "$CARPETA" ] || exit 0

# Waits until the process is gone; kills it after about 10 seconds.
esperar_fin() {
  local pid="$1"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  sleep 0.2
}

MDB_PID="$CARPETA/mariadb/run/p.pid"
if [ -f "$MDB_PID" ]; then
  pid="$(cat "$MDB_PID")"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    esperar_fin "$pid"
  fi
fi

PG_PID="$CARPETA/postgresql/datos/postmaster.pid"
if [ -f "$PG_PID" ]; then
  pid="$(head -1 "$PG_PID")"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    # Fast shutdown: SIGINT to the postmaster.
    kill -INT "$pid"
    esperar_fin "$pid"
  fi
fi

rm -rf "$CARPETA"
exit 0
