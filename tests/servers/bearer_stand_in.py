"""What the loopback stand-ins of the web services a browser sign-in links share (Dropbox, Google
Drive, Box): the options (--token, given once or more, the tokens taken; --expired, tokens
refused as expired; --cert/--key of its TLS; --store, the folder files are kept in; --log, a line
per request; --hold FILE, an upload answered only once FILE exists, a minute at most), JSON
answers, and the TLS server on a free loopback port, printed as "PORT <port>"."""
import argparse
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MOST_BODY = 200 * 1024 * 1024


def options(more=None):
    p = argparse.ArgumentParser()
    p.add_argument("--token", required=True, action="append")
    p.add_argument("--expired", action="append", default=[])
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--store", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--hold", default="", help="uploads wait until this file exists")
    if more:
        more(p)
    a = p.parse_args()
    os.makedirs(a.store, exist_ok=True)
    return a


class Log:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def __call__(self, line):
        with self.lock, open(self.path, "a") as f:
            f.write(line + "\n")


def hold(path):
    """Waits until `path` exists (a minute at most); nothing when none is given."""
    if not path:
        return
    for _ in range(3000):
        if os.path.exists(path):
            return
        time.sleep(0.02)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    a = None  # the options

    def log_message(self, *args):
        pass

    def answer(self, status, obj, headers=()):
        body = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        """The request's body, or None when it is larger than a stand-in takes."""
        length = int(self.headers.get("Content-Length", "0") or 0)
        if length > MOST_BODY:
            return None
        return self.rfile.read(length) if length else b""

    def auth(self):
        """"yes", "expired" or "no", as the request's bearer token is."""
        given = self.headers.get("Authorization", "")
        if given in ["Bearer " + t for t in self.a.token]:
            return "yes"
        return "expired" if given in ["Bearer " + t for t in self.a.expired] else "no"


def serve(a, handler):
    handler.a = a
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(a.cert, a.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
