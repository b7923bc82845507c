#!/usr/bin/python3
"""A loopback stand-in of the Box API 2.0 as its reference describes it, over TLS, on one port
serving both the API and the upload host: GET /2.0/users/me; POST /2.0/folders (a second folder of
the same name under the same parent answers 409 item_name_in_use with the existing one in
context_info.conflicts); POST /api/2.0/files/content, a multipart form of "attributes" (JSON:
name, parent.id) then the file (a name used in that folder answers 409 item_name_in_use); PUT
/2.0/files/ID?fields=shared_link answers the file's shared_link with its url and download_url.
Every call needs "Authorization: Bearer <--token>" (any of them when given more than once); an
--expired token is answered 401. Each request is a line in --log: "METHOD PATH auth=yes|no
[body=JSON|attributes=JSON] bytes=N". Files are kept in --store under their stored names.
Prints "PORT <port>"."""
import email.parser
import email.policy
import json
import os
import sys
import threading
import uuid
from urllib.parse import urlsplit

from bearer_stand_in import Handler, Log, options, serve


def main():
    a = options()
    log = Log(a.log)
    lock = threading.Lock()
    made = threading.Lock()  # a folder is looked for and made in one step
    folders = {}  # (parent, name) -> id
    files = {}  # id -> (folder, name)
    count = [1000]

    def fresh():
        with lock:
            count[0] += 1
            return str(count[0])

    class Box(Handler):
        def error(self, status, code, message, context=None):
            body = {"type": "error", "status": status, "code": code, "message": message}
            if context is not None:
                body["context_info"] = context
            self.answer(status, body)

        def handle_any(self):
            data = self.body()
            if data is None:
                return self.error(413, "file_size_limit_exceeded", "too large")
            auth = self.auth()
            url = urlsplit(self.path)
            kind = self.headers.get("Content-Type", "")
            shown, parts = "", None
            if kind.startswith("application/json"):
                shown = " body=" + data.decode("utf-8", "replace")
            elif kind.startswith("multipart/form-data"):
                message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                    b"Content-Type: " + kind.encode() + b"\r\n\r\n" + data)
                parts = [(part.get_param("name", header="content-disposition"), part.get_filename(), part.get_payload(decode=True))
                         for part in message.iter_parts()]
                attrs = [p for p in parts if p[0] == "attributes"]
                shown = " attributes=" + (attrs[0][2].decode("utf-8", "replace") if attrs else "")
                shown += " order=" + ",".join(p[0] or "" for p in parts)
            log("%s %s auth=%s%s bytes=%d" % (self.command, url.path, auth, shown, len(data)))
            if auth != "yes":
                return self.error(401, "unauthorized", "Unauthorized")
            if self.command == "GET" and url.path == "/2.0/users/me":
                return self.answer(200, {"type": "user", "id": "11446498", "name": "Ann Example", "login": "ann@example.org"})
            if self.command == "POST" and url.path == "/2.0/folders":
                want = json.loads(data or b"{}")
                key = (str(want.get("parent", {}).get("id")), want.get("name"))
                with made:
                    there = key in folders
                    if not there:
                        folders[key] = fresh()
                if there:
                    return self.error(409, "item_name_in_use", "Item with the same name already exists",
                                      {"conflicts": [{"type": "folder", "id": folders[key], "name": key[1]}]})
                return self.answer(201, {"type": "folder", "id": folders[key], "name": key[1]})
            if self.command == "POST" and url.path == "/api/2.0/files/content":
                if not parts or [p[0] for p in parts] != ["attributes", "file"]:
                    return self.error(400, "bad_request", "attributes then file expected")
                attrs = json.loads(parts[0][2])
                folder = str(attrs.get("parent", {}).get("id"))
                name = attrs.get("name", "")
                if folder not in folders.values():
                    return self.error(404, "not_found", "no such folder")
                if any(v == (folder, name) for v in files.values()):
                    return self.error(409, "item_name_in_use", "Item with the same name already exists")
                fid = fresh()
                files[fid] = (folder, name)
                with open(os.path.join(a.store, os.path.basename(name)), "wb") as f:
                    f.write(parts[1][2])
                return self.answer(201, {"total_count": 1, "entries": [{"type": "file", "id": fid, "name": name}]})
            if self.command == "PUT" and url.path.startswith("/2.0/files/"):
                fid = url.path.split("/")[3]
                if fid not in files:
                    return self.error(404, "not_found", "no such file")
                want = json.loads(data or b"{}").get("shared_link", {})
                code = uuid.uuid4().hex[:16]
                return self.answer(200, {"type": "file", "id": fid, "shared_link": {
                    "url": "https://app.box.com/s/" + code, "download_url": "https://app.box.com/shared/static/%s.bin" % code,
                    "access": want.get("access"), "permissions": want.get("permissions", {})}})
            self.error(400, "bad_request", "unknown endpoint")

        do_GET = do_POST = do_PUT = handle_any

    serve(a, Box)

if __name__ == "__main__":
    sys.exit(main())
