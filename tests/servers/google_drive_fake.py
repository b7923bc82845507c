#!/usr/bin/python3
"""A loopback stand-in of the Google Drive API v3 as its reference describes it, over TLS, on one
port: GET /drive/v3/about?fields=user, the resumable upload (POST /upload/drive/v3/files?
uploadType=resumable with the file's metadata answers a Location; PUT there with the bytes makes
the file and answers its id, name and webViewLink), and POST /drive/v3/files/ID/permissions.
Every call needs "Authorization: Bearer <--token>" (any of them when given more than once); an
--expired token is answered 401. Each request is a line in --log: "METHOD PATH auth=yes|no
[body=JSON] bytes=N" (the metadata and permission bodies logged as sent). Files are kept in
--store under their names. With --hold FILE the bytes of an upload are answered only when FILE
exists (a minute at most). Prints "PORT <port>"."""
import json
import os
import sys
import uuid
from urllib.parse import urlsplit, parse_qs

from bearer_stand_in import Handler, Log, hold, options, serve


def main():
    a = options()
    log = Log(a.log)
    sessions = {}
    files = {}

    class Drive(Handler):
        def error(self, status, reason, message):
            self.answer(status, {"error": {"code": status, "message": message, "errors": [{"reason": reason, "message": message}]}})

        def handle_any(self):
            data = self.body()
            if data is None:
                return self.error(413, "uploadTooLarge", "too large")
            auth = self.auth()
            url = urlsplit(self.path)
            query = parse_qs(url.query)
            shown = ""
            if self.headers.get("Content-Type", "").startswith("application/json"):
                shown = " body=" + data.decode("utf-8", "replace")
            log("%s %s auth=%s%s bytes=%d" % (self.command, url.path, auth, shown, len(data)))
            if auth != "yes":
                return self.error(401, "authError", "Invalid Credentials")
            if self.command == "GET" and url.path == "/drive/v3/about":
                return self.answer(200, {"user": {"kind": "drive#user", "displayName": "Ann Example", "emailAddress": "ann@example.org"}})
            if self.command == "POST" and url.path == "/upload/drive/v3/files" and query.get("uploadType") == ["resumable"]:
                try:
                    meta = json.loads(data or b"{}")
                except ValueError:
                    return self.error(400, "parseError", "bad metadata")
                sid = uuid.uuid4().hex[:16]
                sessions[sid] = {"name": meta.get("name", "Untitled"), "mimeType": meta.get("mimeType", ""),
                                 "length": int(self.headers.get("X-Upload-Content-Length", "-1"))}
                host = self.headers.get("Host", "127.0.0.1")
                return self.answer(200, {}, [("Location", "https://%s/upload/drive/v3/files?uploadType=resumable&upload_id=%s" % (host, sid))])
            if self.command == "PUT" and url.path == "/upload/drive/v3/files":
                sid = (query.get("upload_id") or [""])[0]
                s = sessions.pop(sid, None)
                if s is None:
                    return self.error(404, "notFound", "no such upload")
                hold(a.hold)
                if s["length"] >= 0 and s["length"] != len(data):
                    return self.error(400, "badContent", "length differs from the one announced")
                fid = uuid.uuid4().hex[:20]
                with open(os.path.join(a.store, os.path.basename(s["name"])), "wb") as f:
                    f.write(data)
                files[fid] = s["name"]
                return self.answer(200, {"id": fid, "name": s["name"],
                                         "webViewLink": "https://drive.google.com/file/d/%s/view?usp=drivesdk" % fid})
            if self.command == "POST" and url.path.startswith("/drive/v3/files/") and url.path.endswith("/permissions"):
                fid = url.path.split("/")[4]
                if fid not in files:
                    return self.error(404, "notFound", "File not found: " + fid)
                perm = json.loads(data or b"{}")
                return self.answer(200, {"kind": "drive#permission", "id": "anyoneWithLink", "type": perm.get("type"),
                                         "role": perm.get("role"), "allowFileDiscovery": perm.get("allowFileDiscovery", True)})
            self.error(400, "badRequest", "unknown endpoint")

        do_GET = do_POST = do_PUT = handle_any

    serve(a, Drive)

if __name__ == "__main__":
    sys.exit(main())
