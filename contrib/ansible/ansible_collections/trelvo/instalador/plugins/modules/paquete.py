# -*- coding: utf-8 -*-
# Apache-2.0
"""Installs an update package (.upd) on a host through trelvo-cli."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: paquete
short_description: Install an update package (.upd) with trelvo-cli, or undo it
version_added: "0.1.0"
description:
  - Installs an update package on the host by running C(trelvo-cli) with the package, the
    destination folder and the other parameters, and returns the run's report (C(--informe)).
  - Idempotent by the package's SHA-256. The same package already installed successfully into the
    same destination by the newest run there, not undone, reports C(ok) and runs nothing. The
    module keeps each run's report in I(informes) and reads the recorded runs with
    C(trelvo-cli --corridas).
  - Check mode runs C(trelvo-cli --plan) and changes nothing; diff mode shows the plan's old and new
    values.
  - A run that ends with errors fails the task with the error entries in its message; the report
    is returned all the same. With I(todo_o_nada) such a run undoes itself first.
  - With I(state=undone), undoes the package's run (C(trelvo-cli --deshacer NP=1)) when it is the
    newest run of the prefix not undone yet.
options:
  paquete:
    description:
      - Path of the package on the host.
      - With I(src) the package is copied from the controller and this is not used.
    type: path
  src:
    description:
      - Path of the package on the controller; it is copied to a temporary folder on the host.
    type: path
  destino:
    description:
      - The destination folder (the C(DST) parameter), a host path or a Windows path of the prefix
        (C(C:\Programa)).
    type: str
    required: true
  parametros:
    description:
      - The other parameters of the run, as a mapping of name to value (C(GL), C(SE), C(ACC)...).
        C(ORI), C(DST), C(ACT) and C(NP) are set by the module.
      - A value may not hold a comma, which separates the parameters.
    type: dict
    default: {}
  prefijo:
    description:
      - The prefix folder (C(TRELVO_PREFIX)). Default, that of the remote user.
    type: path
  state:
    description:
      - C(installed) installs the package; C(undone) undoes its run.
    type: str
    choices: [installed, undone]
    default: installed
  todo_o_nada:
    description:
      - A run that ends with error entries undoes itself before it exits (C(--todo-o-nada)).
    type: bool
    default: false
  informes:
    description:
      - Folder where the reports of the runs are kept, one per run (C(<id>.json)); it tells which
        destination a recorded run installed into.
      - Default C(<prefijo>/estado/informes).
    type: path
  trelvo_cli:
    description:
      - The program to run.
    type: path
    default: trelvo-cli
  entorno:
    description:
      - More environment variables for the run (C(TRELVO_CLAVES), C(TRELVO_CORRIDAS_GUARDADAS)...).
    type: dict
    default: {}
notes:
  - Supports check mode (the plan) and diff mode.
  - The journal keeps the last C(TRELVO_CORRIDAS_GUARDADAS) runs (default 3); a package installed
    longer ago than that is installed again.
author:
  - Trelvo
"""

EXAMPLES = r"""
- name: Install the update from the controller
  trelvo.instalador.paquete:
    src: files/Qev-2.4.upd
    destino: C:\Qev
    parametros:
      GL: 0

- name: Install a package already on the host, all or nothing
  trelvo.instalador.paquete:
    paquete: /srv/paquetes/Qev-2.4.upd
    destino: /opt/qev
    prefijo: /var/lib/qev/prefijo
    todo_o_nada: true

- name: Undo it
  trelvo.instalador.paquete:
    paquete: /srv/paquetes/Qev-2.4.upd
    destino: /opt/qev
    state: undone
"""

RETURN = r"""
informe:
  description: The run's report (schema 1, see trelvo-cli(1)); in check mode, the plan's.
  returned: when trelvo-cli ran
  type: dict
sha256:
  description: The package's SHA-256.
  returned: always
  type: str
corrida:
  description: The id of the run in the prefix's journal, when it changed something or was found.
  returned: when known
  type: str
rc:
  description: The exit status of trelvo-cli.
  returned: when trelvo-cli ran
  type: int
stdout_lines:
  description: The status lines.
  returned: when trelvo-cli ran
  type: list
  elements: str
"""

import hashlib
import json
import os
import subprocess
import tempfile

from ansible.module_utils.basic import AnsibleModule

ESQUEMA = 1


def sha256(ruta):
    h = hashlib.sha256()
    with open(ruta, "rb") as f:
        for bloque in iter(lambda: f.read(1 << 20), b""):
            h.update(bloque)
    return h.hexdigest()


def ejecutar(module, p, args):
    """trelvo-cli with no standard input (a prompt or a question is answered as cancelled); rc, out, err."""
    env = dict(os.environ)
    env.update(entorno(p))
    try:
        r = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                           check=False)
    except OSError as e:
        module.fail_json(msg="no se pudo ejecutar %s: %s" % (args[0], e))
    return (r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace"))


def entorno(p):
    env = {k: str(v) for k, v in (p["entorno"] or {}).items()}
    if p["prefijo"]:
        env["TRELVO_PREFIX"] = p["prefijo"]
    return env


def carpeta_de_informes(p):
    if p["informes"]:
        return p["informes"]
    prefijo = p["prefijo"] or os.path.join(
        os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share"), "trelvo")
    return os.path.join(prefijo, "estado", "informes")


def corridas(module, p):
    """The recorded runs, newest first: dicts id, paquete, sha256, resultado, deshecha."""
    rc, out, err = ejecutar(module, p, [p["trelvo_cli"], "--corridas"])
    if rc != 0:
        module.fail_json(msg="trelvo-cli --corridas falló (%d): %s" % (rc, err.strip()))
    r = []
    for linea in out.splitlines():
        c = linea.split("\t")
        if len(c) >= 6:
            r.append({"id": c[0], "fecha": c[1], "paquete": c[2], "sha256": c[3], "resultado": c[4],
                      "deshecha": c[5] == "deshecha"})
    r.reverse()
    return r


def destino_de(informe):
    for q in informe.get("parametros", []):
        if q.get("nombre", "").upper() == "DST":
            return q.get("valor")
    return None


def leer_informe(ruta):
    try:
        with open(ruta, "r", encoding="utf-8") as f:
            informe = json.load(f)
    except (OSError, ValueError):
        return None
    return informe if informe.get("esquema") == ESQUEMA else None


def misma_carpeta(a, b):
    if a is None or b is None:
        return False
    return a.rstrip("\\/").lower() == b.rstrip("\\/").lower()


def corrida_vigente(module, p, informes):
    """The newest run not undone whose report names this destination (its run and report), or None."""
    for c in corridas(module, p):
        if c["deshecha"]:
            continue
        informe = leer_informe(os.path.join(informes, c["id"] + ".json"))
        if informe is not None and misma_carpeta(destino_de(informe), p["destino"]):
            return c, informe
    return None


def linea_de_parametros(module, p, ruta):
    piezas = ["ORI=" + ruta, "DST=" + p["destino"], "ACT=1", "NP=1"]
    for nombre, valor in (p["parametros"] or {}).items():
        nombre = str(nombre)
        if nombre.upper() in ("ORI", "DST", "ACT", "NP"):
            module.fail_json(msg="el parámetro %s lo fija el módulo" % nombre)
        valor = "" if valor is None else str(valor)
        if "," in valor or "," in nombre or "=" in nombre:
            module.fail_json(msg="el parámetro %s no puede tener comas" % nombre)
        piezas.append("%s=%s" % (nombre, valor))
    for v in piezas:
        if "," in v:
            module.fail_json(msg="una ruta con coma no se puede pasar como parámetro: %s" % v)
    return ",".join(piezas)


def correr(module, p, opciones, linea):
    """trelvo-cli with a report; (rc, stdout, stderr, report or None)."""
    carpeta = tempfile.mkdtemp(prefix="trelvo-informe-")
    try:
        archivo = os.path.join(carpeta, "informe.json")
        args = [p["trelvo_cli"], "--informe", archivo] + opciones + ["--", linea]
        rc, out, err = ejecutar(module, p, args)
        informe = leer_informe(archivo)
        return rc, out, err, informe
    finally:
        for nombre in os.listdir(carpeta):
            os.unlink(os.path.join(carpeta, nombre))
        os.rmdir(carpeta)


def guardar_informe(module, informes, informe):
    corrida = informe.get("corrida") or {}
    if not corrida.get("id"):
        return
    os.makedirs(informes, mode=0o700, exist_ok=True)
    destino = os.path.join(informes, corrida["id"] + ".json")
    tmp = destino + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(informe, f, ensure_ascii=False, indent=2)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, destino)


def texto_de_errores(informe, err):
    if informe and informe.get("errores"):
        return "; ".join((e.get("paso", "") + " " + e.get("descripcion", "")).strip() for e in informe["errores"])
    if informe and informe.get("motivo"):
        return informe["motivo"]
    return err.strip()


def diff_del_plan(informe):
    antes, despues = [], []
    for c in (informe or {}).get("plan") or []:
        objeto = "%s %s" % (c.get("tipo", ""), c.get("objeto", ""))
        antes.append("%s: %s\n" % (objeto, c.get("antes", "")))
        despues.append("%s: %s\n" % (objeto, c.get("despues", "")))
    return {"before": "".join(antes), "after": "".join(despues),
            "before_header": "antes", "after_header": "después del plan"}


def main():
    module = AnsibleModule(
        argument_spec=dict(
            paquete=dict(type="path"),
            src=dict(type="path"),
            destino=dict(type="str", required=True),
            parametros=dict(type="dict", default={}),
            prefijo=dict(type="path"),
            state=dict(type="str", choices=["installed", "undone"], default="installed"),
            todo_o_nada=dict(type="bool", default=False),
            informes=dict(type="path"),
            trelvo_cli=dict(type="path", default="trelvo-cli"),
            entorno=dict(type="dict", default={}),
        ),
        required_one_of=[("paquete", "src")],
        supports_check_mode=True,
    )
    p = module.params
    ruta = p["paquete"]
    if not ruta or not os.path.isfile(ruta):
        module.fail_json(msg="no se encuentra el paquete %s" % ruta)
    suma = sha256(ruta)
    informes = carpeta_de_informes(p)
    vigente = corrida_vigente(module, p, informes)
    instalado = (vigente is not None and vigente[0]["sha256"] == suma and vigente[0]["resultado"] == "correcta")

    if p["state"] == "undone":
        if not instalado:
            module.exit_json(changed=False, sha256=suma, msg="el paquete no está instalado en %s" % p["destino"])
        c = vigente[0]
        pendientes = [x for x in corridas(module, p) if not x["deshecha"]]
        if not pendientes or pendientes[0]["id"] != c["id"]:
            module.fail_json(msg="la corrida %s no es la última del prefijo: se deshace primero %s" %
                             (c["id"], pendientes[0]["id"] if pendientes else "-"), sha256=suma, corrida=c["id"])
        if module.check_mode:
            module.exit_json(changed=True, sha256=suma, corrida=c["id"])
        rc, out, err = ejecutar(module, p, [p["trelvo_cli"], "--deshacer", "--", "NP=1"])
        resultado = dict(changed=rc in (0, 1), rc=rc, sha256=suma, corrida=c["id"], stdout_lines=out.splitlines())
        if rc != 0:
            module.fail_json(msg="trelvo-cli --deshacer terminó con %d: %s" % (rc, (out + err).strip()), **resultado)
        module.exit_json(**resultado)

    if instalado:
        module.exit_json(changed=False, sha256=suma, corrida=vigente[0]["id"], informe=vigente[1])

    linea = linea_de_parametros(module, p, ruta)
    if module.check_mode:
        rc, out, err, informe = correr(module, p, ["--plan"], linea)
        if rc != 0:
            module.fail_json(msg="trelvo-cli --plan terminó con %d: %s" % (rc, texto_de_errores(informe, err)), rc=rc,
                             sha256=suma, informe=informe, stdout_lines=out.splitlines())
        plan = (informe or {}).get("plan") or []
        resultado = dict(changed=bool(plan), rc=rc, sha256=suma, informe=informe, stdout_lines=out.splitlines())
        if module._diff:
            resultado["diff"] = diff_del_plan(informe)
        module.exit_json(**resultado)

    opciones = ["--todo-o-nada"] if p["todo_o_nada"] else []
    rc, out, err, informe = correr(module, p, opciones, linea)
    if informe is not None:
        guardar_informe(module, informes, informe)
    corrida = ((informe or {}).get("corrida") or {}).get("id")
    resultado = dict(rc=rc, sha256=suma, informe=informe, corrida=corrida, stdout_lines=out.splitlines(),
                     changed=bool(informe and informe.get("cambios")) or corrida is not None)
    if rc != 0:
        module.fail_json(msg="trelvo-cli terminó con %d: %s" % (rc, texto_de_errores(informe, err)), **resultado)
    module.exit_json(**resultado)


if __name__ == "__main__":
    main()
