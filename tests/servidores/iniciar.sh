#!/usr/bin/env bash
# Starts the database servers of the integration tests on 127.0.0.1: a
# MariaDB server (the MySQL kind) and a PostgreSQL server, each with its own
# data folder under CARPETA (default /tmp/trelvo-servidores), a test database,
# a user and a password. detener.sh stops them. Ready in a few seconds.
#
#   tests/servidores/iniciar.sh [CARPETA]
#
# The ports and credentials are fixed (the tests know them); they can be
# moved with the variables below, which the tests read too.
set -euo pipefail

CARPETA="${1:-${TRELVO_SERVIDORES:-/tmp/trelvo-servidores}}"
MARIADB_PUERTO="${TRELVO_PRUEBA_MARIADB_PUERTO:-47306}"
PG_PUERTO="${TRELVO_PRUEBA_PG_PUERTO:-47432}"
BASE="trelvo_prueba"
USUARIO="trelvo"
# Punctuation on purpose: connection strings must carry it intact.
CLAVE_MARIADB="S3creto;Mdb=9"
CLAVE_PG="S3creto;Pg=7"
CLAVE_PG_ADMIN="admin-$RANDOM$RANDOM"

AQUI="$(cd "$(dirname "$0")" && pwd)"

# A fresh start every time: stop what an earlier run left behind.
"$AQUI/detener.sh" "$CARPETA" >/dev/null 2>&1 || true
rm -rf "$CARPETA"
mkdir -p "$CARPETA"
CARPETA="$(cd "$CARPETA" && pwd)"
chmod 755 "$CARPETA"

# As root the servers run under their own accounts; otherwise as the caller.
if [ "$(id -u)" -eq 0 ]; then
  COMO_MYSQL=(runuser -u mysql --)
  COMO_PG=(runuser -u postgres --)
  USUARIO_MYSQL=(--user=mysql)
else
  COMO_MYSQL=()
  COMO_PG=()
  USUARIO_MYSQL=()
fi

falla() {
  echo "iniciar.sh: $*" >&2
  exit 1
}

# --- MariaDB -------------------------------------------------------------
MDB="$CARPETA/mariadb"
mkdir -p "$MDB/datos" "$MDB/run"
[ "$(id -u)" -eq 0 ] && chown -R mysql:mysql "$MDB"
mariadb-install-db --no-defaults --datadir="$MDB/datos" "${USUARIO_MYSQL[@]}" \
  --auth-root-authentication-method=socket --skip-test-db >"$MDB/run/install.log" 2>&1 ||
  falla "mariadb-install-db failed (see $MDB/run/install.log)"
setsid mariadbd --no-defaults --datadir="$MDB/datos" "${USUARIO_MYSQL[@]}" \
  --bind-address=127.0.0.1 --port="$MARIADB_PUERTO" --socket="$MDB/run/s.sock" \
  --pid-file="$MDB/run/p.pid" --log-error="$MDB/run/e.log" --skip-name-resolve \
  </dev/null >/dev/null 2>&1 &
for _ in $(seq 1 100); do
  mariadb-admin --no-defaults --socket="$MDB/run/s.sock" -uroot ping >/dev/null 2>&1 && break
  sleep 0.1
done
mariadb-admin --no-defaults --socket="$MDB/run/s.sock" -uroot ping >/dev/null 2>&1 ||
  falla "MariaDB did not start (see $MDB/run/e.log)"
mariadb --no-defaults --socket="$MDB/run/s.sock" -uroot <<SQL
CREATE DATABASE $BASE CHARACTER SET utf8mb4;
CREATE USER '$USUARIO'@'%' IDENTIFIED BY '$CLAVE_MARIADB';
GRANT ALL ON $BASE.* TO '$USUARIO'@'%';
FLUSH PRIVILEGES;
SQL

# --- PostgreSQL ----------------------------------------------------------
PG="$CARPETA/postgresql"
PGBIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
[ -x "$PGBIN/initdb" ] || falla "PostgreSQL is not installed"
mkdir -p "$PG/datos" "$PG/run"
printf '%s\n' "$CLAVE_PG_ADMIN" >"$PG/run/clave"
[ "$(id -u)" -eq 0 ] && chown -R postgres:postgres "$PG"
chmod 700 "$PG/datos"
"${COMO_PG[@]}" "$PGBIN/initdb" -D "$PG/datos" -U postgres --auth=scram-sha-256 \
  --pwfile="$PG/run/clave" -E UTF8 --locale=C.UTF-8 >"$PG/run/initdb.log" 2>&1 ||
  falla "initdb failed (see $PG/run/initdb.log)"
"${COMO_PG[@]}" "$PGBIN/pg_ctl" -D "$PG/datos" -w -t 30 -l "$PG/run/servidor.log" \
  -o "-p $PG_PUERTO -c listen_addresses=127.0.0.1 -k $PG/run" start >/dev/null ||
  falla "PostgreSQL did not start (see $PG/run/servidor.log)"
PGPASSWORD="$CLAVE_PG_ADMIN" psql -q -v ON_ERROR_STOP=1 -h "$PG/run" -p "$PG_PUERTO" \
  -U postgres -d postgres >/dev/null <<SQL
CREATE ROLE $USUARIO LOGIN PASSWORD '$CLAVE_PG';
CREATE DATABASE $BASE OWNER $USUARIO;
SQL

echo "MariaDB 127.0.0.1:$MARIADB_PUERTO, PostgreSQL 127.0.0.1:$PG_PUERTO, data in $CARPETA"
