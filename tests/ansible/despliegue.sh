#!/usr/bin/env bash
# The rollout example (contrib/ansible/ejemplos/despliegue.yml) on three
# hosts on this machine (local connection, each with its own prefix), one
# per batch. It installs everywhere; run again it changes nothing. Then, on
# fresh hosts with the second one made to fail (its destination is a file, so
# no folder can be made there): the rollout stops at that host, which is left
# as it was (all-or-nothing), the first keeps the update, the third is never
# touched. With "check" as the second argument, check mode instead: the plan
# on every host, reported as a change, and no prefix changed.
# Usage: despliegue.sh BUILD_DIR [check]
set -euo pipefail
fuente="$(cd "$(dirname "$0")/../.." && pwd)"
cli="$(cd "$1" && pwd)/src/cli/trelvo-cli"
t="$(mktemp -d)"
trap '[ -n "${CONSERVAR:-}" ] || rm -rf "$t"' EXIT
export ANSIBLE_COLLECTIONS_PATH="$fuente/contrib/ansible"
export ANSIBLE_LOCAL_TEMP="$t/ansible-local" ANSIBLE_REMOTE_TMP="$t/ansible-remoto"
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_STDOUT_CALLBACK=default

falla() { echo "FALLA: $*" >&2; exit 1; }

mkdir -p "$t/pq"
printf '[CREARREG] hklm [SOFTWARE\\Demo] Version 2.0\r\n' >"$t/pq/Update.ini"
printf 'hola\n' >"$t/pq/a.txt"
(cd "$t/pq" && zip -q ../demo.upd Update.ini a.txt)

inventario() {
  cat >"$t/hosts.ini" <<FIN
[oficina]
uno prefijo=$t/$1/p1
dos prefijo=$t/$1/p2
tres prefijo=$t/$1/p3
[oficina:vars]
ansible_connection=local
ansible_python_interpreter=/usr/bin/python3
FIN
}
desplegar() {
  ansible-playbook -i "$t/hosts.ini" "$fuente/contrib/ansible/ejemplos/despliegue.yml" -e paquete="$t/demo.upd" \
    -e destino='C:\App' -e trelvo_cli="$cli" -e '{"parametros": {"GL": 0}}' "$@" 2>&1 || true
}
resumen() { grep -E '^(uno|dos|tres) +: ' <<<"$1" | sed -E 's/ +/ /g' | cut -d' ' -f1,3,4,6 | sort || true; }
# A prefix's files (outside the scratch working folder) and registry rows.
huella() {
  [ -d "$1/drive_c" ] && (cd "$1/drive_c" && find . -path ./QevTmp -prune -o -print0 | sort -z | xargs -0 -r ls -ld --time-style=+%s.%N | awk '{print $1, $5, $6, $7}')
  [ -d "$1/drive_c" ] && (cd "$1/drive_c" && find . -path ./QevTmp -prune -o -type f -print0 | sort -z | xargs -0 -r sha256sum)
  [ -f "$1/registry.db" ] && sqlite3 "$1/registry.db" .dump | grep -v '^--'
  true
}
preparar() {  # a prefix made by trelvo-cli, with its working folder, as a machine that ran it has
  for p in "$@"; do
    TRELVO_PREFIX="$p" "$cli" --corridas >/dev/null
    mkdir -p "$p/drive_c/QevTmp"
  done
}

if [ "${2:-}" = check ]; then
  inventario c
  preparar "$t/c/p1" "$t/c/p2" "$t/c/p3"
  antes="$(for p in p1 p2 p3; do huella "$t/c/$p"; done)"
  salida="$(desplegar --check --diff)"
  [ "$(resumen "$salida")" = "$(printf 'dos ok=2 changed=1 failed=0\ntres ok=2 changed=1 failed=0\nuno ok=2 changed=1 failed=0')" ] ||
    falla "modo de comprobación: $salida"
  [ "$(for p in p1 p2 p3; do huella "$t/c/$p"; done)" = "$antes" ] || falla "el modo de comprobación cambió un prefijo"
  echo "despliegue (comprobación): bien"
  exit 0
fi

# Everywhere, then again.
inventario a
salida="$(desplegar)"
[ "$(resumen "$salida")" = "$(printf 'dos ok=2 changed=1 failed=0\ntres ok=2 changed=1 failed=0\nuno ok=2 changed=1 failed=0')" ] ||
  falla "despliegue: $salida"
for p in p1 p2 p3; do [ "$(cat "$t/a/$p/drive_c/App/a.txt")" = hola ] || falla "$p sin a.txt"; done
salida="$(desplegar)"
[ "$(resumen "$salida")" = "$(printf 'dos ok=2 changed=0 failed=0\ntres ok=2 changed=0 failed=0\nuno ok=2 changed=0 failed=0')" ] ||
  falla "despliegue repetido: $salida"

# The second host fails: its destination is a file.
inventario b
preparar "$t/b/p1" "$t/b/p2"
printf 'no soy una carpeta\n' >"$t/b/p2/drive_c/App"
uno="$(huella "$t/b/p1")"
dos="$(huella "$t/b/p2")"
salida="$(desplegar)"
[ "$(resumen "$salida")" = "$(printf 'dos ok=0 changed=0 failed=1\nuno ok=2 changed=1 failed=0')" ] ||
  falla "despliegue con un fallo: $salida"
grep -q 'Corrida .* deshecha' <<<"$salida" || falla "el host que falla no se deshizo: $salida"
[ "$(cat "$t/b/p1/drive_c/App/a.txt")" = hola ] || falla "el primer host perdió la actualización"
[ "$(huella "$t/b/p1")" != "$uno" ] || falla "el primer host no cambió"
[ "$(huella "$t/b/p2")" = "$dos" ] || {
  diff <(echo "$dos") <(huella "$t/b/p2") >&2 || true
  falla "el host que falla no quedó como antes"
}
[ ! -e "$t/b/p3" ] || falla "el tercer host fue tocado"
echo "despliegue: bien"
