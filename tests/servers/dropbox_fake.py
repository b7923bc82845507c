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
import json
import os
import sys
import uuid

from bearer_stand_in import Handler, Log, hold, options, serve


def main():
    a = options(lambda p: p.add_argument("--existing-link", default="", help="every file has this shared link already"))
    log = Log(a.log)
    links = {}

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
            if self.path == "/2/files/upload":
                try:
                    want = json.loads(arg)["path"]
                    arg.encode("ascii")
                except (ValueError, KeyError, UnicodeEncodeError):
                    return self.answer(400, {"error_summary": "bad Dropbox-API-Arg"})
                hold(a.hold)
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

    serve(a, Dropbox)

if __name__ == "__main__":
    sys.exit(main())
