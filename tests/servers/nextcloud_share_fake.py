#!/usr/bin/env python3
"""A loopback stand-in of a Nextcloud server's two faces the composer's links use, written from
their published reference: the WebDAV tree at /remote.php/dav/files/USER/ (MKCOL, PUT with
"If-None-Match: *", GET) and the OCS share API at /ocs/v2.php/apps/files_sharing/api/v1/shares
(POST path, shareType=3, expireDate; answers JSON with ?format=json). Basic sign-in as USER with
PASSWORD. TLS when given a certificate. Prints "PORT <n>" once it listens.

--ocs share (the default): public links that expire; none: no share API (404 as a plain web
server answers); refuse-expiry: an expiry later than --max-days is refused as Nextcloud refuses
it (HTTP 404, OCS status 404, its message). Each request is one line in --log."""

import argparse
import base64
import datetime
import http.server
import json
import os
import secrets
import socketserver
import ssl
import threading
import urllib.parse

lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def note(self, status):
        if self.server.log:
            with lock, open(self.server.log, "a") as f:
                f.write(f"{self.command} {self.path} {status}\n")

    def answer(self, status, body=b"", kind="text/plain"):
        self.note(status)
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        data = bytearray()
        while len(data) < n:
            piece = self.rfile.read(min(1 << 16, n - len(data)))
            if not piece:
                break
            data += piece
        return bytes(data)

    def signed_in(self):
        given = self.headers.get("Authorization", "")
        want = "Basic " + base64.b64encode(f"{self.server.user}:{self.server.password}".encode()).decode()
        if given == want:
            return True
        self.body()
        self.note(401)
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="Nextcloud"')
        self.send_header("Content-Length", "0")
        self.end_headers()
        return False

    def local(self):
        """The stored path of a WebDAV address, or None outside the user's tree."""
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        root = f"/remote.php/dav/files/{self.server.user}/"
        if not path.startswith(root):
            return None
        rel = os.path.normpath(path[len(root):]).lstrip("/")
        if rel.startswith(".."):
            return None
        return os.path.join(self.server.store, rel)

    def do_MKCOL(self):
        if not self.signed_in():
            return
        target = self.local()
        if target is None:
            return self.answer(404)
        if os.path.exists(target):
            return self.answer(405)
        if not os.path.isdir(os.path.dirname(target)):
            return self.answer(409)
        os.mkdir(target)
        self.answer(201)

    def do_PUT(self):
        if not self.signed_in():
            return
        target = self.local()
        data = self.body()
        if target is None or not os.path.isdir(os.path.dirname(target)):
            return self.answer(409)
        if self.headers.get("If-None-Match") == "*" and os.path.exists(target):
            return self.answer(412)
        with open(target, "wb") as f:
            f.write(data)
        self.answer(201)

    def do_GET(self):
        if not self.signed_in():
            return
        target = self.local()
        if target is None or not os.path.isfile(target):
            return self.answer(404)
        with open(target, "rb") as f:
            self.answer(200, f.read(), "application/octet-stream")

    def ocs(self, status, code, message, data=None):
        doc = {"ocs": {"meta": {"status": "ok" if code == 200 else "failure", "statuscode": code, "message": message},
                       "data": data if data is not None else []}}
        self.answer(status, json.dumps(doc).encode(), "application/json; charset=utf-8")

    def do_POST(self):
        split = urllib.parse.urlsplit(self.path)
        if split.path != "/ocs/v2.php/apps/files_sharing/api/v1/shares" or self.server.mode == "none":
            self.body()
            return self.answer(404, b"<html><body>Not Found</body></html>", "text/html")
        if not self.signed_in():
            return
        if self.headers.get("OCS-APIRequest") != "true":
            self.body()
            return self.ocs(401, 997, "CSRF check failed")
        form = urllib.parse.parse_qs(self.body().decode())
        path = form.get("path", [""])[0]
        stored = os.path.join(self.server.store, os.path.normpath(path).lstrip("/"))
        if not path or not os.path.isfile(stored):
            return self.ocs(404, 404, "Wrong path, file/folder does not exist")
        if form.get("shareType", [""])[0] != "3":
            return self.ocs(400, 400, "Unknown share type")
        expiry = form.get("expireDate", [""])[0]
        data = {"id": secrets.randbelow(10000), "share_type": 3, "path": path,
                "url": f"https://{self.headers.get('Host')}/s/{secrets.token_urlsafe(12)}"}
        if expiry:
            day = datetime.date.fromisoformat(expiry)
            if self.server.mode == "refuse-expiry" and day > datetime.date.today() + datetime.timedelta(days=self.server.max_days):
                return self.ocs(404, 404, f"Cannot set expiration date more than {self.server.max_days} days in the future")
            data["expiration"] = f"{expiry} 00:00:00"
        self.ocs(200, 200, "OK", data)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--store", required=True)
    parser.add_argument("--user", default="ann")
    parser.add_argument("--password", default="app-password-1")
    parser.add_argument("--ocs", choices=["share", "none", "refuse-expiry"], default="share")
    parser.add_argument("--max-days", type=int, default=3)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--log")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.store, server.user, server.password = args.store, args.user, args.password
    server.mode, server.max_days, server.log = args.ocs, args.max_days, args.log
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
