#!/usr/bin/python3
"""A loopback stand-in of CloudApp's API as its reference describes it, over TLS: Digest
sign-in on /account and /items/new; a new item names an upload address on another origin (a
second port, as the storage service's) with the form fields to post; the upload answers 303 to
the API's /items/s3, whose answer is the item with its "remote_url". Each request is a line in
--log: "METHOD PATH auth=yes|no [fields=a,b,...]". Prints "PORT <api> <upload>".
--mode: "ok", "fail500" (every /account and /items/new answers 500); --mode-file, when it
exists, holds the mode instead, read at each request."""
import argparse
import hashlib
import json
import os
import re
import ssl
import sys
import threading
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, quote, urlparse

REALM = "Application"


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


class State:
    def __init__(self, a):
        self.a = a
        self.lock = threading.Lock()
        self.api_port = 0
        self.upload_port = 0

    def mode(self):
        if self.a.mode_file and os.path.exists(self.a.mode_file):
            with open(self.a.mode_file) as f:
                return f.read().strip()
        return self.a.mode

    def log(self, line):
        with self.lock, open(self.a.log, "a") as f:
            f.write(line + "\n")


def digest_ok(handler, state):
    header = handler.headers.get("Authorization", "")
    if not header.startswith("Digest "):
        return False
    fields = dict(re.findall(r'(\w+)="?([^",]*)"?', header[7:]))
    if fields.get("username") != state.a.user:
        return False
    ha1 = md5("%s:%s:%s" % (state.a.user, REALM, state.a.password))
    ha2 = md5("%s:%s" % (handler.command, fields.get("uri", "")))
    want = md5("%s:%s:%s:%s:%s:%s" % (ha1, fields.get("nonce", ""), fields.get("nc", ""), fields.get("cnonce", ""),
                                      fields.get("qop", ""), ha2))
    return want == fields.get("response")


def make_handler(state, role):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body=b"", headers=()):
            self.send_response(status)
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def challenge(self):
            self.answer(401, b"Unauthorized", [("WWW-Authenticate", 'Digest realm="%s", qop="auth", nonce="%s", algorithm=MD5'
                                                % (REALM, uuid.uuid4().hex))])

        def json(self, obj):
            self.answer(200, json.dumps(obj).encode(), [("Content-Type", "application/json")])

        def do_GET(self):
            auth = "yes" if "Authorization" in self.headers else "no"
            path = urlparse(self.path)
            state.log("GET %s auth=%s origin=%s" % (path.path, auth, role))
            if role != "api":
                return self.answer(404)
            if path.path in ("/account", "/items/new"):
                if state.mode() == "fail500":
                    return self.answer(500, b"Internal trouble at the stand-in")
                if not digest_ok(self, state):
                    return self.challenge()
                if path.path == "/account":
                    return self.json({"email": state.a.user})
                return self.json({"url": "https://127.0.0.1:%d/upload" % state.upload_port,
                                  "params": {"acl": "public-read", "key": "items/%s/${filename}" % uuid.uuid4().hex[:8],
                                             "success_action_redirect": "https://127.0.0.1:%d/items/s3" % state.api_port}})
            if path.path == "/items/s3":
                key = parse_qs(path.query).get("key", [""])[0]
                name = key.rsplit("/", 1)[-1]
                return self.json({"name": name, "remote_url": "https://cl.ly/%s" % quote(key.split("/")[1] if "/" in key else "x")})
            return self.answer(404)

        def do_POST(self):
            auth = "yes" if "Authorization" in self.headers else "no"
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            if role != "upload":
                state.log("POST %s auth=%s origin=%s" % (self.path, auth, role))
                return self.answer(404)
            boundary = self.headers.get("Content-Type", "").split("boundary=")[-1].strip('"').encode()
            names, key, data = [], "", b""
            for part in body.split(b"--" + boundary):
                head, _, content = part.partition(b"\r\n\r\n")
                m = re.search(rb'name="([^"]*)"', head)
                if not m:
                    continue
                name = m.group(1).decode()
                names.append(name)
                content = content[:-2] if content.endswith(b"\r\n") else content
                if name == "key":
                    key = content.decode()
                if name == "file":
                    fm = re.search(rb'filename="([^"]*)"', head)
                    filename = fm.group(1).decode() if fm else "file"
                    data = content
            key = key.replace("${filename}", filename if data or "file" in names else "")
            with open(os.path.join(state.a.store, key.replace("/", "_")), "wb") as f:
                f.write(data)
            state.log("POST /upload auth=%s origin=upload fields=%s bytes=%d" % (auth, ",".join(names), len(data)))
            self.answer(303, b"", [("Location", "https://127.0.0.1:%d/items/s3?key=%s" % (state.api_port, quote(key)))])

    return Handler


def serve(state, role, cert, key):
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(state, role))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--store", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--mode", default="ok")
    p.add_argument("--mode-file")
    a = p.parse_args()
    os.makedirs(a.store, exist_ok=True)
    state = State(a)
    state.api_port = serve(state, "api", a.cert, a.key)
    state.upload_port = serve(state, "upload", a.cert, a.key)
    print("PORT %d %d" % (state.api_port, state.upload_port), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
