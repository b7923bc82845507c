#!/usr/bin/env python3
"""The demo's contacts folder: 200 vCards in the vdir layout (one <UID>.vcf a person), the demo
mailbox's correspondents first, each with a small photo of their own colour, then people the
mailbox does not know. Deterministic; an existing folder is left as it is.

    demo-contacts.py FOLDER
"""
import base64
import importlib.util
import os
import random
import struct
import sys
import zlib

# The demo mailbox's correspondents, from the script that writes the mailbox.
_spec = importlib.util.spec_from_file_location("demo_mailbox", os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo-mailbox.py"))
_mailbox = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_mailbox)
PEOPLE = _mailbox.PEOPLE
FIRST = ["Ada", "Bruno", "Carla", "Dario", "Elin", "Farid", "Gina", "Hugo", "Ines", "Jakob", "Kira", "Luca",
         "Maja", "Nils", "Olga", "Pavel", "Rosa", "Sami", "Tilda", "Umar", "Vera", "Wim", "Xenia", "Yusuf", "Zora"]
LAST = ["Achterberg", "Bianchi", "Costa", "Dahl", "Eriksen", "Ferreira", "Gruber", "Horvat", "Ito", "Jansen",
        "Kowalczyk", "Laine", "Moreau", "Novak", "Olsen", "Petrov", "Quist", "Rossi", "Silva", "Tamm"]


def png(size, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * size for _ in range(size))
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def folded(line):
    out, width = [], 75
    while len(line) > width:
        out.append(line[:width])
        line = " " + line[width:]
        width = 75
    out.append(line)
    return "\r\n".join(out) + "\r\n"


def card(uid, name, mail, photo=None, categories=None):
    first, _, last = name.partition(" ")
    text = "BEGIN:VCARD\r\nVERSION:3.0\r\n" + folded("UID:" + uid)
    text += folded(f"N:{last};{first};;;") + folded("FN:" + name) + folded("EMAIL;TYPE=INTERNET:" + mail)
    if categories:
        text += folded("CATEGORIES:" + ",".join(categories))
    if photo:
        text += folded("PHOTO;ENCODING=b;TYPE=PNG:" + base64.b64encode(photo).decode())
    return text + "END:VCARD\r\n"


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = sys.argv[1]
    if os.path.isdir(folder) and any(n.endswith(".vcf") for n in os.listdir(folder)):
        return 0
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(183)
    people = [(n, m, True) for n, m in PEOPLE]
    while len(people) < 200:
        i = len(people)
        first, last = FIRST[i % len(FIRST)], LAST[(i * 7) % len(LAST)]
        people.append((f"{first} {last}", f"{first.lower()}.{last.lower()}{i}@contacts.example", False))
    for i, (name, mail, known) in enumerate(people):
        uid = f"demo-contact-{i:03d}"
        photo = png(48, (rng.randrange(60, 220), rng.randrange(60, 220), rng.randrange(60, 220))) if known else None
        groups = ["Correspondents"] if known else (["Hiking"] if i % 9 == 0 else None)
        with open(os.path.join(folder, uid + ".vcf"), "w", encoding="utf-8", newline="") as f:
            f.write(card(uid, name, mail, photo, groups))
    return 0


if __name__ == "__main__":
    sys.exit(main())
