# -*- coding: utf-8 -*-
# Apache-2.0
"""With src, the package goes from the controller to a temporary folder on the host first."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os

from ansible.errors import AnsibleActionFail
from ansible.plugins.action import ActionBase


class ActionModule(ActionBase):
    TRANSFERS_FILES = True

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        args = self._task.args.copy()
        src = args.pop("src", None)
        try:
            if src:
                if args.get("paquete"):
                    raise AnsibleActionFail("src y paquete no se usan juntos")
                try:
                    origen = self._find_needle("files", src)
                except Exception as e:
                    raise AnsibleActionFail("no se encuentra el paquete %s en el controlador: %s" % (src, e))
                carpeta = self._make_tmp_path()
                destino = self._connection._shell.join_path(carpeta, os.path.basename(origen))
                self._transfer_file(origen, destino)
                self._fixup_perms2((carpeta, destino))
                args["paquete"] = destino
            result.update(self._execute_module(module_name="trelvo.instalador.paquete", module_args=args,
                                               task_vars=task_vars))
        except AnsibleActionFail as e:
            result.update(e.result)
        finally:
            self._remove_tmp_path(self._connection._shell.tmpdir)
        return result
