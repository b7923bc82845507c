#!/usr/bin/env python3
"""A loopback HTTP/1.1 server for the HTTP client's tests: keep-alive, optional TLS, and paths
that misbehave on purpose. Prints "PORT <n>" once it listens; its log (one line per request,
with the connection's number) goes to --log.

Paths: /echo (the body back), /size?n=N (N bytes), /trickle?n=N&ms=M (one byte every M ms),
/silent (headers, then nothing), /hold (nothing at all until the client goes), /cut?n=N
(announces 2N bytes, sends N, closes), /basic (Basic alice:alice-secret, challenge otherwise),
/moved (301 to /echo on another host), /digest (the body read in pieces; answers its SHA-256 in hex
and its length), /cached?age=S (ETag and max-age; 304 for If-None-Match "v1"), /file?n=N[&stall=K] (N bytes, byte i being i % 251; a "Range: bytes=S-" gets 206
from S; with stall, a whole-file answer stops after K bytes until the client goes)."""

import argparse
import os
import base64
import hashlib
import http.server
import itertools
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

connection_numbers = itertools.count(1)
log_lock = threading.Lock()


class LoggedHandler(http.server.BaseHTTPRequestHandler):
    """Keep-alive, a number per connection, and one log line per request in the server's log."""
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.connection_number = next(connection_numbers)
        # An answer goes out as its head and then its body: without this the second write waits for
        # the client's delayed acknowledgement (about 40 ms) on every kept connection.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_message(self, fmt, *args):
        pass

    def record(self, line):
        if self.server.log_path:
            with log_lock, open(self.server.log_path, "a") as log:
                log.write(f"conn={self.connection_number} {line}\n")


class Handler(LoggedHandler):
    def send_body(self, status, body, extra=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def do_HEAD(self):
        self.handle_any()

    def digest(self, length):
        sha, left = hashlib.sha256(), length
        while left > 0:
            piece = self.rfile.read(min(left, 1 << 20))
            if not piece:
                break
            sha.update(piece)
            left -= len(piece)
        self.record(f"{self.command} /digest len={length} got={length - left}")
        self.send_body(200, f"{sha.hexdigest()} {length - left}".encode())

    def file(self, query):
        n, stall = int(query.get("n", "0")), int(query.get("stall", "-1"))
        content = bytes(i % 251 for i in range(n))
        wanted = self.headers.get("Range", "")
        self.record(f"{self.command} /file n={n} range={wanted or '-'}")
        start = int(wanted[6:-1]) if wanted.startswith("bytes=") and wanted.endswith("-") else 0
        if start:
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{n - 1}/{n}")
        else:
            self.send_response(200)
        self.send_header("Content-Length", str(n - start))
        self.end_headers()
        if self.command == "HEAD":
            return
        try:
            if stall >= 0 and not start:
                self.wfile.write(content[:stall])
                self.wfile.flush()
                self.connection.settimeout(60)
                self.connection.recv(1)
                self.close_connection = True
                return
            self.wfile.write(content[start:])
        except OSError:
            self.close_connection = True

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        length = int(self.headers.get("Content-Length", "0"))
        if url.path == "/digest":
            return self.digest(length)
        if url.path == "/file":
            return self.file(query)
        if url.path == "/cached":
            # ETag "v1" and Cache-Control max-age=<age>; a request naming "v1" gets 304.
            tag = self.headers.get("If-None-Match", "")
            self.record(f"GET /cached if-none-match={tag or '-'}")
            extra = [("ETag", '"v1"'), ("Cache-Control", f"max-age={query.get('age', '60')}")]
            return self.send_body(304, b"", extra) if tag == '"v1"' else self.send_body(200, b"cached body", extra)
        body = self.rfile.read(length) if length else b""
        auth = self.headers.get("Authorization", "")
        self.record(f"{self.command} {url.path} len={length} auth={auth.split(' ')[0] if auth else '-'}")
        if url.path == "/echo":
            self.send_body(200, body, [("X-Connection", str(self.connection_number))])
        elif url.path == "/size":
            n = int(query.get("n", "0"))
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            chunk = b"x" * 65536
            left = n
            try:
                while left > 0:
                    piece = chunk[: min(left, len(chunk))]
                    self.wfile.write(piece)
                    left -= len(piece)
            except OSError:
                self.close_connection = True
        elif url.path == "/trickle":
            n, ms = int(query.get("n", "1000")), int(query.get("ms", "100"))
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            try:
                for _ in range(n):
                    self.wfile.write(b"t")
                    self.wfile.flush()
                    time.sleep(ms / 1000)
            except OSError:
                self.close_connection = True
        elif url.path in ("/silent", "/hold"):
            if url.path == "/silent":
                self.send_response(200)
                self.send_header("Content-Length", "10")
                self.end_headers()
                self.wfile.flush()
            # Until the client lets go: a read on the socket ends when it closes.
            self.connection.settimeout(60)
            try:
                self.connection.recv(1)
            except OSError:
                pass
            self.record(f"released {url.path}")
            self.close_connection = True
        elif url.path == "/cut":
            n = int(query.get("n", "10"))
            self.send_response(200)
            self.send_header("Content-Length", str(2 * n))
            self.end_headers()
            self.wfile.write(b"c" * n)
            self.wfile.flush()
            self.close_connection = True
        elif url.path == "/basic":
            good = "Basic " + base64.b64encode(b"alice:alice-secret").decode()
            if auth == good:
                self.send_body(200, b"welcome")
            else:
                self.send_body(401, b"no", [("WWW-Authenticate", 'Basic realm="test"')])
        elif url.path == "/moved":
            self.send_body(301, b"", [("Location", "https://127.0.0.2:1/echo")])
        else:
            self.send_body(404, b"unknown")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(handler):
    """Listens on a free port (printed as "PORT <n>"), with TLS when given a certificate."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--log")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--tls-max", choices=["1.0", "1.3"], default="1.3")
    parser.add_argument("--routes", help="a JSON file of answers by host and path (ews_server.py)")
    parser.add_argument("--extended-protection", action="store_true",
                        help="NTLM must carry the channel binding of the certificate (ews_server.py)")
    parser.add_argument("--port", type=int, default=0, help="a fixed port (tests/servers/start); 0 a free one")
    parser.add_argument("--pid-file", help="written once the port listens")
    args = parser.parse_args()
    server = Server((args.host, args.port), handler)
    server.log_path = args.log
    server.routes_path = args.routes
    server.cert_path = args.cert
    server.extended_protection = args.extended_protection
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        if args.tls_max == "1.0":
            context.minimum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
            context.maximum_version = ssl.TLSVersion.TLSv1
            context.set_ciphers("ALL:@SECLEVEL=0")
        server.socket = context.wrap_socket(server.socket, server_side=True)
    if args.pid_file:
        with open(args.pid_file + ".new", "w") as f:
            f.write(f"{os.getpid()}\n")
        os.replace(args.pid_file + ".new", args.pid_file)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(serve(Handler))
