#!/usr/bin/python3
"""A loopback stand-in of Droplr's API over TLS. Each request must carry "Authorization: droplr
base64(publickey:email):base64(HMAC-SHA1(privatekey:sha1(password), "METHOD PATH HTTP/1.1\\n
CONTENT-TYPE\\nDATE"))" with its "Date" (milliseconds); else 401. GET /account.json answers the
account; POST /files.json stores the body under its "x-droplr-filename" and answers the drop with
its "shortlink". --mode-file, when it exists, holds "fail500" to answer every upload 500.
Each request is a line in --log. Prints "PORT n"."""
import argparse
import base64
import hashlib
import hmac
import json
import os
import ssl
import sys
import threading
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote


def main():
    p = argparse.ArgumentParser()
    for name in ("--public-key", "--private-key", "--email", "--password", "--cert", "--key", "--store", "--log"):
        p.add_argument(name, required=True)
    p.add_argument("--mode-file")
    a = p.parse_args()
    os.makedirs(a.store, exist_ok=True)
    digest = hashlib.sha1(a.password.encode()).hexdigest()
    lock = threading.Lock()

    def log(line):
        with lock, open(a.log, "a") as f:
            f.write(line + "\n")

    def mode():
        if a.mode_file and os.path.exists(a.mode_file):
            with open(a.mode_file) as f:
                return f.read().strip()
        return "ok"

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, obj):
            body = json.dumps(obj).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def signed(self):
            header = self.headers.get("Authorization", "")
            date = self.headers.get("Date", "")
            to_sign = "%s %s HTTP/1.1\n%s\n%s" % (self.command, self.path, self.headers.get("Content-Type", ""), date)
            mac = hmac.new(("%s:%s" % (a.private_key, digest)).encode(), to_sign.encode(), hashlib.sha1).digest()
            want = "droplr %s:%s" % (base64.b64encode(("%s:%s" % (a.public_key, a.email)).encode()).decode(),
                                     base64.b64encode(mac).decode())
            return hmac.compare_digest(header, want)

        def do_GET(self):
            ok = self.signed()
            log("GET %s signed=%s" % (self.path, "yes" if ok else "no"))
            if not ok:
                return self.answer(401, {"error": "Invalid credentials"})
            if self.path == "/account.json":
                return self.answer(200, {"email": a.email, "type": "free"})
            self.answer(404, {})

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            left, data = length, bytearray()
            while left > 0:
                chunk = self.rfile.read(min(left, 1 << 16))
                if not chunk:
                    break
                data += chunk
                left -= len(chunk)
            ok = self.signed()
            name = unquote(self.headers.get("x-droplr-filename", "file"))
            log("POST %s signed=%s name=%s bytes=%d" % (self.path, "yes" if ok else "no", name, len(data)))
            if not ok:
                return self.answer(401, {"error": "Invalid credentials"})
            if mode() == "fail500":
                return self.answer(500, {"error": "Storage is down"})
            code = uuid.uuid4().hex[:6]
            with open(os.path.join(a.store, os.path.basename(name)), "wb") as f:
                f.write(data)
            self.answer(201, {"code": code, "shortlink": "https://d.pr/f/%s" % code, "title": name, "size": len(data)})

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(a.cert, a.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
