#!/usr/bin/env python3
"""A small HTTP server for the web reader's tests, on 127.0.0.1.

Prints its port on the first line of standard output, then records every
request in the file given as its first argument (a certificate and its key
as further arguments make it an https server), as lines:
  metodo GET / ruta /x?y / cabecera Name: value (each) / cuerpo <hex> / fin
What it answers depends on the path (see RESPUESTAS and the special paths;
/grande?bytes=N[&sin_largo] answers N bytes, with or without their length).
"""
import http.server
import sys
import threading
import time

REGISTRO = sys.argv[1]
candado = threading.Lock()

RESPUESTAS = {
    "/vacio": (200, "text/plain", b""),
    "/lineas": (200, "text/plain", b"uno\r\ndos\r\ntres\nfin\r"),
    "/latin1": (200, "text/plain; charset=iso-8859-1", "ñandú".encode("latin-1")),
    "/utf8": (200, "text/plain", "ñandú".encode("utf-8")),
    "/error": (500, "text/html", b"pagina de error"),
}
REDIRECCIONES = {
    "/redir": "/hola",
    "/bucle": "/bucle",
    "/archivo": "file:///etc/passwd",
}


class Manejador(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def anotar(self, cuerpo):
        lineas = ["metodo " + self.command, "ruta " + self.path]
        lineas += ["cabecera %s: %s" % (k, v) for k, v in self.headers.items()]
        lineas += ["cuerpo " + cuerpo.hex(), "fin"]
        with candado, open(REGISTRO, "a", encoding="utf-8") as f:
            f.write("\n".join(lineas) + "\n")

    def atender(self):
        largo = int(self.headers.get("Content-Length") or 0)
        cuerpo = self.rfile.read(largo) if largo else b""
        self.anotar(cuerpo)
        ruta = self.path
        if ruta.startswith("http://"):  # a proxy's request line
            ruta = "/" + ruta.split("/", 3)[3]
        camino = ruta.split("?", 1)[0]
        if camino == "/silencio":
            time.sleep(3600)
            return
        if camino == "/lento":
            time.sleep(1.5)
            self.responder(200, "text/plain", b"lento")
            return
        if camino == "/grande":
            self.grande(ruta.split("?", 1)[1] if "?" in ruta else "")
            return
        if camino in REDIRECCIONES:
            self.send_response(302)
            self.send_header("Location", REDIRECCIONES[camino])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if camino in RESPUESTAS:
            self.responder(*RESPUESTAS[camino])
            return
        self.responder(200, "text/plain", ("respuesta:%s %s" % (self.command, ruta)).encode("utf-8"))

    def grande(self, consulta):
        """bytes=N of "x", announced with their length unless sin_largo is asked."""
        pares = dict(p.partition("=")[::2] for p in consulta.split("&") if p)
        total = int(pares.get("bytes", "0"))
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        if "sin_largo" not in pares:
            self.send_header("Content-Length", str(total))
        self.end_headers()
        trozo = b"x" * 65536
        try:
            while total > 0:
                self.wfile.write(trozo[:total])
                total -= min(total, len(trozo))
        except (BrokenPipeError, ConnectionResetError):
            pass

    def responder(self, estado, tipo, cuerpo):
        self.send_response(estado)
        self.send_header("Content-Type", tipo)
        self.send_header("Content-Length", str(len(cuerpo)))
        self.end_headers()
        self.wfile.write(cuerpo)

    do_GET = do_POST = do_PUT = atender


class Servidor(http.server.ThreadingHTTPServer):
    daemon_threads = True


servidor = Servidor(("127.0.0.1", 0), Manejador)
if len(sys.argv) > 3:
    import ssl
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexto.load_cert_chain(sys.argv[2], sys.argv[3])
    servidor.socket = contexto.wrap_socket(servidor.socket, server_side=True)
print(servidor.server_address[1], flush=True)
servidor.serve_forever()
