#!/usr/bin/python3
# Writes the MIME fixtures of the mail-layer tests. Run once after a change and commit the
# outputs; each fixture is small and shows one kind of message or one way mail goes wrong.
import base64
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
# The MIME fuzz target starts from every fixture.
SEEDS = os.path.join(HERE, "..", "..", "..", "fuzz", "seeds", "mime_parser")


def write(name, text, crlf=True, raw=None):
    data = raw if raw is not None else text.encode("utf-8")
    if raw is None:
        data = data.replace(b"\r\n", b"\n")
        if crlf:
            data = data.replace(b"\n", b"\r\n")
    os.makedirs(os.path.dirname(os.path.join(HERE, name)), exist_ok=True)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


PNG = base64.b64encode(bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c6300010000050001"
    "0d0a2db40000000049454e44ae426082")).decode()
PDF = base64.b64encode(b"%PDF-1.4\n%fake pdf for tests\n").decode()

write("alternative-related.eml", f"""From: =?utf-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.org>
To: "Doe, Jane" <jane@example.com>, bob@example.com (Bob Smith)
Cc: Friends: anna@example.net, Carl <carl@example.net>;
Subject: =?utf-8?B?R3LDvMOfZQ==?= =?utf-8?B?IGF1cyBCZXJsaW4=?=
Date: Tue, 02 Jan 2024 10:00:00 +0100
Message-ID: <alt-related-1@example.org>
References: <a@example.org> <b@example.org>
In-Reply-To: <b@example.org>
X-Priority: 2 (High)
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="outer"

--outer
Content-Type: multipart/alternative; boundary="alt"

--alt
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable

Hallo Welt =E2=82=AC
--alt
Content-Type: multipart/related; boundary="rel"; type="text/html"

--rel
Content-Type: text/html; charset=utf-8

<p>Hallo <img src="cid:logo@x"></p>
--rel
Content-Type: image/png; name="logo.png"
Content-ID: <logo@x>
Content-Disposition: inline; filename="logo.png"
Content-Transfer-Encoding: base64

{PNG}
--rel
Content-Type: image/png
Content-Transfer-Encoding: base64

{PNG}
--rel--
--alt--
--outer
Content-Type: application/pdf; name="report.pdf"
Content-Disposition: attachment; filename="report.pdf"
Content-Transfer-Encoding: base64

{PDF}
--outer--
""")

write("invitation.eml", """From: organiser@example.com
To: guest@example.com
Subject: Meeting
Message-ID: <invite-1@example.com>
Date: Wed, 03 Jan 2024 09:00:00 +0000
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="b1"

--b1
Content-Type: text/plain; charset=us-ascii

You are invited.
--b1
Content-Type: text/html; charset=us-ascii

<b>You are invited.</b>
--b1
Content-Type: text/calendar; charset=utf-8; method=REQUEST

BEGIN:VCALENDAR
METHOD:REQUEST
END:VCALENDAR
--b1--
""")

write("attached-message.eml", f"""From: a@example.com
To: b@example.com
Subject: Fwd: inner
Message-ID: <outer@example.com>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="m"

--m
Content-Type: text/plain

See attached.
--m
Content-Type: message/rfc822; name="inner.eml"
Content-Disposition: attachment; filename="inner.eml"

From: c@example.com
Subject: inner
Message-ID: <inner@example.com>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="n"

--n
Content-Type: text/plain

Inner text.
--n
Content-Type: image/png; name="in.png"
Content-Transfer-Encoding: base64

{PNG}
--n--
--m--
""")

write("digest.eml", """From: list@example.com
To: me@example.com
Subject: Digest
Message-ID: <digest@example.com>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="d0"

--d0
Content-Type: text/plain

Today's topics.
--d0
Content-Type: multipart/digest; boundary="d1"

--d1

From: one@example.com
Subject: first

First.
--d1

From: two@example.com
Subject: second

Second.
--d1--
--d0--
""")

write("tnef.eml", """From: outlook@example.com
To: me@example.com
Subject: Winmail
Message-ID: <tnef@example.com>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="t"

--t
Content-Type: text/plain; charset=us-ascii

Body.
--t
Content-Type: application/ms-tnef; name="winmail.dat"
Content-Disposition: attachment; filename="winmail.dat"
Content-Transfer-Encoding: base64

eJ8+IgABAAEAAQAAAA==
--t--
""")

write("inline-images.eml", f"""From: mac@example.com
To: me@example.com
Subject: Photos
Message-ID: <inline-images@example.com>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="i"

--i
Content-Type: text/plain; charset=us-ascii

Before <image>
--i
Content-Type: image/png; name="a.png"
Content-Disposition: inline; filename="a.png"
Content-ID: <a-png@mac>
Content-Transfer-Encoding: base64

{PNG}
--i
Content-Type: image/png; name="b.png"
Content-Disposition: inline; filename="b.png"
Content-Transfer-Encoding: base64

{PNG}
--i
Content-Type: text/plain; charset=us-ascii

After & done
--i--
""")

write("rfc2231.eml", """From: a@example.com
To: b@example.com
Subject: Names
Message-ID: <names@example.com>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="r"

--r
Content-Type: text/plain

Files.
--r
Content-Type: application/octet-stream
Content-Disposition: attachment;
 filename*0*=utf-8''%C3%9Cber%20die;
 filename*1*=%20Br%C3%BCcke;
 filename*2=".txt"
Content-Transfer-Encoding: base64

AAEC
--r
Content-Type: application/octet-stream; name="=?iso-8859-1?Q?caf=E9?=.doc"
Content-Transfer-Encoding: base64

AAEC
--r
Content-Type: application/octet-stream; name*=iso-8859-1'en'%80uro.bin
Content-Transfer-Encoding: base64

AAEC
--r--
""")

write("no-message-id-lf.eml", """From: someone@example.com
To: me@example.com
Subject: No id
Received: from mx2.example.com by mx1.example.com; Thu, 04 Jan 2024 12:00:05 +0000
Received: from client by mx2.example.com; Thu, 04 Jan 2024 11:59:00 +0000
Date: Thu, 04 Jan 2024 11:58:00 +0000
Content-Type: text/plain

line one
line two
""", crlf=False)

write("missing-boundary.eml", """From: a@example.com
Subject: Cut short
Message-ID: <cut@example.com>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="x"

--x
Content-Type: text/plain

First part.
--x
Content-Type: application/octet-stream; name="tail.bin"
Content-Transfer-Encoding: base64

AAECAwQF
""")

# Bodies in legacy charsets, as real mailers send them.
write("latin1-as-cp1252.eml", None, raw=(
    b"From: a@example.com\r\nSubject: Caf\xe9 \x80 raw\r\nMessage-ID: <l1@example.com>\r\n"
    b"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
    b"Content-Transfer-Encoding: 8bit\r\n\r\nPrice: 5 \x80 \x93quoted\x94\r\n"))
write("iso-2022-jp.eml", None, raw=(
    b"From: a@example.jp\r\nSubject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\nMessage-ID: <jp@example.jp>\r\n"
    b"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
    b"Content-Transfer-Encoding: 7bit\r\n\r\n" + "日本語のテキスト".encode("iso-2022-jp") + b"\r\n"))
write("koi8-r.eml", None, raw=(
    b"From: a@example.ru\r\nSubject: =?koi8-r?Q?=F0=D2=C9=D7=C5=D4?=\r\nMessage-ID: <ru@example.ru>\r\n"
    b"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=koi8-r\r\n"
    b"Content-Transfer-Encoding: 8bit\r\n\r\n" + "Привет мир".encode("koi8-r") + b"\r\n"))
write("unknown-8bit.eml", None, raw=(
    b"From: a@example.com\r\nSubject: =?unknown-8bit?Q?r=C3=A9sum=C3=A9?=\r\nMessage-ID: <u8@example.com>\r\n"
    b"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=unknown-8bit\r\n"
    b"Content-Transfer-Encoding: 8bit\r\n\r\nna\xc3\xafve\r\n"))
write("no-charset-8bit.eml", None, raw=(
    b"From: \xc3\x89lodie <elodie@example.fr>\r\nSubject: \xc3\xa9t\xc3\xa9\r\nMessage-ID: <nc@example.fr>\r\n"
    b"MIME-Version: 1.0\r\nContent-Type: text/plain\r\n"
    b"Content-Transfer-Encoding: 8bit\r\n\r\nd\xe9j\xe0 vu\r\n"))
write("invalid-utf8.eml", None, raw=(
    b"From: a@example.com\r\nSubject: bad\r\nMessage-ID: <bad8@example.com>\r\n"
    b"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
    b"Content-Transfer-Encoding: 8bit\r\n\r\nMaybe \xe9t\xe9 or \xff\r\n"))
write("gb2312.eml", None, raw=(
    b"From: a@example.cn\r\nSubject: =?gb2312?B?" + base64.b64encode("中文".encode("gb18030")) + b"?=\r\n"
    b"Message-ID: <gb@example.cn>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=gb2312\r\n"
    b"Content-Transfer-Encoding: 8bit\r\n\r\n" + "\u9555测试".encode("gb18030") + b"\r\n"))
# Mail as it goes wrong in the wild: one fixture for each way a reader can lose a message or its
# bytes. They live in a folder of their own: a server may read them its own way, so they are not
# among the fixtures compared with the server's view of the same message.
write("malformed/leading-continuation.eml", """ stray continuation of nothing
From: bounce@example.com
Subject: Still here
Message-ID: <leading@example.com>
Content-Type: text/plain

The whole message survives.
""")

write("malformed/unpadded-base64.eml", """From: a@example.com
Subject: Unpadded
Message-ID: <unpadded@example.com>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="u"

--u
Content-Type: text/plain; charset=us-ascii
Content-Transfer-Encoding: base64

SGVsbG8gd29ybGQ
--u
Content-Type: application/octet-stream; name="five.bin"
Content-Transfer-Encoding: base64

AAECAwQ
--u
Content-Type: application/octet-stream; name="glued.bin"
Content-Transfer-Encoding: base64

QQ==QkM=
RA
--u--
""")

write("malformed/unmatched-boundary.eml", """From: MAILER-DAEMON@example.com
Subject: Undelivered Mail Returned to Sender
Message-ID: <unmatched@example.com>
MIME-Version: 1.0
Content-Type: multipart/report; report-type=delivery-status; boundary="declared"

This is the mail system at host mx.example.com.

I'm sorry to have to inform you that your message could not
be delivered to one or more recipients.

--other
Content-Type: text/plain

<nobody@example.com>: host mx.example.com said: 550 unknown user
--other--
""")

write("malformed/no-boundary-parameter.eml", """From: a@example.com
Subject: No boundary
Message-ID: <noboundary@example.com>
MIME-Version: 1.0
Content-Type: multipart/mixed

Readable text without any parts.
""")

write("malformed/no-subtype.eml", """From: a@example.com
Subject: No subtype
Message-ID: <nosubtype@example.com>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="s"

--s
Content-Type: text

First text.
--s
Content-Type: text/; charset=utf-8

Zweiter Text f\u00fcr dich.
--s--
""")

write("malformed/no-subtype-top.eml", """From: a@example.com
Subject: No subtype at the top
Message-ID: <nosubtype-top@example.com>
Content-Type: text

Just text.
""")

write("malformed/no-blank-line.eml", """From: a@example.com
Subject: No blank line
Message-ID: <noblank@example.com>
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="nb"
--nb
Content-Type: text/plain; charset=us-ascii

Plain version.
--nb
Content-Type: text/html; charset=us-ascii

<p>HTML version.</p>
--nb--
""")

write("malformed/no-blank-line-part.eml", """From: a@example.com
Subject: Part without header
Message-ID: <noblank-part@example.com>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="np"

--np
Hello, a part without any header.
--np--
""")

write("malformed/null-sender.eml", """From: Mail Delivery System <>
To: "joe smith"@example.com, <"ann \\"a\\" lee"@example.com>
Subject: Returned mail
Message-ID: <null-sender@example.com>
Content-Type: text/plain

Bounce text.
""")

# Text in an 8-bit charset the message never names, headers and body alike, as old mailers and
# bulk senders write it. The header's words alone are too short to tell their charset.
def undeclared(name, charset, sender, subject, body, mailbox):
    write("malformed/" + name, None, raw=(
        b"From: " + sender.encode(charset) + b" <" + mailbox + b">\r\nSubject: " + subject.encode(charset) +
        b"\r\nMessage-ID: <" + name.encode() + b"@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n"
        b"Content-Transfer-Encoding: 8bit\r\n\r\n" + body.encode(charset).replace(b"\n", b"\r\n")))


undeclared("undeclared-windows-1251.eml", "cp1251", "Борис Ковалёв", "Отчёт за неделю",
           "Добрый день, коллеги!\nВысылаю отчёт о работе отдела за прошлую неделю. Все задачи выполнены "
           "в срок, новые заказы оформлены.\nС уважением, Борис.\n", b"boris@example.ru")
undeclared("undeclared-gb2312.eml", "gb2312", "王小明", "会议通知",
           "各位同事：\n明天下午三点在三楼会议室开会，讨论下个月的工作安排，请准时参加。\n谢谢！\n", b"wang@example.cn")
undeclared("undeclared-big5.eml", "big5", "陳大文", "會議通知",
           "各位同事：\n明天下午三點在三樓會議室開會，討論下個月的工作安排，請準時參加。\n謝謝！\n", b"chan@example.tw")
undeclared("undeclared-iso-8859-1.eml", "latin-1", "Hélène Dubois", "Réunion à Genève",
           "Bonjour à tous,\nla réunion de l'équipe aura lieu jeudi à Genève. Très bientôt, j'espère!\nHélène\n",
           b"helene@example.fr")
# Declared as UTF-8, written in windows-1251: the label cannot decode the bytes.
write("malformed/mislabelled-utf-8.eml", None, raw=(
    b"From: a@example.ru\r\nSubject: mislabelled\r\nMessage-ID: <mislabelled@example.ru>\r\nMIME-Version: 1.0\r\n"
    b"Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
    "Добрый день! Счёт за прошлый месяц во вложении, оплатите его, пожалуйста, до пятницы.\r\n".encode("cp1251")))

# A subject in windows-1251 with nothing else 8-bit to guess from: too short for a detector.
write("malformed/undeclared-short-subject.eml", None, raw=(
    b"From: =?utf-8?b?" + base64.b64encode("Игорь Петров".encode()) + b"?= <igor@example.ru>\r\n"
    b"Subject: " + "Счёт за декабрь".encode("cp1251") + b"\r\nMessage-ID: <short-subject@example.ru>\r\n"
    b"MIME-Version: 1.0\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\nSee you tomorrow.\r\n"))

# UTF-8 with one byte of Latin-1 in it, in the subject and in the declared body.
write("malformed/utf-8-stray-byte.eml", None, raw=(
    b"From: a@example.de\r\nSubject: " + "Schöne Grü".encode() + b"\xdf" + "e aus Köln".encode() +
    b"\r\nMessage-ID: <stray-byte@example.de>\r\nMIME-Version: 1.0\r\n"
    b"Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
    "Schöne Grüße aus Köln".encode() + b"\x85\r\n"))

# A close delimiter with the end of an HTML comment after it, then an epilogue.
write("malformed/close-delimiter-junk.eml", """From: a@example.com
Subject: Close with junk
Message-ID: <close-junk@example.com>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="b"

--b
Content-Type: text/plain; charset=us-ascii

The report is attached.
--b
Content-Type: text/plain; charset=us-ascii; name="report.txt"
Content-Disposition: attachment; filename="report.txt"

line one
line two
--b-->
This epilogue is no part of the report.
""")

# A NUL byte inside the subject.
write("malformed/nul-in-subject.eml", None, raw=(
    b"From: a@example.com\r\nSubject: Your order\x00has shipped\r\nMessage-ID: <nul-subject@example.com>\r\n"
    b"Content-Type: text/plain; charset=us-ascii\r\n\r\nTracking follows.\r\n"))

# Lines ending in a bare CR, as classic Mac mailers wrote them.
write("malformed/cr-line-ends.eml", None, raw="""From: Old Mac <mac@example.com>
Subject: Written on a Mac
Message-ID: <cr-only@example.com>
Content-Type: text/plain; charset=us-ascii

First line.
Second line.
""".replace("\n", "\r").encode())

# Transfer encodings that name nothing known, or more than one thing: the content stands as written.
write("malformed/unknown-transfer-encoding.eml", """From: a@example.com
Subject: Odd encodings
Message-ID: <odd-encodings@example.com>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="e"

--e
Content-Type: text/plain; charset=us-ascii
Content-Transfer-Encoding: x-made-up

SGVsbG8gd29ybGQ= stays as written.
--e
Content-Type: text/plain; charset=us-ascii
Content-Transfer-Encoding: base64 8bit

Not base64 either.
--e
Content-Type: application/octet-stream; name="word.bin"
Content-Transfer-Encoding: =?us-ascii?q?base64?=

QUJD
--e
Content-Type: application/octet-stream; name="commented.bin"
Content-Transfer-Encoding: base64 (a comment is no part of it)

QUJD
--e--
""")

# Line ends as gateways and old mailers mix them: a lone CR among CR LF or LF lines, CR CR LF,
# a byte-order mark before the first field. Each has a text part and a 300-byte attachment.
ATTACHED = bytes(range(256)) + bytes(range(44))


def ends(name, head, delimiter_end=b"\r\n", blank=b"\r\n", eol=b"\r\n", first=b"", before_delimiter=b"\r\n",
         head_end=None):
    head_end = eol if head_end is None else head_end
    attachment = base64.b64encode(ATTACHED)
    write("malformed/ends-" + name + ".eml", None, raw=(
        first + b"From: Line Ends <ends@example.com>" + eol +
        b"Message-ID: <ends-" + name.encode() + b"@example.com>" + eol + head + head_end +
        b"Content-Type: multipart/mixed; boundary=\"e\"" + eol + blank +
        b"--e" + delimiter_end + b"Content-Type: text/plain; charset=us-ascii" + eol + eol +
        b"The text part." + before_delimiter +
        b"--e" + delimiter_end + b"Content-Type: application/octet-stream; name=\"data.bin\"" + eol +
        b"Content-Transfer-Encoding: base64" + eol + eol + attachment[:76] + eol + attachment[76:] + eol +
        b"--e--" + eol))


ends("cr-after-subject", b"Subject: mixed line ends\rMIME-Version: 1.0")
ends("cr-after-mime-version", b"Subject: lone CR after MIME-Version\r\nMIME-Version: 1.0", head_end=b"\r")
ends("cr-delimiters", b"Subject: lone CR at the delimiters\r\nMIME-Version: 1.0", delimiter_end=b"\r",
     before_delimiter=b"\r")
ends("cr-blank-line", b"Subject: lone CR as the blank line\r\nMIME-Version: 1.0", blank=b"\r")
ends("lf-with-cr", b"Subject: LF lines and a lone CR\rMIME-Version: 1.0", eol=b"\n", delimiter_end=b"\n",
     blank=b"\n", before_delimiter=b"\n")
ends("cr-only-first-crlf", b"Subject: CR lines after a first CR LF\rMIME-Version: 1.0", eol=b"\r",
     delimiter_end=b"\r", blank=b"\r", before_delimiter=b"\r")
ends("cr-cr-lf", b"Subject: CR CR LF line ends\r\r\nMIME-Version: 1.0", eol=b"\r\r\n", delimiter_end=b"\r\r\n",
     blank=b"\r\r\n", before_delimiter=b"\r\r\n")
ends("bom", b"Subject: a byte-order mark first\r\nMIME-Version: 1.0", first=b"\xef\xbb\xbf")
# The CR-only message's first line ends in CR LF: a mailer that wrote its own first field.
with open(os.path.join(HERE, "malformed/ends-cr-only-first-crlf.eml"), "rb") as f:
    data = f.read()
write("malformed/ends-cr-only-first-crlf.eml", None, raw=data.replace(b">\r", b">\r\n", 1))

# UTF-8 text, 2,000 good characters (but a few of them ASCII), with a few bad sequences:
# declared and undeclared.
GOOD = ("Jörg schreibt: " + "The delivery for Munich is on its way and costs twenty euros. " * 40)[:1990] + " Gruß, 20 €."


def bad_utf8(name, bad, declared):
    text = GOOD.encode()
    cut = text.index(b"20 ") + 3
    body = text[:cut] + bad + text[cut:]
    write("malformed/utf8-" + name + ".eml", None, raw=(
        b"From: J\xc3\xb6rg <joerg@example.de>\r\nSubject: Lieferung f\xc3\xbcr M\xc3\xbcnchen" + bad + b"\r\n"
        b"Message-ID: <utf8-" + name.encode() + b"@example.de>\r\nMIME-Version: 1.0\r\n"
        b"Content-Type: text/plain" + (b"; charset=utf-8" if declared else b"") + b"\r\n"
        b"Content-Transfer-Encoding: 8bit\r\n\r\n" + body + b"\r\n"))


bad_utf8("cut-sequence", b"\xe2\x82", True)
bad_utf8("two-adjacent", b"\xfc\xdf", True)
bad_utf8("three-apart", b"\xfc x \xdf y \x85", True)
bad_utf8("undeclared-three-apart", b"\xfc x \xdf y \x85", False)


# A character cut off before a blank (a mailer that cut a value at a byte count, then went on):
# in the sender's name, an encoded word, the raw subject and the body.
cut_text = GOOD.encode()
cut_at = cut_text.index(b"20 ") + 3
write("malformed/utf8-cut-before-blank.eml", None, raw=(
    b"From: J\xc3\xb6rg \xe2\x82 M\xc3\xbcller <joerg@example.de>\r\n"
    b"Subject: =?utf-8?q?Preis_20_=E2=82_netto?= f\xc3\xbcr M\xc3\xbcnchen \xe2\x82\r\n"
    b"Message-ID: <utf8-cut-before-blank@example.de>\r\nMIME-Version: 1.0\r\n"
    b"Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
    cut_text[:cut_at] + b"\xe2\x82 " + cut_text[cut_at:] + b"\r\n"))
# A short undeclared subject of one good character and one cut off.
write("malformed/utf8-short-cut.eml", None, raw=(
    b"From: Short Cut <short-cut@example.de>\r\nSubject: \xc3\xb6 \xe2\x82\r\n"
    b"Message-ID: <utf8-short-cut@example.de>\r\nMIME-Version: 1.0\r\n"
    b"Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\nSee you tomorrow.\r\n"))


# Header text in an 8-bit charset nothing names; the body is ASCII, or declares the charset.
def header_charset(name, charset, sender, subject, declared=None, from_word=None):
    sender_field = (b"=?" + from_word.encode() + b"?b?" + base64.b64encode(sender.encode(from_word)) + b"?="
                    if from_word else sender.encode(charset))
    write("malformed/charset-" + name + ".eml", None, raw=(
        b"From: " + sender_field + b" <" + name.encode() + b"@example.org>\r\nSubject: " + subject.encode(charset) +
        b"\r\nMessage-ID: <charset-" + name.encode() + b"@example.org>\r\nMIME-Version: 1.0\r\n"
        b"Content-Type: text/plain" + (b"; charset=" + declared.encode() if declared else b"") + b"\r\n"
        b"Content-Transfer-Encoding: 8bit\r\n\r\nSee you tomorrow.\r\n"))


header_charset("shift-jis", "shift_jis", "山田 花子", "会議のお知らせ")
header_charset("euc-jp", "euc-jp", "鈴木 一郎", "来週の打ち合わせについて")
header_charset("euc-kr", "euc-kr", "김철수", "회의 안내")
header_charset("iso-8859-2", "iso-8859-2", "Jiří Dvořák", "Příliš žluťoučký kůň")
header_charset("iso-8859-5", "iso-8859-5", "Игорь Петров", "Счёт за декабрь")
header_charset("cp1251-one-word", "cp1251", "Petrov", "Привет")
header_charset("big5-two", "big5", "Chan", "會議")
header_charset("declared-body", "iso-8859-2", "Paweł Gęś", "Zażółć gęślą jaźń", declared="iso-8859-2")
header_charset("encoded-word", "iso-8859-5", "Игорь Петров", "Отчёт", from_word="iso-8859-5")
header_charset("euc-jp-four", "euc-jp", "Tanaka", "会議の件")
header_charset("iso-8859-2-name", "iso-8859-2", "Łukasz Wąsik", "Meeting notes")
os.makedirs(SEEDS, exist_ok=True)
for folder, _, files in os.walk(HERE):
    for name in sorted(files):
        if name.endswith(".eml"):
            prefix = os.path.relpath(folder, HERE).replace(os.sep, "-")
            shutil.copyfile(os.path.join(folder, name), os.path.join(SEEDS, name if prefix == "." else prefix + "-" + name))
print("fixtures written")
