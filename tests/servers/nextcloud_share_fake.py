#!/usr/bin/env python3
"""A loopback stand-in of a Nextcloud server's OCS share API, written from its published
reference, for a real WebDAV server (Debian's Apache with mod_dav) that passes it /ocs/: the files
are uploaded to Apache, whose tree is --store, and shared here.

POST /ocs/v2.php/apps/files_sharing/api/v1/shares?format=json with path, shareType=3 (a public
link) and expireDate (YYYY-MM-DD) answers {"ocs": {"meta": ..., "data": {"url", "expiration"}}}.
Basic sign-in as USER with PASSWORD; the header "OCS-APIRequest: true" is required, as Nextcloud
requires it. Prints "PORT <n>" once it listens on 127.0.0.1.

--ocs share (the default): public links that expire; refuse-expiry: an expiry later than
--max-days is refused as Nextcloud refuses it (HTTP 404, OCS status 404, its message).
--hold FILE: while FILE exists a share is not answered (for at most 120 seconds), so a client can
be seen with its upload still running. Each request is one line in --log.

--apache PORT (with --dir, --cert and --key): the stand-in also starts the Apache in front of it,
as the demo's Nextcloud server: mod_dav over TLS on 127.0.0.1:PORT with the user's files at
/remote.php/dav/files/USER/ (kept in DIR/files, which is then --store), /ocs/ passed to the
stand-in; Apache stops when the stand-in is ended."""

import argparse
import base64
import datetime
import http.server
import json
import os
import secrets
import signal
import socketserver
import subprocess
import sys
import threading
import time
import urllib.parse

lock = threading.Lock()
SHARES = "/ocs/v2.php/apps/files_sharing/api/v1/shares"
MOST_BODY = 64 * 1024
MOST_HOLD_SECONDS = 120


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # An answer's head and body go out as written: on a kept connection, a body held back for the
    # head's acknowledgement would wait out the peer's delayed ACK.
    disable_nagle_algorithm = True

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
        n = min(int(self.headers.get("Content-Length") or 0), MOST_BODY)
        return self.rfile.read(n) if n > 0 else b""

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

    def ocs(self, status, code, message, data=None):
        doc = {"ocs": {"meta": {"status": "ok" if code == 200 else "failure", "statuscode": code, "message": message},
                       "data": data if data is not None else []}}
        self.answer(status, json.dumps(doc).encode(), "application/json; charset=utf-8")

    def hold(self):
        until = time.monotonic() + MOST_HOLD_SECONDS
        while self.server.hold and os.path.exists(self.server.hold) and time.monotonic() < until:
            time.sleep(0.05)

    def do_GET(self):
        self.answer(404, b"<html><body>Not Found</body></html>", "text/html")

    def do_POST(self):
        if urllib.parse.urlsplit(self.path).path != SHARES:
            self.body()
            return self.answer(404, b"<html><body>Not Found</body></html>", "text/html")
        if not self.signed_in():
            return
        if self.headers.get("OCS-APIRequest") != "true":
            self.body()
            return self.ocs(401, 997, "CSRF check failed")
        form = urllib.parse.parse_qs(self.body().decode())
        self.hold()
        path = form.get("path", [""])[0]
        stored = os.path.join(self.server.store, os.path.normpath(path).lstrip("/"))
        if not path or os.path.normpath(path).startswith("/..") or not os.path.isfile(stored):
            return self.ocs(404, 404, "Wrong path, file/folder does not exist")
        if form.get("shareType", [""])[0] != "3":
            return self.ocs(400, 400, "Unknown share type")
        expiry = form.get("expireDate", [""])[0]
        data = {"id": secrets.randbelow(10000), "share_type": 3, "path": path,
                "url": f"https://{self.headers.get('Host')}/s/{secrets.token_urlsafe(12)}"}
        if expiry:
            try:
                day = datetime.date.fromisoformat(expiry)
            except ValueError:
                return self.ocs(400, 400, "Invalid date, date format must be YYYY-MM-DD")
            if self.server.mode == "refuse-expiry" and day > datetime.date.today() + datetime.timedelta(days=self.server.max_days):
                return self.ocs(404, 404, f"Cannot set expiration date more than {self.server.max_days} days in the future")
            data["expiration"] = f"{expiry} 00:00:00"
        self.ocs(200, 200, "OK", data)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


MODULES = "/usr/lib/apache2/modules"


def start_apache(args, ocs_port):
    """Apache in front of the stand-in, as tests/support/ApacheDav.h configures it."""
    folder = os.path.abspath(args.dir)
    for sub in ("files", "run", "lock"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    users = os.path.join(folder, "users")
    subprocess.run(["/usr/bin/htpasswd", "-bcB", users, args.user, args.password], check=True, capture_output=True)
    root = os.geteuid() == 0
    if root:
        import pwd
        www = pwd.getpwnam("www-data")
        for sub in ("files", "lock"):
            for top, dirs, names in os.walk(os.path.join(folder, sub)):
                for name in [top] + [os.path.join(top, n) for n in dirs + names]:
                    os.chown(name, www.pw_uid, www.pw_gid)
        os.chmod(folder, 0o755)
        os.chmod(users, 0o644)
    conf = "".join(f"LoadModule {m}_module {MODULES}/mod_{m}.so\n" for m in (
        "mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "dav", "dav_fs", "ssl",
        "alias", "proxy", "proxy_http"))
    if root:
        conf += "User www-data\nGroup www-data\n"
    files = os.path.join(folder, "files")
    conf += (f"ServerName 127.0.0.1\nListen 127.0.0.1:{args.apache}\nPidFile {folder}/run/httpd.pid\n"
             f"DefaultRuntimeDir {folder}/run\nErrorLog {folder}/error.log\nDocumentRoot {folder}/run\n"
             f"DavLockDB {folder}/lock/DavLock\nLimitRequestBody 0\n"
             f"Alias /remote.php/dav/files/{args.user} {files}\n"
             f"<Directory {files}>\n  Dav On\n  AuthType Basic\n  AuthName \"dav\"\n  AuthUserFile {users}\n"
             f"  Require valid-user\n</Directory>\n"
             f"ProxyPreserveHost On\nProxyPass /ocs/ http://127.0.0.1:{ocs_port}/ocs/ timeout=150\n"
             f"SSLEngine on\nSSLCertificateFile {args.cert}\nSSLCertificateKeyFile {args.key}\n")
    with open(os.path.join(folder, "httpd.conf"), "w") as f:
        f.write(conf)
    return subprocess.Popen(["/usr/sbin/apache2", "-f", os.path.join(folder, "httpd.conf"), "-DFOREGROUND"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--store")
    parser.add_argument("--user", default="ann")
    parser.add_argument("--password", default="app-password-1")
    parser.add_argument("--ocs", choices=["share", "refuse-expiry"], default="share")
    parser.add_argument("--max-days", type=int, default=3)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--hold")
    parser.add_argument("--log")
    parser.add_argument("--apache", type=int)
    parser.add_argument("--dir")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    if args.apache:
        args.store = os.path.join(os.path.abspath(args.dir), "files")
    server.store, server.user, server.password = args.store, args.user, args.password
    server.mode, server.max_days, server.log, server.hold = args.ocs, args.max_days, args.log, args.hold
    apache = None
    if args.apache:
        apache = start_apache(args, server.server_address[1])

        def stop(*_):
            apache.terminate()
            try:
                apache.wait(10)
            except subprocess.TimeoutExpired:
                apache.kill()
            sys.exit(0)
        signal.signal(signal.SIGTERM, stop)
        signal.signal(signal.SIGINT, stop)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
