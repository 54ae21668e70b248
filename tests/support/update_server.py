#!/usr/bin/env python3
"""HTTPS server for the updater tests, on 127.0.0.1 only.

usage: update_server.py <folder> <certificate.pem> <key.pem>
Prints the port on its first line, then serves the folder's files. Paths under these prefixes misbehave:
  /redirect-http/<p>   302 to http://127.0.0.1:<port>/<p>
  /redirect-host/<p>   302 to https://localhost:<port>/<p>
  /redirect-same/<p>   302 to https://127.0.0.1:<port>/<p>
  /cut/<p>             announces the whole length, sends half and closes
"""
import http.server
import os
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_file(self, name, cut=False):
        root = os.path.realpath(self.server.folder)
        path = os.path.realpath(os.path.join(root, name))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        if cut:
            self.send_header("Connection", "close")
        self.end_headers()
        if cut:
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(body)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        path = self.path.split("?", 1)[0].lstrip("/")
        prefix, _, rest = path.partition("/")
        port = self.server.server_address[1]
        if prefix == "redirect-http":
            self.redirect(f"http://127.0.0.1:{port}/{rest}")
        elif prefix == "redirect-host":
            self.redirect(f"https://localhost:{port}/{rest}")
        elif prefix == "redirect-same":
            self.redirect(f"https://127.0.0.1:{port}/{rest}")
        elif prefix == "cut":
            self.send_file(rest, cut=True)
        else:
            self.send_file(path)


def main():
    folder, certificate, key = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.folder = folder
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
