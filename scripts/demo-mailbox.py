#!/usr/bin/env python3
"""Writes Skylark's demo mailbox: a Dovecot Maildir ("fs" layout) full of generated mail.

Everything is made here from our own text, the same every run (a fixed seed and a fixed
anchor date), so pictures taken of it stay comparable:
- Inbox with a few thousand messages, conversations of 1 to 30 messages, read and unread,
  flagged, answered; newsletters in HTML with remote images and tracking links; messages with
  inline images by cid:; attachments (PDF, PNG, JPEG-less PNG photo stand-in, an office file,
  a winmail.dat); text in Cyrillic, Chinese, Japanese and Arabic; one message in windows-1251
  sent without a charset;
- Sent, Drafts, Archive and nested folders (Archive/2025, Projects/Skylark/Design, ...);
- Lists/Bulk with 20,000 messages.

Usage: demo-mailbox.py MAILDIR [--bulk N] [--inbox N]
       demo-mailbox.py MAILDIR --pop N
       demo-mailbox.py --mbox FILE
MAILDIR is the user's Maildir folder (…/alice/Maildir); its INBOX, Sent, … are made below it.
With --pop only an INBOX of N single messages is written: the demo's POP3 mailbox.
With --mbox an mbox file of old mail is written instead (mboxrd: body lines beginning "From "
quoted with ">", status marks, Received lines, one message without Message-ID), for the demo's
local account "Archive" to import.
"""

import argparse
import base64
import datetime as dt
import email.charset
import email.utils
import io
import os
import random
import re
import struct
import sys
import zipfile
import zlib
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.image import MIMEImage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

ANCHOR = dt.datetime(2026, 12, 15, 17, 30, tzinfo=dt.timezone.utc)
DOMAIN = "example.org"
OWNER = ("Alice Lark", "alice@localhost")

PEOPLE = [
    ("Noah Fielding", "noah@example.org"), ("Mira Castell", "mira@example.net"),
    ("Tomasz Wrzos", "tomasz@example.com"), ("Leila Haddad", "leila@example.org"),
    ("Jonas Eberhart", "jonas@example.net"), ("Priya Raman", "priya@example.com"),
    ("Oskar Lund", "oskar@example.org"), ("Chloé Marchand", "chloe@example.fr"),
    ("Hiroshi Tanabe", "hiroshi@example.jp"), ("Amara Okafor", "amara@example.com"),
    ("Dmitri Sokolov", "dmitri@example.ru"), ("Sofia Lindqvist", "sofia@example.se"),
    ("Wei Chen", "wei@example.cn"), ("Fatima Zahra", "fatima@example.ma"),
    ("Rafael Duarte", "rafael@example.br"), ("Greta Vogel", "greta@example.de"),
]
NON_LATIN = [
    ("Анна Воронова", "anna@example.ru", "Отчёт за квартал",
     "Привет!\n\nПрисылаю отчёт за квартал. Посмотри, пожалуйста, раздел о расходах до пятницы.\n\nСпасибо,\nАнна"),
    ("王小明", "xiaoming@example.cn", "下周的会议安排",
     "你好，\n\n下周二上午十点开会，讨论新版本的发布计划。请准备好你的进度报告。\n\n谢谢！\n小明"),
    ("佐藤 美咲", "misaki@example.jp", "写真を送ります",
     "こんにちは。\n\n先週の旅行の写真を何枚か送ります。とても楽しかったです。\n\nまたね、\n美咲"),
    ("سارة منصور", "sara@example.ae", "دعوة إلى حفل الافتتاح",
     "مرحباً،\n\nيسعدنا دعوتك إلى حفل افتتاح المكتب الجديد يوم الخميس القادم في الساعة السادسة مساءً.\n\nمع التحية،\nسارة"),
]
TOPICS = [
    "the release plan", "the garden project", "Saturday's hike", "the budget draft", "our reading group",
    "the new office", "the conference talk", "the migration weekend", "invoice 4471", "the design review",
    "holiday photos", "the bike repair", "a question about the API", "next sprint", "the piano recital",
    "the quarterly report", "tickets for Friday", "the server move", "the family dinner", "the lab results",
]
OPENERS = [
    "Thanks for the notes yesterday.", "Quick one before I forget.", "Following up on our call.",
    "I had another look at this over the weekend.", "Good news, mostly.", "Sorry for the slow reply.",
    "As promised, here is where things stand.", "Short version: it works.",
]
SENTENCES = [
    "The first draft is in the shared folder, and the second half still needs figures.",
    "I moved the meeting to Thursday afternoon so that everyone can make it.",
    "Can you check whether the numbers on page three add up?",
    "We should decide by the end of the month, otherwise the prices go up.",
    "The test run finished overnight without a single failure.",
    "My suggestion is to keep the old layout and only change the colours.",
    "Let me know if you need anything else from my side.",
    "The shop said the part arrives on Monday, so we can pick it up on Tuesday.",
    "I attached the latest version; the changes are marked in the margin.",
    "Please bring the blue folder, it has the signed copies.",
    "It rained the whole morning, but the afternoon was lovely.",
    "I think the second option is cheaper in the long run.",
]
CLOSINGS = ["Cheers", "Best", "Thanks", "Talk soon", "All the best", "Warm regards"]


def png_bytes(width, height, rgb, stripe=None):
    """A small truecolour PNG made here: a flat colour with an optional lighter band."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        colour = stripe if stripe and height // 3 <= y < 2 * height // 3 else rgb
        rows.extend(bytes(colour) * width)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def pdf_bytes(title, lines):
    """A one-page PDF with a few lines of Helvetica, offsets computed so readers accept it."""
    text = ["BT", "/F1 20 Tf", "72 740 Td", f"({title}) Tj", "/F1 12 Tf"]
    for line in lines:
        text += ["0 -22 Td", f"({line}) Tj"]
    text.append("ET")
    stream = "\n".join(text).encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = io.BytesIO()
    out.write(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(out.tell())
        out.write(b"%d 0 obj\n" % i + body + b"\nendobj\n")
    xref = out.tell()
    out.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
    for off in offsets:
        out.write(b"%010d 00000 n \n" % off)
    out.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref))
    return out.getvalue()


def docx_bytes(paragraphs):
    """A minimal word-processing document (Office Open XML) with the given paragraphs."""
    body = "".join(f"<w:p><w:r><w:t>{p}</w:t></w:r></w:p>" for p in paragraphs)
    files = {
        "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
        "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
        "word/document.xml": '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
        f"<w:body>{body}</w:body></w:document>",
    }
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            info = zipfile.ZipInfo(name, date_time=(2026, 12, 1, 9, 0, 0))
            z.writestr(info, text)
    return out.getvalue()


def tnef_bytes(files):
    """A winmail.dat (TNEF) carrying the given (name, bytes) attachments."""
    def attribute(level, ident, data):
        return struct.pack("<BII", level, ident, len(data)) + data + struct.pack("<H", sum(data) & 0xFFFF)

    out = struct.pack("<IH", 0x223E9F78, 0x0001)
    out += attribute(1, 0x00089006, struct.pack("<I", 0x00010000))      # version
    out += attribute(1, 0x00069007, struct.pack("<II", 1252, 0))        # OEM code page
    out += attribute(1, 0x00018004, b"Meeting notes\0")                 # subject
    for name, data in files:
        out += attribute(2, 0x00069002, struct.pack("<HIIHHI", 1, 0xFFFFFFFF, 0, 0, 0, 0))  # rendering
        out += attribute(2, 0x00018010, name.encode("latin-1") + b"\0")  # title
        out += attribute(2, 0x0006800F, data)                            # data
    return out


class Writer:
    def __init__(self, root):
        self.root = root
        self.counter = 0
        self.made = {}

    def folder(self, name):
        path = os.path.join(self.root, name)
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(path, sub), exist_ok=True)
        return path

    def put(self, folder, message, when, flags=""):
        """Stores one message in cur/ with its Maildir flags (S seen, F flagged, R answered, D draft)."""
        self.counter += 1
        if not isinstance(message, bytes):
            # Fixed boundaries, so that every run writes the same bytes.
            for i, part in enumerate(p for p in message.walk() if p.is_multipart()):
                part.set_boundary(f"=_demo_{self.counter}_{i}")
        data = message if isinstance(message, bytes) else message.as_bytes()
        stamp = int(when.timestamp())
        name = f"{stamp}.M{self.counter}P1.demo,S={len(data)}:2,{''.join(sorted(flags))}"
        path = os.path.join(self.folder(folder), "cur", name)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (stamp, stamp))
        self.made[folder] = self.made.get(folder, 0) + 1


def address(pair):
    name, mail = pair
    return email.utils.formataddr((str(Header(name, "utf-8")) if not name.isascii() else name, mail))


def headers(msg, sender, to, subject, when, message_id, references=()):
    msg["From"] = address(sender)
    msg["To"] = ", ".join(address(t) for t in to)
    msg["Subject"] = Header(subject, "utf-8") if not subject.isascii() else subject
    msg["Date"] = email.utils.format_datetime(when)
    msg["Message-ID"] = message_id
    if references:
        msg["In-Reply-To"] = references[-1]
        msg["References"] = " ".join(references[-20:])
    return msg


def body_text(rng, sender_name, quoted=None):
    lines = [rng.choice(OPENERS), ""]
    lines += [" ".join(rng.sample(SENTENCES, rng.randint(1, 3))) for _ in range(rng.randint(1, 3))]
    lines += ["", rng.choice(CLOSINGS) + ",", sender_name.split()[0]]
    if quoted:
        lines += ["", "> " + quoted.replace("\n", "\n> ")]
    return "\n".join(lines)


def conversations(w, rng, folder, count, start_index):
    """Threads of 1 to 30 messages, newest last; returns how many messages were written."""
    written = 0
    thread = start_index
    while written < count:
        thread += 1
        size = min(count - written, rng.choice([1, 1, 1, 2, 2, 3, 4, 5, 8, 12, 30]))
        topic = rng.choice(TOPICS)
        subject = rng.choice(["About ", "Re: ", "", "Notes on ", "Update: "]).replace("Re: ", "") + topic
        subject = subject[0].upper() + subject[1:]
        people = rng.sample(PEOPLE, 3)
        start = ANCHOR - dt.timedelta(days=rng.uniform(0, 700))
        refs = []
        last_text = None
        for i in range(size):
            sender = people[i % len(people)] if i % 2 == 0 else OWNER
            when = start + dt.timedelta(hours=i * rng.uniform(1, 20))
            if when > ANCHOR:
                when = ANCHOR - dt.timedelta(minutes=rng.randint(1, 600))
            mid = f"<t{thread}.m{i}.demo@{DOMAIN}>"
            text = body_text(rng, sender[0], last_text if i else None)
            msg = MIMEText(text, "plain", "utf-8")
            headers(msg, sender, [OWNER if sender != OWNER else people[0]], ("Re: " if i else "") + subject, when, mid, refs)
            fresh = (ANCHOR - when).days < 3
            flags = "" if fresh and rng.random() < 0.7 else "S"
            if rng.random() < 0.04:
                flags += "F"
            if i + 1 < size and sender != OWNER:
                flags += "R"
            # The owner's own replies go to Sent, so conversations span folders.
            w.put("Sent" if sender == OWNER and folder == "INBOX" else folder, msg, when, flags if sender != OWNER else "S")
            refs.append(mid)
            last_text = text.split("\n\n")[1] if "\n\n" in text else text
            written += 1
    return thread


def newsletter(w, rng, index, when):
    """An HTML newsletter with remote images, tracking links and a tracking pixel."""
    issue = 100 + index
    stories = rng.sample(TOPICS, 4)
    items = "".join(
        f'<tr><td style="padding:12px 0"><img src="https://images.example.com/n/{issue}/{i}.jpg" width="560" height="200" alt="">'
        f'<h2 style="font-family:Georgia,serif;margin:8px 0">{s.capitalize()}</h2>'
        f'<p style="font-family:Arial,sans-serif;color:#444">{rng.choice(SENTENCES)} {rng.choice(SENTENCES)}</p>'
        f'<a href="https://click.example.com/track?u=alice&amp;i={issue}&amp;s={i}" style="color:#0a66c2">Read more</a></td></tr>'
        for i, s in enumerate(stories))
    html = (f'<!DOCTYPE html><html><head><meta charset="utf-8"><title>Weekly Digest #{issue}</title>'
            '<link rel="stylesheet" href="https://cdn.example.com/news.css"></head>'
            '<body style="margin:0;background:#f4f4f4"><table width="600" align="center" style="background:#fff">'
            f'<tr><td><img src="https://images.example.com/logo.png" width="180" alt="The Weekly Digest"></td></tr>'
            f'{items}<tr><td style="font-size:11px;color:#888">You receive this because you subscribed. '
            '<a href="https://click.example.com/unsubscribe?u=alice">Unsubscribe</a></td></tr></table>'
            f'<img src="https://t.example.com/open.gif?u=alice&amp;i={issue}" width="1" height="1" alt=""></body></html>')
    plain = f"The Weekly Digest #{issue}\n\n" + "\n".join(f"- {s}" for s in stories)
    msg = MIMEMultipart("alternative")
    msg.attach(MIMEText(plain, "plain", "utf-8"))
    msg.attach(MIMEText(html, "html", "utf-8"))
    headers(msg, ("The Weekly Digest", "digest@news.example.com"), [OWNER], f"The Weekly Digest #{issue}: {stories[0]}", when,
            f"<digest{issue}.demo@news.example.com>")
    msg["List-Unsubscribe"] = "<https://click.example.com/unsubscribe?u=alice>"
    w.put("INBOX", msg, when, "S" if index % 3 else "")


def year_in_review(w, rng, when):
    """A 1-MB HTML newsletter: a year of stories in tables, each with a remote image and links."""
    rows = []
    size = 0
    i = 0
    while size < 1024 * 1024:
        i += 1
        row = (f'<table width="600" align="center" style="background:#fff"><tr><td width="48">'
               f'<img src="https://images.example.com/year/{i}.jpg" width="40" height="40" alt=""></td>'
               f'<td><h3 style="font-family:Georgia,serif;margin:4px 0">Week {1 + i % 52}: {rng.choice(TOPICS).capitalize()}</h3>'
               f'<p style="font-family:Arial,sans-serif;color:#444">{rng.choice(SENTENCES)} {rng.choice(SENTENCES)}</p>'
               f'<a href="https://click.example.com/track?u=alice&amp;y=2026&amp;s={i}" style="color:#0a66c2">Read more</a>'
               '</td></tr></table>')
        rows.append(row)
        size += len(row)
    html = ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>The Year in Review</title></head>'
            '<body style="margin:0;background:#f4f4f4">'
            '<p style="font-family:Georgia,serif;font-size:20px;text-align:center">The Weekly Digest: the year in review</p>'
            + "".join(rows) +
            '<img src="https://t.example.com/open.gif?u=alice&amp;y=2026" width="1" height="1" alt=""></body></html>')
    plain = "The Weekly Digest: the year in review\n\n" + f"{len(rows)} stories of the year."
    msg = MIMEMultipart("alternative")
    msg.attach(MIMEText(plain, "plain", "utf-8"))
    msg.attach(MIMEText(html, "html", "utf-8"))
    headers(msg, ("The Weekly Digest", "digest@news.example.com"), [OWNER], "The Weekly Digest: the year in review", when,
            "<year-in-review.demo@news.example.com>")
    w.put("INBOX", msg, when, "")


def with_inline_image(w, when):
    msg = MIMEMultipart("related")
    html = ('<html><body><p>Here is the new badge for the team page:</p>'
            '<p><img src="cid:badge.demo@example.org" alt="badge"></p><p>Greta</p></body></html>')
    msg.attach(MIMEText(html, "html", "utf-8"))
    img = MIMEImage(png_bytes(96, 64, (40, 110, 200), stripe=(250, 200, 60)), "png")
    img["Content-ID"] = "<badge.demo@example.org>"
    img.add_header("Content-Disposition", "inline", filename="badge.png")
    msg.attach(img)
    headers(msg, PEOPLE[15], [OWNER], "The new team badge", when, f"<badge.demo@{DOMAIN}>")
    w.put("INBOX", msg, when, "")


def with_attachments(w, when):
    msg = MIMEMultipart("mixed")
    msg.attach(MIMEText("Hi Alice,\n\nThe signed contract, the floor plan, a photo of the site and the notes "
                        "from the meeting are attached.\n\nNoah", "plain", "utf-8"))
    parts = [
        ("contract.pdf", "application", "pdf", pdf_bytes("Service contract", ["Between the parties named below.",
                                                                              "Signed on 1 December 2026."])),
        ("floor-plan.png", "image", "png", png_bytes(320, 200, (230, 230, 220), stripe=(120, 160, 90))),
        ("site-photo.png", "image", "png", png_bytes(640, 400, (110, 150, 190), stripe=(200, 180, 140))),
        ("meeting-notes.docx", "application", "vnd.openxmlformats-officedocument.wordprocessingml.document",
         docx_bytes(["Meeting notes", "1. Dates agreed.", "2. Budget approved."])),
    ]
    for name, major, minor, data in parts:
        part = MIMEImage(data, minor) if major == "image" else MIMEApplication(data, minor)
        part.add_header("Content-Disposition", "attachment", filename=name)
        msg.attach(part)
    headers(msg, PEOPLE[0], [OWNER], "Contract, plan and photos", when, f"<attach.demo@{DOMAIN}>")
    w.put("INBOX", msg, when, "")


def with_winmail(w, when):
    msg = MIMEMultipart("mixed")
    msg.attach(MIMEText("Please find the agenda attached.\n\nJonas", "plain", "utf-8"))
    dat = MIMEApplication(tnef_bytes([("agenda.txt", b"Agenda\r\n1. Welcome\r\n2. Budget\r\n3. Any other business\r\n")]),
                          "ms-tnef")
    dat.add_header("Content-Disposition", "attachment", filename="winmail.dat")
    msg.attach(dat)
    headers(msg, PEOPLE[4], [OWNER], "Agenda for Monday", when, f"<winmail.demo@{DOMAIN}>")
    w.put("INBOX", msg, when, "S")


def undeclared_charset(w, when):
    """Cyrillic text in windows-1251 with no charset anywhere, as some old mailers send it."""
    body = "Добрый день!\n\nСчёт за декабрь во вложении не поместился, пришлю завтра.\n\nС уважением,\nИгорь\n"
    subject = "Счёт за декабрь"
    raw = ("From: =?utf-8?b?" + base64.b64encode("Игорь Петров".encode()).decode() + "?= <igor@example.ru>\r\n"
           "To: Alice Lark <alice@localhost>\r\n"
           f"Date: {email.utils.format_datetime(when)}\r\n"
           f"Message-ID: <cp1251.demo@{DOMAIN}>\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n").encode("ascii")
    raw += b"Subject: " + subject.encode("cp1251") + b"\r\n\r\n" + body.replace("\n", "\r\n").encode("cp1251")
    w.put("INBOX", raw, when, "")


def non_latin(w, when_base):
    for i, (name, mail, subject, text) in enumerate(NON_LATIN):
        msg = MIMEText(text, "plain", "utf-8")
        headers(msg, (name, mail), [OWNER], subject, when_base - dt.timedelta(hours=5 * i), f"<intl{i}.demo@{DOMAIN}>")
        w.put("INBOX", msg, when_base - dt.timedelta(hours=5 * i), "" if i % 2 else "S")


def drafts(w, rng):
    for i in range(8):
        msg = MIMEText(body_text(rng, OWNER[0]), "plain", "utf-8")
        when = ANCHOR - dt.timedelta(days=i * 3 + 1)
        headers(msg, OWNER, [rng.choice(PEOPLE)], f"Draft: {rng.choice(TOPICS)}", when, f"<draft{i}.demo@{DOMAIN}>")
        w.put("Drafts", msg, when, "SD")


def bulk(w, rng, count):
    """A mailing list folder: many short messages, a few long threads, one subject for cron mail."""
    thread_ids = []
    for i in range(count):
        when = ANCHOR - dt.timedelta(minutes=37 * (count - i))
        if i % 10 == 0:
            subject, refs = "Cron <root@build> nightly backup", ()
            sender = ("Cron Daemon", "root@build.example.org")
            text = f"Backup finished: {1000 + i} files, {rng.randint(200, 900)} MB.\n"
        else:
            if not thread_ids or rng.random() < 0.3:
                thread_ids.append([rng.choice(TOPICS), []])
            topic, refs_list = rng.choice(thread_ids[-50:])
            subject = ("Re: " if refs_list else "") + f"[dev-list] {topic}"
            refs = tuple(refs_list)
            sender = rng.choice(PEOPLE)
            text = body_text(rng, sender[0])
        mid = f"<bulk{i}.demo@lists.{DOMAIN}>"
        msg = MIMEText(text, "plain", "utf-8")
        headers(msg, sender, [("dev-list", f"dev@lists.{DOMAIN}")], subject, when, mid, refs)
        msg["List-Id"] = f"<dev.lists.{DOMAIN}>"
        if i % 10:
            refs_list.append(mid)
        w.put("Lists/Bulk", msg, when, "S" if i < count - 40 else "")


def pop_inbox(w, rng, count):
    """Single messages, one every five hours back from the anchor, for the POP3 account."""
    w.folder("INBOX")
    for i in range(count):
        sender = PEOPLE[i % len(PEOPLE)]
        when = ANCHOR - dt.timedelta(hours=5 * i + 1)
        msg = MIMEText(body_text(rng, sender[0]), "plain", "utf-8")
        headers(msg, sender, [("POP Demo", f"pop-demo@{DOMAIN}")], f"POP: {rng.choice(TOPICS)}", when,
                f"<pop{i}.demo@{DOMAIN}>")
        w.put("INBOX", msg, when, "" if i < 5 else "S")


def mbox_archive(path, rng, count=24):
    """Old mail as another mail program keeps it: one file, separators before each message."""
    with open(path, "wb") as out:
        for i in range(count):
            sender = PEOPLE[i % len(PEOPLE)]
            when = ANCHOR - dt.timedelta(days=400 + 9 * i, hours=i)
            text = body_text(rng, sender[0])
            if i % 4 == 1:
                text += "\nFrom the minutes of the last meeting, as agreed.\n"
            # Quoted-printable, so the body reads as text in the file and in View Source.
            qp = email.charset.Charset("utf-8")
            qp.body_encoding = email.charset.QP
            msg = MIMEText(text, "plain", qp)
            headers(msg, sender, [OWNER], f"Archived: {rng.choice(TOPICS)}", when,
                    "" if i == 7 else f"<archive{i}.demo@{DOMAIN}>")
            if i == 7:
                del msg["Message-ID"]
            msg["Status"] = "RO" if i % 3 else "O"
            # Received lines first, newest on top, as the servers on the way prepended them.
            received = (f"Received: from relay{i % 3}.{DOMAIN} (relay{i % 3}.{DOMAIN} [192.0.2.{10 + i % 3}])\n"
                        f"\tby mx.{DOMAIN}; {email.utils.format_datetime(when + dt.timedelta(seconds=4))}\n"
                        f"Received: from [198.51.100.{20 + i}] by relay{i % 3}.{DOMAIN};\n"
                        f"\t{email.utils.format_datetime(when)}\n")
            data = received.encode() + msg.as_bytes()
            if not data.endswith(b"\n"):
                data += b"\n"
            quoted = re.sub(rb"(?m)^(>*From )", rb">\1", data)
            stamp = when.astimezone(dt.timezone.utc).strftime("%a %b %d %H:%M:%S %Y")
            out.write(f"From {sender[1]} {stamp}\n".encode() + quoted + b"\n")
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("maildir", nargs="?")
    parser.add_argument("--mbox", help="write an mbox file of old mail to this path instead of a Maildir")
    parser.add_argument("--inbox", type=int, default=4800, help="messages of INBOX conversations, the owner's replies going to Sent (default 4800)")
    parser.add_argument("--bulk", type=int, default=20000, help="messages in Lists/Bulk (default 20000)")
    parser.add_argument("--no-large", action="store_true", help="leave out the 1-MB newsletter (the small mailboxes of the tests)")
    parser.add_argument("--pop", type=int, default=0, help="only an INBOX of this many single messages (the POP3 mailbox)")
    parser.add_argument("--base64-of", choices=["cp1251"],
                        help="print the Base64 of one of the mailbox's messages as it is delivered, and nothing else")
    args = parser.parse_args()
    rng = random.Random(20261215)
    if args.base64_of:
        # The same bytes the Maildir holds, for a mailbox of another kind (the Exchange stand-in).
        class Bytes:
            def put(self, folder, message, when, flags=""):
                self.data = message if isinstance(message, bytes) else message.as_bytes()
        one = Bytes()
        undeclared_charset(one, ANCHOR - dt.timedelta(hours=8))
        print(base64.b64encode(one.data).decode())
        return 0
    if args.mbox:
        print(f"mbox: {mbox_archive(args.mbox, rng)}")
        return 0
    if not args.maildir:
        parser.error("a MAILDIR, or --mbox FILE")
    w = Writer(args.maildir)
    if args.pop:
        pop_inbox(w, rng, args.pop)
        print(f"INBOX: {w.made.get('INBOX', 0)}")
        print(f"total: {w.made.get('INBOX', 0)}")
        return 0
    for name in ("INBOX", "Sent", "Drafts", "Trash", "Junk", "Archive", "Archive/2025", "Archive/2024",
                 "Projects", "Projects/Skylark", "Projects/Skylark/Design", "Projects/Garden", "Lists", "Lists/Bulk"):
        w.folder(name)
    thread = conversations(w, rng, "INBOX", args.inbox, 0)
    thread = conversations(w, rng, "Archive", 300, thread)
    thread = conversations(w, rng, "Archive/2025", 200, thread)
    thread = conversations(w, rng, "Archive/2024", 120, thread)
    thread = conversations(w, rng, "Projects/Skylark", 60, thread)
    thread = conversations(w, rng, "Projects/Skylark/Design", 40, thread)
    conversations(w, rng, "Projects/Garden", 25, thread)
    for i in range(40):
        newsletter(w, rng, i, ANCHOR - dt.timedelta(days=7 * i, hours=2))
    with_inline_image(w, ANCHOR - dt.timedelta(hours=1))
    if not args.no_large:
        year_in_review(w, random.Random(20261231), ANCHOR - dt.timedelta(minutes=90))
    with_attachments(w, ANCHOR - dt.timedelta(hours=3))
    with_winmail(w, ANCHOR - dt.timedelta(hours=26))
    undeclared_charset(w, ANCHOR - dt.timedelta(hours=8))
    non_latin(w, ANCHOR - dt.timedelta(hours=4))
    drafts(w, rng)
    junk = MIMEText("You have won a prize! Click https://prize.example.com now.", "plain", "utf-8")
    headers(junk, ("Prize Desk", "win@prize.example.com"), [OWNER], "You have won!", ANCHOR - dt.timedelta(days=1),
            f"<junk.demo@{DOMAIN}>")
    w.put("Junk", junk, ANCHOR - dt.timedelta(days=1), "")
    bulk(w, rng, args.bulk)
    total = sum(w.made.values())
    for name in sorted(w.made):
        print(f"{name}: {w.made[name]}")
    print(f"total: {total}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
