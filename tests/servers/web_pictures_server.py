#!/usr/bin/env python3
"""A loopback https stand-in for the web the sender pictures may ask, when the user allows it:
Gravatar's avatar API and a sender's site. Prints "PORT <n>" once it listens; one log line per
request ("<host> <path>") goes to --log.

Paths, as Gravatar publishes them: /avatar/<md5>?s=<size>&d=404 answers the picture of the hash
listed in --pictures (a JSON object: md5 -> "png", "500" or "404"), else 404. Beside them:
/redirect?to=<url> (302 to the URL), /huge (20 MB that claim to be a PNG). With --default png, a hash
not listed gets a picture of a colour of its own (the demo's stand-in: every stranger has one).

Senders' sites, each under /site/<domain>/, as the sites' own pages and icons would answer:
page.example's home page is itself a 48-px picture; touch.example has /apple-touch-icon.png (64 px);
relative.example's page links "img/icon.png" and protorel.example's a protocol-relative
"//<host>/site/protorel.example/icons/i.png" (both 64 px, as "shortcut icon" and "icon");
small.example has only a 16-px /favicon.ico; huge.example's touch icon is 20 MB; slow.example never
answers its home page. Any other domain: a page without links and a 64-px /favicon.ico."""

import argparse
import hashlib
import http.server
import json
import socketserver
import ssl
import struct
import sys
import threading
import urllib.parse
import zlib

log_lock = threading.Lock()


def png(width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def answer(self, status, body=b"", kind="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        with log_lock, open(self.server.log_path, "a") as log:
            log.write(f"{self.headers.get('Host', '')} {self.path}\n")
        if url.path.startswith("/avatar/"):
            digest = url.path[len("/avatar/"):]
            kind = self.server.pictures.get(digest, self.server.default)
            if kind == "png":
                colour = (17, 201, 187)
                if digest not in self.server.pictures and len(digest) >= 6:
                    colour = tuple(int(digest[i:i + 2], 16) for i in (0, 2, 4))
                return self.answer(200, png(96, 96, colour), "image/png")
            return self.answer(int(kind), b"no picture")
        if url.path == "/redirect":
            to = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            return self.answer(302, b"", extra=[("Location", to)])
        if url.path == "/huge":
            body = png(8, 8, (1, 2, 3)) + b"\x00" * (20 * 1024 * 1024)
            return self.answer(200, body, "image/png")
        if url.path.startswith("/site/"):
            return self.site(url.path[len("/site/"):])
        return self.answer(404, b"nothing here")

    def site(self, rest):
        domain, _, path = rest.partition("/")
        icon = lambda side: self.answer(200, png(side, side, (200, 40, 40)), "image/png")
        page = lambda body: self.answer(200, body.encode(), "text/html; charset=utf-8")
        if domain == "slow.example":
            threading.Event().wait(30)
            return self.answer(404, b"late")
        if path == "":
            if domain == "page.example":
                return icon(48)
            if domain == "relative.example":
                return page('<html><head><link rel="shortcut icon" href="img/icon.png"></head></html>')
            if domain == "protorel.example":
                host = self.headers.get("Host", "")
                return page(f"<html><head><LINK REL='icon' HREF='//{host}/site/protorel.example/icons/i.png'/></head></html>")
            return page("<html><head><title>no icons</title></head></html>")
        if path == "apple-touch-icon.png" and domain == "touch.example":
            return icon(64)
        if path == "apple-touch-icon.png" and domain == "huge.example":
            return self.answer(200, png(64, 64, (1, 2, 3)) + b"\x00" * (20 * 1024 * 1024), "image/png")
        if path in ("img/icon.png", "icons/i.png"):
            return icon(64)
        if path == "favicon.ico":
            if domain == "small.example":
                return icon(16)
            if domain not in ("page.example", "touch.example", "relative.example", "protorel.example", "huge.example"):
                return icon(64)
        return self.answer(404, b"nothing here")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--pictures", required=True)
    parser.add_argument("--default", default="404", help="the answer for a hash not listed: 404 or png")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.log_path = args.log
    server.default = args.default
    with open(args.pictures) as f:
        server.pictures = json.load(f)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
