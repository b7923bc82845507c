#!/usr/bin/python3
"""A loopback stand-in of Dropbox's API v2 as its reference describes it, over TLS, on one port
serving both the API and the content host: POST /2/users/get_current_account, /2/files/upload
(the Dropbox-API-Arg header names the path; mode "add" with autorename gives a free name),
/2/sharing/create_shared_link_with_settings (a second link for the same path answers 409
shared_link_already_exists with the existing link; --existing-link gives every file one). Every call needs "Authorization: Bearer
<--token>" (any of them when given more than once); an --expired token is answered 401
expired_access_token. With --hold FILE an upload, once read and logged, is stored and answered
only when FILE exists (a minute at most). Each request is a line in --log: "PATH auth=yes|no [arg=...] [bytes=N]".
Prints "PORT <port>"."""
import argparse
import json
import os
import ssl
import sys
import threading
import time
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MOST_BODY = 200 * 1024 * 1024


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--token", required=True, action="append")
    p.add_argument("--expired", action="append", default=[])
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--store", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--existing-link", default="", help="every file has this shared link already")
    p.add_argument("--hold", default="", help="uploads wait until this file exists")
    a = p.parse_args()
    os.makedirs(a.store, exist_ok=True)
    lock = threading.Lock()
    links = {}

    def log(line):
        with lock, open(a.log, "a") as f:
            f.write(line + "\n")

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

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0") or 0)
            if length > MOST_BODY:
                return self.answer(413, {"error_summary": "too_large/"})
            data = self.rfile.read(length) if length else b""
            given = self.headers.get("Authorization", "")
            ok = given in ["Bearer " + t for t in a.token]
            expired = given in ["Bearer " + t for t in a.expired]
            arg = self.headers.get("Dropbox-API-Arg", "")
            log("%s auth=%s%s bytes=%d" % (self.path, "yes" if ok else ("expired" if expired else "no"), " arg=" + arg if arg else "", len(data)))
            if expired:
                return self.answer(401, {"error_summary": "expired_access_token/", "error": {".tag": "expired_access_token"}})
            if not ok:
                return self.answer(401, {"error_summary": "invalid_access_token/", "error": {".tag": "invalid_access_token"}})
            if self.path == "/2/users/get_current_account":
                return self.answer(200, {"account_id": "dbid:AAH4f99", "name": {"display_name": "Ann Example"},
                                         "email": "ann@example.org"})
            if self.path == "/2/files/upload":
                try:
                    want = json.loads(arg)["path"]
                    arg.encode("ascii")
                except (ValueError, KeyError, UnicodeEncodeError):
                    return self.answer(400, {"error_summary": "bad Dropbox-API-Arg"})
                if a.hold:
                    for _ in range(3000):
                        if os.path.exists(a.hold):
                            break
                        time.sleep(0.02)
                folder, name = os.path.split(want)
                stem, ext = os.path.splitext(name)
                n, path = 1, want
                while os.path.exists(os.path.join(a.store, os.path.basename(path))):
                    n += 1
                    path = "%s/%s (%d)%s" % (folder.rstrip("/"), stem, n, ext)
                with open(os.path.join(a.store, os.path.basename(path)), "wb") as f:
                    f.write(data)
                return self.answer(200, {"name": os.path.basename(path), "path_display": path, "path_lower": path.lower(),
                                         "id": "id:" + uuid.uuid4().hex[:10], "size": len(data)})
            if self.path == "/2/sharing/create_shared_link_with_settings":
                path = json.loads(data or b"{}").get("path", "")
                if not os.path.exists(os.path.join(a.store, os.path.basename(path))):
                    return self.answer(409, {"error_summary": "path/not_found/"})
                if a.existing_link:
                    links[path] = a.existing_link
                if path in links:
                    return self.answer(409, {"error_summary": "shared_link_already_exists/metadata/..",
                                             "error": {".tag": "shared_link_already_exists",
                                                       "shared_link_already_exists": {"metadata": {"url": links[path]}}}})
                links[path] = "https://www.dropbox.com/s/%s/%s?dl=0" % (uuid.uuid4().hex[:12], os.path.basename(path).replace(" ", "%20"))
                return self.answer(200, {".tag": "file", "url": links[path], "path_lower": path.lower()})
            self.answer(400, {"error_summary": "unknown endpoint"})

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(a.cert, a.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
