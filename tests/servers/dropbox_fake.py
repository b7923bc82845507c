#!/usr/bin/python3
"""A loopback stand-in of Dropbox's API v2 as its reference describes it, over TLS, on one port
serving both the API and the content host: POST /2/users/get_current_account, /2/files/upload
(the Dropbox-API-Arg header names the path; mode "add" with autorename gives a free name),
/2/sharing/create_shared_link_with_settings (a second link for the same path answers 409
shared_link_already_exists with the existing link; --existing-link gives every file one), and the
upload session of a large file: /2/files/upload_session/start (the first chunk; answers its
session_id), /append_v2 (the cursor's offset must be the bytes the session holds, else 409
incorrect_offset; --fail-append N answers the Nth append 409 as well) and /finish (the last chunk
and the commit's path, stored as an upload is). Every call needs "Authorization: Bearer
<--token>" (any of them when given more than once); an --expired token is answered 401
expired_access_token. With --hold FILE an upload or an append, once read and logged, is stored and answered
only when FILE exists (a minute at most). Each request is a line in --log: "PATH auth=yes|no [arg=...] [bytes=N]".
Prints "PORT <port>"."""
import json
import os
import sys
import uuid

from bearer_stand_in import Handler, Log, hold, options, serve


def main():
    def more(p):
        p.add_argument("--existing-link", default="", help="every file has this shared link already")
        p.add_argument("--fail-append", type=int, default=0, help="the Nth append is refused")

    a = options(more)
    log = Log(a.log)
    links = {}
    sessions = {}  # session id -> the bytes it holds
    appends = [0]

    def store(want, data):
        """Keeps `data` at `want` or, when that name is taken, at a free one; the answer's metadata."""
        folder, name = os.path.split(want)
        stem, ext = os.path.splitext(name)
        n, path = 1, want
        while os.path.exists(os.path.join(a.store, os.path.basename(path))):
            n += 1
            path = "%s/%s (%d)%s" % (folder.rstrip("/"), stem, n, ext)
        with open(os.path.join(a.store, os.path.basename(path)), "wb") as f:
            f.write(data)
        return {"name": os.path.basename(path), "path_display": path, "path_lower": path.lower(),
                "id": "id:" + uuid.uuid4().hex[:10], "size": len(data)}

    class Dropbox(Handler):
        def do_POST(self):
            data = self.body()
            if data is None:
                return self.answer(413, {"error_summary": "too_large/"})
            auth = self.auth()
            arg = self.headers.get("Dropbox-API-Arg", "")
            log("%s auth=%s%s bytes=%d" % (self.path, auth, " arg=" + arg if arg else "", len(data)))
            if auth == "expired":
                return self.answer(401, {"error_summary": "expired_access_token/", "error": {".tag": "expired_access_token"}})
            if auth != "yes":
                return self.answer(401, {"error_summary": "invalid_access_token/", "error": {".tag": "invalid_access_token"}})
            if self.path == "/2/users/get_current_account":
                return self.answer(200, {"account_id": "dbid:AAH4f99", "name": {"display_name": "Ann Example"},
                                         "email": "ann@example.org"})
            try:
                args = json.loads(arg) if arg else {}
                arg.encode("ascii")
            except (ValueError, UnicodeEncodeError):
                return self.answer(400, {"error_summary": "bad Dropbox-API-Arg"})
            if self.path == "/2/files/upload":
                if "path" not in args:
                    return self.answer(400, {"error_summary": "bad Dropbox-API-Arg"})
                hold(a.hold)
                return self.answer(200, store(args["path"], data))
            if self.path.startswith("/2/files/upload_session/"):
                call = self.path[len("/2/files/upload_session/"):]
                if call == "start":
                    session = uuid.uuid4().hex
                    sessions[session] = bytearray(data)
                    return self.answer(200, {"session_id": session})
                cursor = args.get("cursor", {})
                held = sessions.get(cursor.get("session_id"))
                if held is None:
                    return self.answer(409, {"error_summary": "not_found/", "error": {".tag": "not_found"}})
                if cursor.get("offset") != len(held):
                    return self.answer(409, {"error_summary": "incorrect_offset/", "error": {".tag": "incorrect_offset",
                                                                                           "correct_offset": len(held)}})
                if call == "append_v2":
                    appends[0] += 1
                    hold(a.hold)
                    if appends[0] == a.fail_append:
                        return self.answer(409, {"error_summary": "incorrect_offset/", "error": {".tag": "incorrect_offset",
                                                                                               "correct_offset": 0}})
                    held.extend(data)
                    return self.answer(200, None)
                if call == "finish" and "path" in args.get("commit", {}):
                    held.extend(data)
                    del sessions[cursor["session_id"]]
                    return self.answer(200, store(args["commit"]["path"], bytes(held)))
                return self.answer(400, {"error_summary": "bad upload session call"})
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

    serve(a, Dropbox)

if __name__ == "__main__":
    sys.exit(main())
