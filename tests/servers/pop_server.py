#!/usr/bin/python3
# A small scriptable POP3 server on loopback for what Dovecot will not do: no UIDL, UIDL lines
# without an id, ids shared by several messages, refused DELE or QUIT, a link dropped after the
# n-th RETR or on the RETR of one message, slow answers. The maildrop is a folder of files, taken
# in name order; a QUIT after DELE removes the files, as a real server's update state does.
#
#   pop_server.py --maildrop DIR [--user U --password P] [--no-uidl] [--empty-uidl]
#                 [--repeat-uidl N] [--refuse-dele] [--refuse-quit] [--drop-after-retr N]
#                 [--break-retr NAME] [--slow-ms N] [--slow-quit-ms N] [--cert FILE --key FILE]
#                 [--log FILE]
#
# --repeat-uidl N gives the same id to each run of N messages; --break-retr NAME drops the link
# whenever the message of that file name is asked for; --drop-after-retr N drops it right after
# the N-th RETR answer of each connection; --slow-quit-ms N answers a QUIT that makes deletions
# final only after N ms, as a server expunging a long series does. With --cert and --key, STLS is offered. Every command
# is written to --log (PASS without its argument). The port is printed on the first line.
import argparse
import os
import socket
import ssl
import sys
import threading
import time


def parse():
    p = argparse.ArgumentParser()
    p.add_argument("--maildrop", required=True)
    p.add_argument("--user", default="user")
    p.add_argument("--password", default="secret")
    p.add_argument("--no-uidl", action="store_true")
    p.add_argument("--empty-uidl", action="store_true")
    p.add_argument("--repeat-uidl", type=int, default=0)
    p.add_argument("--refuse-dele", action="store_true")
    p.add_argument("--refuse-quit", action="store_true")
    p.add_argument("--drop-after-retr", type=int, default=0)
    p.add_argument("--break-retr", default="")
    p.add_argument("--slow-ms", type=int, default=0)
    p.add_argument("--slow-quit-ms", type=int, default=0)
    p.add_argument("--cert", default="")
    p.add_argument("--key", default="")
    p.add_argument("--log", default="")
    return p.parse_args()


class Session:
    def __init__(self, args, conn, lock):
        self.args = args
        self.conn = conn
        self.file = conn.makefile("rb")
        self.lock = lock
        self.names = sorted(n for n in os.listdir(args.maildrop) if not n.startswith("."))
        self.deleted = set()
        self.retrs = 0
        self.authed = False

    def log(self, line):
        if not self.args.log:
            return
        if line.upper().startswith("PASS "):
            line = "PASS"
        with self.lock, open(self.args.log, "a") as f:
            f.write(line + "\n")

    def send(self, data):
        if self.args.slow_ms:
            time.sleep(self.args.slow_ms / 1000.0)
        self.conn.sendall(data)

    def body(self, number):
        with open(os.path.join(self.args.maildrop, self.names[number - 1]), "rb") as f:
            return f.read()

    def uid(self, number):
        if self.args.repeat_uidl:
            return "u%d" % ((number - 1) // self.args.repeat_uidl)
        return "u-" + self.names[number - 1]

    def listed(self):
        return [n for n in range(1, len(self.names) + 1) if n not in self.deleted]

    def number(self, text):
        try:
            n = int(text)
        except ValueError:
            return 0
        return n if 1 <= n <= len(self.names) and n not in self.deleted else 0

    def stuffed(self, data):
        lines = data.replace(b"\r\n", b"\n").split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()
        out = b"".join((b"." + l if l.startswith(b".") else l) + b"\r\n" for l in lines)
        return out + b".\r\n"

    def run(self):
        self.send(b"+OK scripted POP3 ready\r\n")
        while True:
            raw = self.file.readline()
            if not raw:
                return
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self.log(line)
            verb, _, rest = line.partition(" ")
            verb = verb.upper()
            if verb == "CAPA":
                caps = b"USER\r\nUIDL\r\nTOP\r\n" if not self.args.no_uidl else b"USER\r\nTOP\r\n"
                if self.args.cert and not isinstance(self.conn, ssl.SSLSocket):
                    caps += b"STLS\r\n"
                self.send(b"+OK\r\n" + caps + b".\r\n")
            elif verb == "STLS" and self.args.cert:
                self.send(b"+OK begin TLS\r\n")
                context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
                context.load_cert_chain(self.args.cert, self.args.key)
                self.conn = context.wrap_socket(self.conn, server_side=True)
                self.file = self.conn.makefile("rb")
            elif verb == "USER":
                self.user = rest
                self.send(b"+OK\r\n")
            elif verb == "PASS":
                if getattr(self, "user", "") == self.args.user and rest == self.args.password:
                    self.authed = True
                    self.send(b"+OK logged in\r\n")
                else:
                    self.send(b"-ERR authentication failed\r\n")
            elif verb == "QUIT":
                if self.args.refuse_quit and self.deleted:
                    self.send(b"-ERR cannot update the maildrop\r\n")
                else:
                    for n in self.deleted:
                        os.unlink(os.path.join(self.args.maildrop, self.names[n - 1]))
                    if self.deleted and self.args.slow_quit_ms:
                        time.sleep(self.args.slow_quit_ms / 1000.0)
                    self.send(b"+OK bye\r\n")
                return
            elif not self.authed:
                self.send(b"-ERR log in first\r\n")
            elif verb == "STAT":
                numbers = self.listed()
                self.send(b"+OK %d %d\r\n" % (len(numbers), sum(len(self.body(n)) for n in numbers)))
            elif verb == "LIST":
                numbers = self.listed()
                out = b"+OK %d messages\r\n" % len(numbers)
                out += b"".join(b"%d %d\r\n" % (n, len(self.body(n))) for n in numbers)
                self.send(out + b".\r\n")
            elif verb == "UIDL":
                if self.args.no_uidl:
                    self.send(b"-ERR no UIDL here\r\n")
                    continue
                out = b"+OK\r\n"
                for n in self.listed():
                    out += (b"%d\r\n" % n) if self.args.empty_uidl else (b"%d %s\r\n" % (n, self.uid(n).encode()))
                self.send(out + b".\r\n")
            elif verb in ("RETR", "TOP"):
                args = rest.split()
                n = self.number(args[0]) if args else 0
                if not n:
                    self.send(b"-ERR no such message\r\n")
                    continue
                data = self.body(n)
                if verb == "TOP":
                    head = data.replace(b"\r\n", b"\n").split(b"\n\n", 1)[0]
                    self.send(b"+OK\r\n" + self.stuffed(head + b"\n\n"))
                    continue
                if self.args.break_retr and self.names[n - 1] == self.args.break_retr:
                    return
                self.send(b"+OK %d octets\r\n" % len(data) + self.stuffed(data))
                self.retrs += 1
                if self.args.drop_after_retr and self.retrs >= self.args.drop_after_retr:
                    return
            elif verb == "DELE":
                n = self.number(rest.strip())
                if self.args.refuse_dele or not n:
                    self.send(b"-ERR cannot delete\r\n")
                else:
                    self.deleted.add(n)
                    self.send(b"+OK deleted\r\n")
            elif verb in ("NOOP", "RSET"):
                if verb == "RSET":
                    self.deleted.clear()
                self.send(b"+OK\r\n")
            else:
                self.send(b"-ERR unknown command\r\n")


def main():
    args = parse()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    lock = threading.Lock()

    def serve(conn):
        try:
            Session(args, conn, lock).run()
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
