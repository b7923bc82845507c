#!/usr/bin/env python3
"""The demo's newsletters arrive as new mail, so that the demo rule "Newsletters" files them.

The demo mailbox is written with its newsletters (The Weekly Digest) in the Inbox. A demo run
takes them out before the program starts and gives them back once the program has had its first
look at the Inbox: then they are new mail, which the program's rules see (what is there at the
first look is the account's history, which rules leave alone).

Usage: demo-deliver.py prepare SERVERS_ENV STATE_DIR   # before the program starts
       demo-deliver.py deliver SERVERS_ENV STATE_DIR   # beside it, until delivered

prepare makes the folder "Newsletters", moves the Inbox's newsletters into STATE_DIR/newsletters
and leaves a welcome note in the Inbox (with SKYLARK_DEMO_GOOGLE=1 also, once, a message from a
Google contact of the demo Gmail account). The note stays \\Recent until a session selects the
Inbox: deliver waits for that (STATUS RECENT), then appends the newsletters back, each with its
flags and date, and empties STATE_DIR/newsletters. With nothing waiting, deliver ends at once.
Every wait is bounded.
"""

import email.utils
import imaplib
import json
import os
import ssl
import sys
import time

SENDER = "digest@news.example.com"
FOLDER = "Newsletters"
WELCOME_ID = "<welcome.demo@demo.skylark.invalid>"
# With SKYLARK_DEMO_GOOGLE=1: a message from one of the demo Gmail account's Google contacts (the
# People stand-in's person 10, who has a photo), so that the Inbox shows that photo beside it.
GOOGLE_ID = "<google-person.demo@demo.skylark.invalid>"
GOOGLE_SENDER = "Person 10 Family <person10@people.example>"
WAIT_SECONDS = 600


def servers(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.strip().partition("=")
            if sep:
                values[key] = value
    return values


def connect(env):
    context = ssl.create_default_context(cafile=env["SKYLARK_TEST_CA"])
    imap = imaplib.IMAP4_SSL("127.0.0.1", int(env["SKYLARK_TEST_IMAPS_PORT"]), ssl_context=context, timeout=30)
    imap.login(env["SKYLARK_DEMO_USER"], env["SKYLARK_DEMO_PASSWORD"])
    return imap


def ok(answer, what):
    kind, data = answer
    if kind != "OK":
        raise RuntimeError(f"{what}: {kind} {data!r}")
    return data


def waiting(state):
    folder = os.path.join(state, "newsletters")
    os.makedirs(folder, exist_ok=True)
    return folder, sorted(n for n in os.listdir(folder) if n.endswith(".eml"))


def prepare(env, state):
    folder, pending = waiting(state)
    imap = connect(env)
    try:
        kind, _ = imap.create(FOLDER)  # NO when it is there already
        imap.subscribe(FOLDER)
        ok(imap.select("INBOX"), "SELECT INBOX")
        uids = ok(imap.uid("SEARCH", None, "FROM", f'"{SENDER}"'), "SEARCH")[0].split()
        for number, uid in enumerate(uids):
            data = ok(imap.uid("FETCH", uid, "(FLAGS INTERNALDATE BODY.PEEK[])"), "FETCH")
            head, body = data[0][0], data[0][1]
            flags = [f.decode() for f in imaplib.ParseFlags(head) if f.decode() != "\\Recent"]
            when = imaplib.Internaldate2tuple(head)
            name = os.path.join(folder, f"{int(uid):08d}")
            with open(name + ".json", "w", encoding="utf-8") as f:
                json.dump({"flags": flags, "when": time.mktime(when) if when else None}, f)
            with open(name + ".eml.part", "wb") as f:
                f.write(body)
            os.replace(name + ".eml.part", name + ".eml")
        if uids:
            ok(imap.uid("STORE", b",".join(uids), "+FLAGS.SILENT", "(\\Deleted)"), "STORE")
            ok(imap.expunge(), "EXPUNGE")
        _, pending = waiting(state)
        welcome = ok(imap.uid("SEARCH", None, "HEADER", "Message-ID", f'"{WELCOME_ID}"'), "SEARCH")[0].split()
        google = ok(imap.uid("SEARCH", None, "HEADER", "Message-ID", f'"{GOOGLE_ID}"'), "SEARCH")[0].split()
        imap.close()
        if os.environ.get("SKYLARK_DEMO_GOOGLE") == "1" and not google:
            note = (
                f"From: {GOOGLE_SENDER}\r\n"
                "To: Alice Demo <alice@demo.skylark.invalid>\r\n"
                "Subject: Photos from the climbing weekend\r\n"
                f"Date: {email.utils.formatdate(localtime=True)}\r\n"
                f"Message-ID: {GOOGLE_ID}\r\n"
                "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                "Hi Alice, the pictures are in the shared album. See you next Saturday!\r\n"
            ).encode()
            ok(imap.append("INBOX", None, None, note), "APPEND")
        if pending and not welcome:
            note = (
                "From: Skylark Demo <demo@demo.skylark.invalid>\r\n"
                "To: Alice Demo <alice@demo.skylark.invalid>\r\n"
                "Subject: Welcome to the demo: the newsletters are on their way\r\n"
                f"Date: {email.utils.formatdate(localtime=True)}\r\n"
                f"Message-ID: {WELCOME_ID}\r\n"
                "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                "The Weekly Digest arrives in a moment, and the rule \"Newsletters\" files it\r\n"
                "into the folder Newsletters as it comes.\r\n"
            ).encode()
            ok(imap.append("INBOX", None, None, note), "APPEND")
    finally:
        imap.logout()
    print(f"demo-deliver: {len(pending)} newsletters wait for the program's first look at the Inbox", file=sys.stderr)


def deliver(env, state):
    folder, pending = waiting(state)
    if not pending:
        return 0
    deadline = time.monotonic() + WAIT_SECONDS
    imap = connect(env)
    try:
        # The welcome note is \Recent until a session selects the Inbox (STATUS claims nothing).
        while True:
            answer = ok(imap.status("INBOX", "(RECENT)"), "STATUS")[0].decode()
            recent = int(answer.rsplit("RECENT", 1)[1].strip(" )"))
            if recent == 0:
                break
            if time.monotonic() > deadline:
                print("demo-deliver: the program never looked at the Inbox; the newsletters wait", file=sys.stderr)
                return 1
            time.sleep(0.5)
        time.sleep(2)
        for name in pending:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                body = f.read()
            meta = {}
            try:
                with open(path[:-4] + ".json", encoding="utf-8") as f:
                    meta = json.load(f)
            except OSError:
                pass
            flags = "(" + " ".join(meta.get("flags") or []) + ")"
            when = imaplib.Time2Internaldate(meta["when"]) if meta.get("when") else None
            ok(imap.append("INBOX", flags, when, body), "APPEND")
            os.remove(path)
            if os.path.exists(path[:-4] + ".json"):
                os.remove(path[:-4] + ".json")
    finally:
        imap.logout()
    print(f"demo-deliver: {len(pending)} newsletters delivered", file=sys.stderr)
    return 0


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("prepare", "deliver"):
        print(__doc__.strip().splitlines()[4], file=sys.stderr)
        return 2
    env = servers(sys.argv[2])
    if sys.argv[1] == "prepare":
        prepare(env, sys.argv[3])
        return 0
    return deliver(env, sys.argv[3])


if __name__ == "__main__":
    sys.exit(main())
