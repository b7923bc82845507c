#!/usr/bin/env python3
"""The demo's spam filter: a word list trained on a small corpus, and three junk messages.

Usage: demo-spam.py train HOME       # the word list in HOME/General/bogofilter, once
       demo-spam.py junk STATE_DIR   # three junk messages for demo-deliver.py, once

train writes a corpus of made-up spam and good mail to a temporary folder and registers it with
bogofilter (nothing happens without bogofilter, or when the word list is there already). junk
puts three junk messages beside the newsletters demo-deliver.py delivers as new mail once the
program has had its first look at the Inbox, so the filter judges them as they come.
"""

import email.utils
import os
import random
import shutil
import subprocess
import sys
import tempfile

SPAM_WORDS = ["viagra", "lottery", "winner", "cheap", "pills", "casino", "bitcoin", "prize", "refinance", "offer",
              "unsubscribe", "discount", "millions", "inheritance", "urgent", "claim", "wire", "bonus"]
GOOD_WORDS = ["meeting", "agenda", "minutes", "project", "review", "deadline", "lunch", "tomorrow", "report",
              "budget", "design", "release", "notes", "weekend", "family", "schedule", "draft", "question"]
JUNK = [
    ("Lottery Office <winner@prize-claims.example.net>", "You are our lottery winner, claim your prize now",
     "Dear winner, your lottery prize of millions waits. Claim it urgent, wire the fee today."),
    ("Pharmacy Deals <offers@cheap-pills.example.net>", "Cheap pills at a discount, offer ends today",
     "Cheap pills, viagra at a discount. This offer ends today, unsubscribe any time."),
    ("Casino Royale <bonus@casino-bonus.example.net>", "Your casino bonus is waiting: claim it now",
     "Your casino bonus and bitcoin prize are waiting. Claim the bonus now, urgent offer."),
]
MARK = "junk-written"


def message(n, spam, rnd):
    words = SPAM_WORDS if spam else GOOD_WORDS
    body = " ".join(rnd.choice(words) for _ in range(60))
    return (f"From: {'promo' if spam else 'colleague'}@corpus.example.org\r\nTo: alice@demo.skylark.invalid\r\n"
            f"Subject: {words[n % len(words)]} {words[(n + 3) % len(words)]}\r\n"
            f"Message-ID: <{n}.{'s' if spam else 'g'}@corpus.example.org>\r\n\r\n{body}\r\n").encode()


def train(home):
    program = shutil.which("bogofilter")
    if not program:
        print("demo-spam: bogofilter is not installed; the demo's filter stays untrained", file=sys.stderr)
        return 0
    folder = os.path.join(home, "General", "bogofilter")
    if os.path.exists(os.path.join(folder, "wordlist.db")):
        return 0
    os.makedirs(folder, mode=0o700, exist_ok=True)
    rnd = random.Random(192)
    with tempfile.TemporaryDirectory() as corpus:
        for spam, flag in ((True, "-s"), (False, "-n")):
            names = []
            for n in range(60):
                name = os.path.join(corpus, f"{'s' if spam else 'g'}{n}")
                with open(name, "wb") as f:
                    f.write(message(n, spam, rnd))
                names.append(name)
            subprocess.run([program, "-d", folder, flag, "-B", *names], check=True, timeout=120)
    print("demo-spam: the word list is trained", file=sys.stderr)
    return 0


def junk(state):
    if os.path.exists(os.path.join(state, MARK)):
        return 0
    folder = os.path.join(state, "newsletters")
    os.makedirs(folder, exist_ok=True)
    for n, (sender, subject, text) in enumerate(JUNK):
        body = (f"From: {sender}\r\nTo: Alice Demo <alice@demo.skylark.invalid>\r\nSubject: {subject}\r\n"
                f"Date: {email.utils.formatdate(localtime=True)}\r\nMessage-ID: <junk-{n}@demo.skylark.invalid>\r\n"
                "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                f"{text}\r\n").encode()
        name = os.path.join(folder, f"zz-junk-{n}.eml")
        with open(name + ".part", "wb") as f:
            f.write(body)
        os.replace(name + ".part", name)
    with open(os.path.join(state, MARK), "w", encoding="utf-8"):
        pass
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("train", "junk"):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    return train(sys.argv[2]) if sys.argv[1] == "train" else junk(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
