#!/usr/bin/env bash
# The Debian package on this machine: built with cpack, installed with
# apt-get, used through /usr/bin/trelvo-cli with a prefix of its own, and
# removed again, with whatever the installation pulled in, so the machine is
# left as it was found. Needs root and apt-get; otherwise it is skipped
# (exit 77), as it is when a trelvo package is already installed.
#
#   tests/paquete/probar_paquete.sh BUILD_DIR
set -euo pipefail
OMITIDA=77
omitir() {
  echo "probar_paquete.sh: skipped: $*"
  exit "$OMITIDA"
}
falla() {
  echo "probar_paquete.sh: FAILED: $*" >&2
  exit 1
}

[ $# -eq 1 ] || falla "usage: probar_paquete.sh BUILD_DIR"
BUILD="$(cd "$1" && pwd)"
[ "$(id -u)" -eq 0 ] || omitir "installing a package needs root"
for herramienta in apt-get dpkg-query dpkg-deb cpack python3; do
  command -v "$herramienta" >/dev/null || omitir "$herramienta is not available"
done
if dpkg-query -W -f='${Status}' trelvo 2>/dev/null | grep -q ' installed$'; then
  omitir "a trelvo package is already installed here; it is left alone"
fi

TMP="$(mktemp -d /tmp/trelvo-prueba-paquete.XXXXXX)"
chmod 755 "$TMP" # apt reads the package as its own user
APT=(env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=600)
NUEVOS=()
INSTALADO=0
quitar() {
  [ "$INSTALADO" -eq 1 ] || return 0
  INSTALADO=0
  "${APT[@]}" remove trelvo "${NUEVOS[@]}" >"$TMP/quitar.log" 2>&1
}
limpiar() {
  local codigo=$?
  quitar || { echo "probar_paquete.sh: apt-get remove failed (see $TMP/quitar.log)" >&2; codigo=1; }
  if [ "$codigo" -eq 0 ]; then rm -rf "$TMP"; else echo "probar_paquete.sh: logs kept in $TMP" >&2; fi
  exit "$codigo"
}
trap limpiar EXIT

# --- Build the package, as the README says (cpack first builds what is stale).
(cd "$BUILD" && cpack -G DEB -B "$TMP/deb") >"$TMP/cpack.log" 2>&1 ||
  falla "cpack failed: $(tail -5 "$TMP/cpack.log")"
DEB="$(ls "$TMP"/deb/trelvo_*.deb)"
echo "package: $(basename "$DEB")"

contenido="$(dpkg-deb -c "$DEB")"
for ruta in ./usr/bin/trelvo ./usr/bin/trelvo-cli ./usr/share/applications/trelvo.desktop \
  ./usr/share/mime/packages/trelvo.xml ./usr/share/icons/hicolor/scalable/apps/trelvo.svg \
  ./usr/share/man/man1/trelvo.1.gz ./usr/share/man/man1/trelvo-cli.1.gz \
  ./usr/share/doc/trelvo/copyright ./usr/share/doc/trelvo/changelog.gz; do
  grep -q " $ruta\$" <<<"$contenido" || falla "$ruta is not in the package"
done
depende="$(dpkg-deb -f "$DEB" Depends)"
for paquete in libsqliteodbc libzip4 libodbc2 libcurl4 libqt6widgets6; do
  grep -q "\b$paquete\b" <<<"$depende" || falla "Depends lacks $paquete: $depende"
done

# --- Install, noting what it pulls in besides the package itself.
"${APT[@]}" install -s --no-install-recommends "$DEB" >"$TMP/simular.log" 2>&1 || falla "apt-get cannot install it: $(tail -5 "$TMP/simular.log")"
while read -r _ nombre _; do
  [ "$nombre" = trelvo ] || NUEVOS+=("$nombre")
done < <(grep '^Inst ' "$TMP/simular.log")
INSTALADO=1
"${APT[@]}" install --no-install-recommends "$DEB" >"$TMP/instalar.log" 2>&1 || falla "apt-get install failed: $(tail -5 "$TMP/instalar.log")"
echo "installed (pulled in: ${NUEVOS[*]:-nothing})"

[ -x /usr/bin/trelvo ] && [ -x /usr/bin/trelvo-cli ] || falla "the programs are not in /usr/bin"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate /usr/share/applications/trelvo.desktop || falla "the desktop entry is not valid"
fi
if command -v update-mime-database >/dev/null; then
  grep -q '^application/x-trelvo-upd:\*\.upd$' /usr/share/mime/globs ||
    falla "*.upd is not in the MIME database"
fi
zcat /usr/share/man/man1/trelvo-cli.1.gz | grep -q TRELVO_PREFIX || falla "the manual page does not name TRELVO_PREFIX"
zcat /usr/share/man/man1/trelvo-cli.1.gz | grep -q TRELVO_HILOS || falla "the manual page does not name TRELVO_HILOS"

# --- Help and version, with no display and no prefix made.
for programa in /usr/bin/trelvo-cli /usr/bin/trelvo; do
  env -i PATH=/usr/bin:/bin HOME="$TMP/home" TRELVO_PREFIX="$TMP/sin-prefijo" "$programa" --help \
    >"$TMP/ayuda.txt" 2>&1 </dev/null || falla "$programa --help did not exit 0: $(cat "$TMP/ayuda.txt")"
  grep -q '^Uso: ' "$TMP/ayuda.txt" || falla "$programa --help printed no usage"
  version="$(env -i PATH=/usr/bin:/bin "$programa" --version </dev/null)" || falla "$programa --version failed"
  [ "$version" = "$(basename "$programa") $(dpkg-deb -f "$DEB" Version)" ] || falla "version: $version"
done
[ ! -e "$TMP/sin-prefijo" ] || falla "--help made a prefix"

# --- Use: a package installed by /usr/bin/trelvo-cli into a prefix of its own.
python3 - "$TMP/prueba.upd" <<'PY'
import sys
import zipfile

guion = "\r\n".join([
    r"[CREARREG] HKCU [Software\Prueba Paquete] Instalado 1",
    r"[GUARDARARCH] C:\windows\prueba.ini [desde el paquete] Sec T",
])
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Update.ini", guion)
    z.writestr("datos/leeme.txt", "hola desde el paquete\r\n")
PY
mkdir -p "$TMP/home"
codigo=0
env -i PATH=/usr/bin:/bin HOME="$TMP/home" TRELVO_PREFIX="$TMP/prefijo" XDG_STATE_HOME="$TMP/estado" \
  XDG_DATA_HOME="$TMP/datos" /usr/bin/trelvo-cli "ORI=$TMP/prueba.upd,DST=C:\\Destino,GL=0" \
  </dev/null >"$TMP/salida.txt" 2>"$TMP/errores.txt" || codigo=$?
[ "$codigo" -eq 0 ] || falla "trelvo-cli exited $codigo: $(cat "$TMP/salida.txt" "$TMP/errores.txt")"
grep -q '^\*\*\*  Actualización Terminada Satisfactoriamente \*\*\*$' "$TMP/salida.txt" ||
  falla "no success line: $(cat "$TMP/salida.txt")"
grep -q 'Error->' "$TMP/salida.txt" && falla "a step failed: $(cat "$TMP/salida.txt")"
[ "$(cat "$TMP/prefijo/drive_c/Destino/datos/leeme.txt")" = $'hola desde el paquete\r' ] ||
  falla "the package's file did not reach C:\\Destino"
grep -q 'desde el paquete' "$TMP/prefijo/drive_c/windows/prueba.ini" || falla "the section file was not written"
[ -f "$TMP/prefijo/registry.db" ] || falla "no registry in the prefix"
/usr/bin/trelvo-cli '?' >/dev/null 2>&1 </dev/null || falla "trelvo-cli '?' did not exit 0"
echo "used: $(grep -c '' "$TMP/salida.txt") status lines, success"

# --- Root's run log goes to /var/log/trelvo, never beside /usr/bin/trelvo-cli.
# A mount namespace of its own puts a folder of this test in /var/log's place.
if unshare -m true 2>/dev/null; then
  mkdir -p "$TMP/varlog"
  ls -A /usr/bin >"$TMP/bin-antes.txt"
  unshare -m --propagation private bash -c 'mount --bind "$1" /var/log && shift && exec "$@"' _ "$TMP/varlog" \
    env -i PATH=/usr/bin:/bin HOME="$TMP/home" TRELVO_PREFIX="$TMP/prefijo" /usr/bin/trelvo-cli \
    "ORI=$TMP/prueba.upd,DST=C:\\Destino,GL=1" </dev/null >"$TMP/salida-log.txt" 2>&1 ||
    falla "the run with a log failed: $(cat "$TMP/salida-log.txt")"
  ls -A /usr/bin | diff -q - "$TMP/bin-antes.txt" >/dev/null || falla "the run left something in /usr/bin"
  ls "$TMP"/varlog/trelvo/Update_*.log >/dev/null 2>&1 || falla "no run log in /var/log/trelvo"
  # The package's postrm takes /var/log/trelvo on purge only.
  dpkg-deb -e "$DEB" "$TMP/control"
  for accion in remove purge; do
    unshare -m --propagation private bash -c 'mount --bind "$1" /var/log && "$2" "$3"' _ "$TMP/varlog" \
      "$TMP/control/postrm" "$accion" || falla "postrm $accion failed"
    case "$accion" in
      remove) [ -d "$TMP/varlog/trelvo" ] || falla "postrm remove took the logs" ;;
      purge) [ ! -e "$TMP/varlog/trelvo" ] || falla "postrm purge left /var/log/trelvo" ;;
    esac
  done
  echo "root's log in /var/log/trelvo, removed by a purge"
else
  echo "no mount namespace here: root's log place not checked"
fi

# --- The window program with the package's desktop entry and MIME type in
# place writes no per-user copies.
if env -i PATH=/usr/bin:/bin HOME="$TMP/home" TRELVO_PREFIX="$TMP/prefijo" XDG_DATA_HOME="$TMP/datos" \
  QT_QPA_PLATFORM=offscreen /usr/bin/trelvo 'ACC=,GL=0,CT=1' </dev/null >"$TMP/ventana.txt" 2>&1; then
  [ ! -e "$TMP/datos/applications/trelvo.desktop" ] || falla "a per-user desktop entry shadows the package's"
  [ ! -e "$TMP/datos/mime/packages/trelvo.xml" ] || falla "a per-user MIME package shadows the package's"
  echo "no per-user desktop copies"
else
  falla "/usr/bin/trelvo did not run offscreen: $(cat "$TMP/ventana.txt")"
fi

# --- Remove, and check that nothing of it stayed.
quitar || falla "apt-get remove failed: $(tail -5 "$TMP/quitar.log")"
if dpkg-query -W -f='${Status}' trelvo 2>/dev/null | grep -q ' installed$'; then
  falla "trelvo is still installed"
fi
[ ! -e /usr/bin/trelvo-cli ] && [ ! -e /usr/bin/trelvo ] || falla "the programs stayed in /usr/bin"
if [ -f /usr/share/mime/globs ] && grep -q 'x-trelvo-upd' /usr/share/mime/globs; then
  falla "the MIME type stayed in the MIME database"
fi
echo "removed"
