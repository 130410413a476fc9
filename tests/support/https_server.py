#!/usr/bin/env python3
"""A small HTTPS file server for the tests, on 127.0.0.1 at a free port.

Usage: https_server.py ROOT CERT KEY
Prints the port on its first line of output, then serves GET requests from ROOT:
  /PATH            the file with Content-Length
  /nolength/PATH   the file without Content-Length (the body ends when the connection closes)
  a file PATH.redirect answers /PATH with "302 Found" to the URL it holds.
Every requested path is appended to ROOT/../requests.log.
"""
import http.server
import os
import ssl
import sys

root, cert, key = sys.argv[1:4]
requests_log = os.path.join(os.path.dirname(os.path.abspath(root)), "requests.log")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(requests_log, "a") as log:
            log.write(self.path + "\n")
        path = self.path.split("?", 1)[0]
        no_length = path.startswith("/nolength/")
        if no_length:
            path = path[len("/nolength"):]
        full = os.path.join(root, path.lstrip("/"))
        if ".." in path.split("/"):
            return self.send_error(404)
        if os.path.isfile(full + ".redirect"):
            with open(full + ".redirect") as f:
                target = f.read().strip()
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if not os.path.isfile(full):
            return self.send_error(404)
        with open(full, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if no_length:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        for start in range(0, len(data), 16384):
            self.wfile.write(data[start:start + 16384])
            self.wfile.flush()

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # clients that refuse the certificate are part of the tests


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
print(server.server_address[1], flush=True)
server.serve_forever()
