#!/usr/bin/env python3
"""A loopback https stand-in for Google's People API v1, answering as its published reference
describes: GET /v1/people/me/connections (personFields required; pageSize up to 1000; pageToken;
requestSyncToken and syncToken, whose answer lists the people changed since, a removed one with
"metadata": {"deleted": true}; an expired sync token answers 410 FAILED_PRECONDITION with the reason
EXPIRED_SYNC_TOKEN) and GET /v1/contactGroups (pageSize, pageToken). Every request needs
"Authorization: Bearer <token>" with a token the stand-in takes (401 UNAUTHENTICATED otherwise).
Photos are served under /photo/<name>.png. Prints "PORT <n>" once it listens; one log line per
request ("<method> <path> auth=<Authorization header or ->") goes to --log.

The people: --people N (default 2500) numbered 0…N-1, "Person <i> Family" with person<i>@people.example;
every 4th has a second mail alt<i>@people.example, every 13th none; every one is in myContacts,
every 5th in user group team<i % 7>, every 50th names a membership of a group that no longer
exists. Every 10th has a real photo (its address on --photo-host when given), the others Google's default.
Groups: the system groups myContacts, starred, friends, family and coworkers and seven user groups.

POST /_control with a JSON object changes the stand-in (no token needed):
  {"add": n}            n new people (a change for the next sync)
  {"rename": [i, …]}     those people get a new display name
  {"delete": [i, …]}     those people are removed
  {"expire": true}      every sync token handed out so far expires
  {"tokens": [..]}      the bearer tokens taken from now on
  {"throttle": s}       the next API request answers 429 with Retry-After s
  {"unavailable": s}    the next API request answers 503 with Retry-After s
  {"hang": true}        API requests are never answered
  {"forbid": true}      API requests answer 403 PERMISSION_DENIED (a token without the scope)
  {"cut": n}            the n-th next connections answer (1: the next) sends only the first half of its JSON
"""

import argparse
import http.server
import json
import socketserver
import ssl
import threading
import time
import urllib.parse

import web_pictures_server
from web_pictures_server import png

lock = threading.Lock()


SYSTEM_GROUPS = ["myContacts", "starred", "friends", "family", "coworkers"]


class State:
    def __init__(self, count, photo_origin):
        self.version = 1
        self.expired_before = 0
        self.tokens = {"good-token"}
        self.throttle = None
        self.unavailable = None
        self.hang = False
        self.forbid = False
        self.cut = 0
        self.photo_origin = photo_origin
        self.people = {}  # i -> (version, display name or None when deleted)
        for i in range(count):
            self.people[i] = (1, f"Person {i} Family")
        self.next = count

    def person(self, i, name):
        out = {"resourceName": f"people/c{i}", "etag": f"%{i}"}
        if name is None:
            out["metadata"] = {"deleted": True}
            return out
        given, _, family = name.rpartition(" ")
        out["names"] = [{"metadata": {"primary": True}, "displayName": name, "givenName": given, "familyName": family}]
        if i % 13 != 0:
            mails = [{"value": f"person{i}@people.example", "metadata": {"primary": True}}]
            if i % 4 == 0:
                mails.append({"value": f"alt{i}@people.example"})
            out["emailAddresses"] = mails
        members = [{"contactGroupMembership": {"contactGroupResourceName": "contactGroups/myContacts"}}]
        if i % 5 == 0:
            members.append({"contactGroupMembership": {"contactGroupResourceName": f"contactGroups/team{i % 7}"}})
        if i % 50 == 0:
            members.append({"contactGroupMembership": {"contactGroupResourceName": "contactGroups/gone"}})
        out["memberships"] = members
        origin = self.photo_origin
        if i % 10 == 0:
            out["photos"] = [{"metadata": {"primary": True}, "url": f"{origin}/photo/p{i}.png"}]
        else:
            out["photos"] = [{"metadata": {"primary": True}, "url": f"{origin}/photo/default.png", "default": True}]
        return out

    def groups(self):
        out = [{"resourceName": f"contactGroups/{g}", "groupType": "SYSTEM_CONTACT_GROUP", "name": g,
                "formattedName": g[0].upper() + g[1:]} for g in SYSTEM_GROUPS]
        out += [{"resourceName": f"contactGroups/team{t}", "groupType": "USER_CONTACT_GROUP", "name": f"Team {t}",
                 "formattedName": f"Team {t}"} for t in range(7)]
        return out


def error_body(code, status, message, reason=None):
    error = {"code": code, "message": message, "status": status}
    if reason:
        error["details"] = [{"@type": "type.googleapis.com/google.rpc.ErrorInfo", "reason": reason,
                             "domain": "googleapis.com"}]
    return json.dumps({"error": error}).encode()


class Handler(web_pictures_server.Handler):
    def answer(self, status, body=b"", kind="application/json; charset=UTF-8", extra=()):
        super().answer(status, body, kind, extra)

    def note(self):
        with lock, open(self.server.log_path, "a") as log:
            log.write(f"{self.command} {self.path} auth={self.headers.get('Authorization', '-')}\n")

    def do_POST(self):
        self.note()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        if urllib.parse.urlsplit(self.path).path != "/_control":
            return self.answer(404, error_body(404, "NOT_FOUND", "Not found"))
        change = json.loads(body or b"{}")
        s = self.server.state
        with lock:
            if "add" in change or "rename" in change or "delete" in change:
                s.version += 1
            for _ in range(int(change.get("add", 0))):
                s.people[s.next] = (s.version, f"Added {s.next} Family")
                s.next += 1
            for i in change.get("rename", []):
                s.people[i] = (s.version, f"Renamed {i} Family")
            for i in change.get("delete", []):
                s.people[i] = (s.version, None)
            if change.get("expire"):
                s.version += 1
                s.expired_before = s.version
            if "tokens" in change:
                s.tokens = set(change["tokens"])
            if "throttle" in change:
                s.throttle = int(change["throttle"])
            if "unavailable" in change:
                s.unavailable = int(change["unavailable"])
            if "hang" in change:
                s.hang = bool(change["hang"])
            if "forbid" in change:
                s.forbid = bool(change["forbid"])
            if "cut" in change:
                s.cut = int(change["cut"])
        self.answer(200, b"{}")

    def do_GET(self):
        self.note()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        s = self.server.state
        if url.path.startswith("/photo/"):
            return self.answer(200, png(32, 32, (200, 80, 40)), "image/png")
        if s.hang:
            time.sleep(3600)
            return
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("Bearer ") or auth[7:] not in s.tokens:
            return self.answer(401, error_body(401, "UNAUTHENTICATED", "Request had invalid authentication credentials."),
                               extra=[("WWW-Authenticate", 'Bearer realm="https://accounts.google.com/"')])
        if s.forbid:
            return self.answer(403, error_body(403, "PERMISSION_DENIED", "Request had insufficient authentication scopes.",
                                               "ACCESS_TOKEN_SCOPE_INSUFFICIENT"))
        with lock:
            throttle, s.throttle = s.throttle, None
            unavailable, s.unavailable = s.unavailable, None
        if throttle is not None:
            return self.answer(429, error_body(429, "RESOURCE_EXHAUSTED", "Quota exceeded.", "RATE_LIMIT_EXCEEDED"),
                               extra=[("Retry-After", str(throttle))])
        if unavailable is not None:
            return self.answer(503, error_body(503, "UNAVAILABLE", "The service is currently unavailable."),
                               extra=[("Retry-After", str(unavailable))])
        size = int(query.get("pageSize", ["100"])[0])
        if size < 1 or size > 1000:
            size = 1000 if size > 1000 else 100
        offset = int(query.get("pageToken", ["0"])[0] or 0)
        if url.path == "/v1/people/me/connections":
            if "personFields" not in query:
                return self.answer(400, error_body(400, "INVALID_ARGUMENT", "personFields mask is required."))
            sync = query.get("syncToken", [""])[0]
            with lock:
                if sync:
                    since = int(sync.split("-")[1])
                    if since < s.expired_before:
                        return self.answer(410, error_body(
                            410, "FAILED_PRECONDITION",
                            "Sync token is expired. Clear local cache and retry call without the sync token.",
                            "EXPIRED_SYNC_TOKEN"))
                    listed = [(i, n) for i, (v, n) in sorted(s.people.items()) if v > since]
                else:
                    listed = [(i, n) for i, (v, n) in sorted(s.people.items()) if n is not None]
                page = [s.person(i, n) for i, n in listed[offset:offset + size]]
                out = {"connections": page, "totalPeople": len(listed), "totalItems": len(listed)}
                if offset + size < len(listed):
                    out["nextPageToken"] = str(offset + size)
                elif query.get("requestSyncToken", ["false"])[0] == "true":
                    out["nextSyncToken"] = f"sync-{s.version}"
                body = json.dumps(out).encode()
                if s.cut > 0:
                    s.cut -= 1
                    if s.cut == 0:
                        body = body[:len(body) // 2]
            return self.answer(200, body)
        if url.path == "/v1/contactGroups":
            groups = s.groups()
            out = {"contactGroups": groups[offset:offset + size], "totalItems": len(groups)}
            if offset + size < len(groups):
                out["nextPageToken"] = str(offset + size)
            return self.answer(200, json.dumps(out).encode())
        self.answer(404, error_body(404, "NOT_FOUND", "Requested entity was not found."))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--people", type=int, default=2500)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--photo-host", default="", help="the host name the photos' addresses name (this server's port)")
    parser.add_argument("--token", action="append", help="a bearer token taken (default good-token)")
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    server.log_path = args.log
    origin = f"https://{args.photo_host or '127.0.0.1'}:{server.server_address[1]}"
    server.state = State(args.people, origin)
    if args.token:
        server.state.tokens = set(args.token)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
