#!/usr/bin/env bash
# The Ansible collection (contrib/ansible) against three hosts on this
# machine (local connection, each with its own prefix): its documentation
# renders; a package is installed everywhere ("changed"), installed again
# it is "ok", undone it is "changed" and the hosts are as before; a package
# whose run has errors fails the task with the error entry in its message.
# Usage: coleccion.sh BUILD_DIR
set -euo pipefail
fuente="$(cd "$(dirname "$0")/../.." && pwd)"
cli="$(cd "$1" && pwd)/src/cli/trelvo-cli"
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
export ANSIBLE_COLLECTIONS_PATH="$fuente/contrib/ansible"
export ANSIBLE_LOCAL_TEMP="$t/ansible-local" ANSIBLE_REMOTE_TMP="$t/ansible-remoto"
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_STDOUT_CALLBACK=default

falla() { echo "FALLA: $*" >&2; exit 1; }

doc="$(ansible-doc trelvo.instalador.paquete)"
for palabra in "TRELVO.INSTALADOR.PAQUETE" "destino" "parametros" "prefijo" "state" "todo_o_nada" "EXAMPLES" \
  "RETURN VALUES"; do
  grep -q -- "$palabra" <<<"$doc" || falla "ansible-doc no muestra $palabra"
done

# Packages: one that installs a file and a registry value, one whose run has errors.
mkdir -p "$t/bueno" "$t/malo"
printf '[CREARREG] hklm [SOFTWARE\\Demo] Version 2.0\r\n' >"$t/bueno/Update.ini"
printf 'hola\n' >"$t/bueno/a.txt"
printf '[BORRARARCH] C:\\no\\existe.txt\r\n' >"$t/malo/Update.ini"
(cd "$t/bueno" && zip -q ../bueno.upd Update.ini a.txt)
(cd "$t/malo" && zip -q ../malo.upd Update.ini)

cat >"$t/hosts.ini" <<FIN
[oficina]
uno prefijo=$t/p1
dos prefijo=$t/p2
tres prefijo=$t/p3
[oficina:vars]
ansible_connection=local
ansible_python_interpreter=/usr/bin/python3
FIN
cat >"$t/instalar.yml" <<FIN
- hosts: oficina
  gather_facts: false
  tasks:
    - trelvo.instalador.paquete:
        src: "{{ paquete }}"
        destino: C:\\App
        prefijo: "{{ prefijo }}"
        parametros: {GL: 0}
        trelvo_cli: $cli
        state: "{{ estado | default('installed') }}"
FIN

jugar() { ansible-playbook -i "$t/hosts.ini" "$t/instalar.yml" "$@" 2>&1 || true; }
resumen() { grep -E '^(uno|dos|tres) +: ' <<<"$1" | sed -E 's/ +/ /g' | cut -d' ' -f1,3,4,6 | sort; }
esperado() { printf 'dos %s\ntres %s\nuno %s\n' "$1" "$1" "$1"; }

# Each host's prefix before the run (files and registry rows).
huella() {
  for p in "$t/p1" "$t/p2" "$t/p3"; do
    [ -d "$p/drive_c" ] && (cd "$p/drive_c" && find . -path ./QevTmp -prune -o -type f -print0 | sort -z | xargs -0 -r sha256sum)
    [ -f "$p/registry.db" ] && sqlite3 "$p/registry.db" .dump | grep -v '^--' || true
  done
}
for p in "$t/p1" "$t/p2" "$t/p3"; do TRELVO_PREFIX="$p" "$cli" --corridas >/dev/null; done
antes="$(huella)"

salida="$(jugar -e paquete="$t/bueno.upd")"
[ "$(resumen "$salida")" = "$(esperado "ok=1 changed=1 failed=0")" ] || falla "instalar: $salida"
for p in p1 p2 p3; do [ -f "$t/$p/drive_c/App/a.txt" ] || falla "$p sin a.txt"; done

salida="$(jugar -e paquete="$t/bueno.upd")"
[ "$(resumen "$salida")" = "$(esperado "ok=1 changed=0 failed=0")" ] || falla "instalar otra vez: $salida"

salida="$(jugar -e paquete="$t/bueno.upd" -e estado=undone)"
[ "$(resumen "$salida")" = "$(esperado "ok=1 changed=1 failed=0")" ] || falla "deshacer: $salida"
[ "$(huella)" = "$antes" ] || falla "deshecho, los prefijos no quedan como antes"

salida="$(jugar -e paquete="$t/bueno.upd" -e estado=undone)"
[ "$(resumen "$salida")" = "$(esperado "ok=1 changed=0 failed=0")" ] || falla "deshacer otra vez: $salida"

salida="$(jugar -e paquete="$t/malo.upd")"
[ "$(resumen "$salida")" = "$(esperado "ok=0 changed=0 failed=1")" ] || falla "paquete con errores: $salida"
grep -q 'Borrando Archivo: C:\\\\no\\\\existe.txt Ruta de acceso no encontrada' <<<"$salida" ||
  falla "el mensaje no trae la entrada de error: $salida"
echo "coleccion: bien"
