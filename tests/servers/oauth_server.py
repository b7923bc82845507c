#!/usr/bin/env python3
"""A loopback stand-in for Google's OAuth 2 endpoints, for the sign-in and refresh tests.

  /authorize  answers the consent page with a redirect to redirect_uri carrying a code and the
              state, as the user's "Allow" would; the signed-in user is the login_hint.
  /token      the code grant (PKCE S256 checked, redirect_uri must match) and the refresh grant.
  /profile    {"emailAddress": …} for a bearer token it issued.
  /control    POST {"mode": …} sets how the next answers go wrong; GET /stats counts requests.

Modes: normal, invalid_grant, 500, slow, wrong_email, bad_json, no_expires, negative_expires,
same_token, rotate. Prints "PORT <n>" once it listens (port 0 picks a free one).
"""
import argparse
import base64
import hashlib
import json
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
state = {
    "mode": "normal",
    "codes": {},      # code -> {challenge, redirect_uri, client_id, user}
    "refresh": {},    # refresh token -> user
    "access": {},     # access token -> user
    "counter": 0,
    "last_access": None,
    "stats": {"code": 0, "refresh": 0, "profile": 0, "authorize": 0},
    "last_form": {},
}


def next_id(prefix):
    state["counter"] += 1
    return "%s-%d" % (prefix, state["counter"])


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, content_type="application/json", headers=None):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def send_json(self, status, obj):
        self.send(status, json.dumps(obj))

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        if url.path == "/authorize":
            with lock:
                state["stats"]["authorize"] += 1
                code = next_id("code")
                state["codes"][code] = {
                    "challenge": query.get("code_challenge", ""),
                    "method": query.get("code_challenge_method", ""),
                    "redirect_uri": query.get("redirect_uri", ""),
                    "client_id": query.get("client_id", ""),
                    "user": query.get("login_hint", ""),
                    "scope": query.get("scope", ""),
                }
            target = query.get("redirect_uri", "") + "?" + urllib.parse.urlencode(
                {"code": code, "state": query.get("state", "")})
            self.send(302, "", "text/plain", {"Location": target})
        elif url.path == "/profile":
            auth = self.headers.get("Authorization", "")
            token = auth[7:] if auth.startswith("Bearer ") else ""
            with lock:
                state["stats"]["profile"] += 1
                user = state["access"].get(token)
                mode = state["mode"]
            if user is None:
                return self.send_json(401, {"error": {"code": 401}})
            if mode == "wrong_email":
                user = "someone.else@example.com"
            self.send_json(200, {"emailAddress": user})
        elif url.path == "/stats":
            with lock:
                self.send_json(200, dict(state["stats"], mode=state["mode"], last_form=state["last_form"]))
        else:
            self.send_json(404, {"error": "not_found"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length).decode()
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/control":
            body = json.loads(raw or "{}")
            with lock:
                if "mode" in body:
                    state["mode"] = body["mode"]
                if body.get("reset"):
                    state["stats"] = {k: 0 for k in state["stats"]}
                    state["last_access"] = None
                if "refresh_token" in body:
                    state["refresh"][body["refresh_token"]] = body.get("user", "")
            return self.send_json(200, {"ok": True})
        if url.path != "/token":
            return self.send_json(404, {"error": "not_found"})
        form = dict(urllib.parse.parse_qsl(raw, keep_blank_values=True))
        with lock:
            mode = state["mode"]
            state["last_form"] = {k: v for k, v in form.items() if k in ("grant_type", "client_id", "client_secret", "redirect_uri")}
            grant = form.get("grant_type")
            if grant == "authorization_code":
                state["stats"]["code"] += 1
            elif grant == "refresh_token":
                state["stats"]["refresh"] += 1
        if mode == "slow":
            time.sleep(5)
        if mode == "500":
            return self.send(500, "<html>Internal error</html>", "text/html")
        if mode == "bad_json":
            return self.send(200, '{"access_token": "at-x", "expires_in": 36', "application/json")
        if mode == "invalid_grant":
            return self.send_json(400, {"error": "invalid_grant", "error_description": "Token has been expired or revoked."})
        with lock:
            if grant == "authorization_code":
                entry = state["codes"].pop(form.get("code", ""), None)
                if entry is None:
                    return self.send_json(400, {"error": "invalid_grant", "error_description": "unknown code"})
                verifier = form.get("code_verifier", "")
                digest = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
                if entry["method"] != "S256" or digest != entry["challenge"] or len(verifier) < 43:
                    return self.send_json(400, {"error": "invalid_grant", "error_description": "code_verifier mismatch"})
                if form.get("redirect_uri") != entry["redirect_uri"]:
                    return self.send_json(400, {"error": "redirect_uri_mismatch"})
                user = entry["user"]
                refresh = next_id("rt")
                state["refresh"][refresh] = user
            elif grant == "refresh_token":
                user = state["refresh"].get(form.get("refresh_token", ""))
                if user is None:
                    return self.send_json(400, {"error": "invalid_grant"})
                refresh = next_id("rt") if mode == "rotate" else None
                if refresh:
                    state["refresh"][refresh] = user
            else:
                return self.send_json(400, {"error": "unsupported_grant_type"})
            if mode == "same_token" and state["last_access"]:
                access = state["last_access"]
            else:
                access = next_id("at")
            state["access"][access] = user
            state["last_access"] = access
        reply = {"access_token": access, "token_type": "Bearer", "scope": "https://mail.google.com/"}
        if mode == "negative_expires":
            reply["expires_in"] = -30
        elif mode != "no_expires":
            reply["expires_in"] = 3600
        if refresh:
            reply["refresh_token"] = refresh
        self.send_json(200, reply)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
