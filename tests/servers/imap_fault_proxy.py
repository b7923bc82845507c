#!/usr/bin/python3
# A small IMAP proxy on loopback for fault tests: forwards to a real server, logs every command
# the client sends, and on demand answers the k-th matching command NO or BAD, drops the link
# before the command reaches the server, right after its tagged reply or in place of it (the
# server did the work, the client never hears so), strips capabilities
# from what the server announces, delays the server's answers, and rewrites the answers to a
# command as a hostile server would.
#
#   imap_fault_proxy.py --upstream 127.0.0.1:PORT [--rule VERB:NTH:ACTION]... [--strip NAME,...]
#                       [--delay-ms N] [--log FILE] [--rules-file FILE]
#
# VERB is the start of the command after its tag ("UID FETCH", "SELECT"; empty for every command), matched without regard
# to case; NTH counts the matching commands over all connections from 1, or is * for every one;
# ACTION is NO, BAD, DROP_BEFORE, DROP_AFTER, DROP_REPLY, SILENT (the command is swallowed and
# never answered, the link left open: a server that stopped answering) or TRICKLE (swallowed, and
# an untagged line sent a byte every 100 ms from then on: a server that trickles), or a rewrite of the server's answers to
# that command: EXISTS=N (every "* k EXISTS" says N), SEARCH_ADD=A-B or SEARCH_ADD=A (UIDs added to
# the "* SEARCH" answer), UID=A>B (the FETCH answer of UID A says UID B), BREAK_UID=A (the FETCH
# answer of UID A gets an item without a value, which no reader can take), TAG=X (the tagged
# answer comes under tag X). --rules-file names a file of rules, one a line, read again whenever
# it changes (the counts start again then), so a test can make the server hostile and sane again.
# The proxy prints its listening port on the first line of stdout.
import argparse
import re
import socket
import sys
import threading
import time

LITERAL = re.compile(rb"\{(\d+)\+?\}\r\n$")


REWRITES = ("EXISTS=", "SEARCH_ADD=", "UID=", "BREAK_UID=", "TAG=")


def parse_rule(text):
    # The action may hold colons of its own only after "=", so the verb and count come first.
    head, action = (text.split("=", 1)[0], "=" + text.split("=", 1)[1]) if "=" in text else (text, "")
    verb, nth, name = head.rsplit(":", 2)
    return {"verb": verb.upper().encode(), "nth": 0 if nth == "*" else int(nth), "action": name.upper() + action,
            "seen": 0}


class Rules:
    def __init__(self, rule_texts, path=""):
        self.lock = threading.Lock()
        self.rules = [parse_rule(t) for t in rule_texts]
        self.path = path
        self.stamp = None
        self.file_rules = []

    def _reload(self):
        if not self.path:
            return
        try:
            import os
            stat = os.stat(self.path)
            stamp = (stat.st_mtime_ns, stat.st_size)
        except OSError:
            stamp = None
        if stamp == self.stamp:
            return
        self.stamp = stamp
        self.file_rules = []
        if stamp is None:
            return
        with open(self.path) as f:
            self.file_rules = [parse_rule(line.strip()) for line in f if line.strip()]

    def action_for(self, command):
        """The action for this command (its text after the tag), or None; counts every match."""
        with self.lock:
            self._reload()
            chosen = None
            for r in self.rules + self.file_rules:
                if command.upper().startswith(r["verb"]):
                    r["seen"] += 1
                    if (r["nth"] == 0 or r["seen"] == r["nth"]) and chosen is None:
                        chosen = r["action"]
            return chosen


EXISTS_LINE = re.compile(rb"^\* \d+ EXISTS\r\n$", re.I)
FETCH_UID = re.compile(rb"^(\* \d+ FETCH \(.*?\bUID )(\d+)\b", re.I)


def rewrite_untagged(out, action):
    """One untagged answer (its line with any literals) as the rewrite makes it."""
    name, _, arg = action.partition("=")
    if name == "EXISTS" and EXISTS_LINE.match(out):
        return b"* %s EXISTS\r\n" % arg.encode()
    if name == "SEARCH_ADD" and out.upper().startswith(b"* SEARCH"):
        low, _, high = arg.partition("-")
        extra = range(int(low), int(high or low) + 1)
        return out.rstrip(b"\r\n") + b"".join(b" %d" % u for u in extra) + b"\r\n"
    m = FETCH_UID.match(out)
    if name == "UID" and m:
        old, new = arg.split(">")
        if m.group(2) == old.encode():
            return m.group(1) + new.encode() + out[m.end():]
    if name == "BREAK_UID" and m and m.group(2) == arg.encode():
        body = out.rstrip(b"\r\n")
        if body.endswith(b")"):
            return body[:-1] + b" JUNK)\r\n"
    return out


class Log:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "ab", buffering=0) if path else None

    def command(self, conn_id, line):
        if not self.file:
            return
        # LOGIN and AUTHENTICATE carry secrets: only their verb is kept.
        parts = line.split(b" ", 2)
        if len(parts) >= 2 and parts[1].upper() in (b"LOGIN", b"AUTHENTICATE"):
            line = parts[0] + b" " + parts[1] + b" ***\r\n"
        with self.lock:
            self.file.write(b"%d %s" % (conn_id, line if line.endswith(b"\n") else line + b"\r\n"))


def read_line(sock_file):
    line = sock_file.readline()
    return line if line else None


def read_exact(sock_file, n):
    data = b""
    while len(data) < n:
        chunk = sock_file.read(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def strip_capabilities(line, names):
    if not names or b"CAPABILITY" not in line.upper():
        return line
    out = []
    for w in line.rstrip(b"\r\n").split(b" "):
        core = w.rstrip(b"]")
        if core.upper() in names:
            # The last name of a bracketed list carries the closing bracket.
            if w.endswith(b"]") and out:
                out[-1] += b"]"
            continue
        out.append(w)
    return b" ".join(out) + b"\r\n"


class Connection(threading.Thread):
    counter = 0
    counter_lock = threading.Lock()

    def __init__(self, client, args, rules, log):
        super().__init__(daemon=True)
        with Connection.counter_lock:
            Connection.counter += 1
            self.id = Connection.counter
        self.client = client
        self.args = args
        self.rules = rules
        self.log = log
        self.drop_after = set()  # tags whose tagged reply ends the link
        self.drop_reply = set()  # tags whose tagged reply is held back and ends the link
        self.rewrite = {}  # tag: the rewrite of the answers to its command
        self.lock = threading.Lock()
        self.closed = False
        # Tags sent on and not yet answered: an injected answer or drop waits for them, so a
        # pipelining client sees the answers in the order of its commands.
        self.outstanding = set()
        self.answered = threading.Condition(self.lock)

    def close(self):
        with self.answered:
            if self.closed:
                return
            self.closed = True
            self.answered.notify_all()
        for s in (self.client, getattr(self, "server", None)):
            if s is None:
                continue
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def send_client(self, data):
        with self.lock:
            if not self.closed:
                self.client.sendall(data)

    def run(self):
        host, port = self.args.upstream.rsplit(":", 1)
        try:
            self.server = socket.create_connection((host, int(port)))
        except OSError:
            self.client.close()
            return
        threading.Thread(target=self.server_to_client, daemon=True).start()
        try:
            self.client_to_server()
        except OSError:
            pass
        self.close()

    def trickle(self):
        text = b"* OK [ALERT] still working\r\n"
        i = 0
        while not self.closed:
            try:
                self.send_client(text[i:i + 1])
            except OSError:
                return
            i = (i + 1) % len(text)
            time.sleep(0.1)

    def client_to_server(self):
        src = self.client.makefile("rb")
        while True:
            line = read_line(src)
            if line is None:
                return
            self.log.command(self.id, line)
            parts = line.split(b" ", 1)
            tag = parts[0]
            command = parts[1] if len(parts) > 1 else b""
            action = self.rules.action_for(command) if tag and tag != b"DONE\r\n" else None
            literal_bytes = []
            m = LITERAL.search(line)
            if action in ("NO", "BAD", "DROP_BEFORE"):
                with self.answered:
                    self.answered.wait_for(lambda: not self.outstanding or self.closed, timeout=10)
            if action in ("NO", "BAD"):
                # The command's literals are read and thrown away, the answer comes from here.
                while m:
                    if b"+}" not in line[-8:]:
                        self.send_client(b"+ go ahead\r\n")
                    if read_exact(src, int(m.group(1))) is None:
                        return
                    line = read_line(src)
                    if line is None:
                        return
                    m = LITERAL.search(line)
                self.send_client(b"%s %s [UNAVAILABLE] injected fault\r\n" % (tag, action.encode()))
                continue
            if action == "DROP_BEFORE":
                return
            if action == "SILENT":
                continue
            if action == "TRICKLE":
                threading.Thread(target=self.trickle, daemon=True).start()
                continue
            with self.lock:
                if action == "DROP_AFTER":
                    self.drop_after.add(tag)
                if action == "DROP_REPLY":
                    self.drop_reply.add(tag)
                if action and action.startswith(REWRITES):
                    self.rewrite[tag] = action
                if tag and tag != b"DONE\r\n":
                    self.outstanding.add(tag)
            self.server.sendall(line)
            while m:
                data = read_exact(src, int(m.group(1)))
                if data is None:
                    return
                self.server.sendall(data)
                line = read_line(src)
                if line is None:
                    return
                self.server.sendall(line)
                m = LITERAL.search(line)

    def server_to_client(self):
        src = self.server.makefile("rb")
        strip = {n.strip().upper().encode() for n in self.args.strip.split(",") if n.strip()}
        try:
            while True:
                line = read_line(src)
                if line is None:
                    break
                if self.args.delay_ms:
                    time.sleep(self.args.delay_ms / 1000.0)
                out = strip_capabilities(line, strip)
                m = LITERAL.search(line)
                while m:
                    data = read_exact(src, int(m.group(1)))
                    if data is None:
                        break
                    rest = read_line(src) or b""
                    out += data + rest
                    m = LITERAL.search(rest)
                tag = line.split(b" ", 1)[0]
                with self.lock:
                    if tag in self.drop_reply:
                        break
                    if tag == b"*":
                        for action in list(self.rewrite.values()):
                            out = rewrite_untagged(out, action)
                    elif tag in self.rewrite:
                        action = self.rewrite.pop(tag)
                        if action.startswith("TAG="):
                            out = action[4:].encode() + out[len(tag):]
                self.send_client(out)
                with self.answered:
                    drop = tag in self.drop_after
                    self.outstanding.discard(tag)
                    self.answered.notify_all()
                if drop:
                    break
        except OSError:
            pass
        self.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--upstream", required=True)
    p.add_argument("--listen", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--rule", action="append", default=[])
    p.add_argument("--strip", default="")
    p.add_argument("--delay-ms", type=int, default=0)
    p.add_argument("--log", default="")
    p.add_argument("--rules-file", default="")
    args = p.parse_args()
    rules = Rules(args.rule, args.rules_file)
    log = Log(args.log)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.listen, args.port))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        Connection(client, args, rules, log).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
