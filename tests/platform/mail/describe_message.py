#!/usr/bin/python3
# Describes a MIME message read from stdin as JSON, with python's own email package, so the
# mail-layer tests can check built messages against a reader that is not ours.
import base64
import email
import email.policy
import json
import sys

raw = sys.stdin.buffer.read()
msg = email.message_from_bytes(raw, policy=email.policy.default)


def addresses(name):
    header = msg.get(name)
    if header is None:
        return []
    return [{"name": a.display_name, "mailbox": a.addr_spec} for a in header.addresses]


def describe(part):
    d = {
        "type": part.get_content_type(),
        "filename": part.get_filename(),
        "cid": (part.get("Content-ID") or "").strip("<> "),
        "disposition": part.get_content_disposition(),
        "cte": (part.get("Content-Transfer-Encoding") or "").lower(),
        "charset": part.get_content_charset(),
    }
    if part.get_content_type() == "message/rfc822":
        d["inner_subject"] = str(part.get_payload(0).get("Subject", ""))
    elif part.get_content_maintype() == "message":
        pass  # delivery reports are lists of field blocks to python; their type is enough here
    elif part.is_multipart():
        d["parts"] = [describe(p) for p in part.iter_parts()]
    else:
        payload = part.get_payload(decode=True) or b""
        d["data_b64"] = base64.b64encode(payload).decode()
        if part.get_content_maintype() == "text":
            d["text"] = part.get_content().replace("\r\n", "\n")
    return d


out = {
    "subject": str(msg.get("Subject", "")),
    "message_id": str(msg.get("Message-ID", "")),
    "date": str(msg.get("Date", "")),
    "from": addresses("From"),
    "to": addresses("To"),
    "cc": addresses("Cc"),
    "bcc": addresses("Bcc"),
    "references": str(msg.get("References", "")),
    "in_reply_to": str(msg.get("In-Reply-To", "")),
    "x_priority": str(msg.get("X-Priority", "")),
    "x_mailer": str(msg.get("X-Mailer", "")),
    "defects": [type(d).__name__ for p in msg.walk() for d in p.defects] + [type(d).__name__ for d in msg.defects],
    "crlf_only": b"\n" not in raw.replace(b"\r\n", b""),
    "body": describe(msg),
}
print(json.dumps(out))
