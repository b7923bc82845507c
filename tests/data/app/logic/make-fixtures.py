#!/usr/bin/env python3
"""Writes the TNEF and RTF fixtures of the attachment tests (run from this folder; the files are
committed, the script says how they were made)."""
import pathlib
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent

PT_LONG, PT_STRING8, PT_UNICODE, PT_BINARY = 0x0003, 0x001E, 0x001F, 0x0102
LVL_MESSAGE, LVL_ATTACHMENT = 1, 2


def att(kind, ident):
    return (kind << 16) | ident


attSubject = att(0x0001, 0x8004)
attDateSent = att(0x0003, 0x8005)
attMessageClass = att(0x0007, 0x8008)
attBody = att(0x0002, 0x800C)
attAttachData = att(0x0006, 0x800F)
attAttachTitle = att(0x0001, 0x8010)
attAttachRenddata = att(0x0006, 0x9002)
attMAPIProps = att(0x0006, 0x9003)
attAttachment = att(0x0006, 0x9005)
attTnefVersion = att(0x0008, 0x9006)
attOemCodepage = att(0x0006, 0x9007)


def attribute(level, ident, data):
    return struct.pack('<BII', level, ident, len(data)) + data + struct.pack('<H', sum(data) & 0xFFFF)


def pad4(b):
    return b + b'\0' * (-len(b) % 4)


def mapi(props):
    out = struct.pack('<I', len(props))
    for ptype, pid, value in props:
        out += struct.pack('<HH', ptype, pid)
        if ptype == PT_LONG:
            out += struct.pack('<I', value)
        else:
            if ptype == PT_STRING8:
                value = value.encode('utf-8') + b'\0'
            elif ptype == PT_UNICODE:
                value = value.encode('utf-16-le') + b'\0\0'
            out += struct.pack('<II', 1, len(value)) + pad4(value)
    return out


# The compressed-RTF checksum: CRC-32 without the usual pre- and post-inversion.
_TABLE = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    _TABLE.append(c)


def _crc(data):
    crc = 0
    for b in data:
        crc = _TABLE[(crc ^ b) & 0xFF] ^ (crc >> 8)
    return crc


def compressed_rtf(rtf):
    # Literal runs only: every control byte says "eight literals follow".
    body = b''
    for i in range(0, len(rtf), 8):
        body += b'\0' + rtf[i:i + 8]
    header = struct.pack('<II', len(body) + 12, len(rtf)) + b'LZFu' + struct.pack('<I', _crc(body))
    return header + body


def tnef(message_props=None, subject=None, body=None, attachments=(), date=(2024, 3, 5, 14, 30, 0, 2)):
    out = struct.pack('<IH', 0x223E9F78, 0x0001)
    out += attribute(LVL_MESSAGE, attTnefVersion, struct.pack('<I', 0x00010000))
    out += attribute(LVL_MESSAGE, attOemCodepage, struct.pack('<II', 1252, 0))
    out += attribute(LVL_MESSAGE, attMessageClass, b'IPM.Microsoft Mail.Note\0')
    if subject is not None:
        out += attribute(LVL_MESSAGE, attSubject, subject.encode('utf-8') + b'\0')
    out += attribute(LVL_MESSAGE, attDateSent, struct.pack('<7H', *date))
    if body is not None:
        out += attribute(LVL_MESSAGE, attBody, body.encode('utf-8') + b'\0')
    if message_props:
        out += attribute(LVL_MESSAGE, attMAPIProps, mapi(message_props))
    for item in attachments:
        name, data = item[0], item[1]
        kind = item[2] if len(item) > 2 else 1  # 1 a file, 2 an OLE object
        out += attribute(LVL_ATTACHMENT, attAttachRenddata, struct.pack('<HIHHI', kind, 0xFFFFFFFF, 0, 0, 0))
        if name:
            out += attribute(LVL_ATTACHMENT, attAttachTitle, name.encode('utf-8') + b'\0')
        out += attribute(LVL_ATTACHMENT, attAttachData, data)
        out += attribute(LVL_ATTACHMENT, attAttachment, mapi([(PT_STRING8, 0x3707, name)] if name else [(PT_LONG, 0x0E21, 0)]))
    return out


SENDER = [(PT_STRING8, 0x0C1A, 'Ann Example'), (PT_STRING8, 0x5D01, 'ann@example.org')]

RTF_PLAIN = (rb'{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss Arial;}}{\colortbl;\red0\green0\blue0;}'
             rb'\f0\fs20 Hello from the \b RTF\b0  body.\par Caf\'e9 \u8364? total\par}')
RTF_HTML = (rb'{\rtf1\ansi\ansicpg1252\fromhtml1 \deff0{\fonttbl{\f0\fswiss Arial;}}'
            rb'{\*\htmltag19 <html>}{\*\htmltag2 \par }{\*\htmltag50 <body>}'
            rb'\htmlrtf {\htmlrtf0 {\*\htmltag64 <p>}Encapsulated \'e9 text{\*\htmltag72 </p>}\htmlrtf \par}\htmlrtf0 '
            rb'{\*\htmltag58 </body>}{\*\htmltag27 </html>}}')


def main():
    files = {
        'tnef-rtf-only.dat': tnef(SENDER + [(PT_BINARY, 0x1009, compressed_rtf(RTF_PLAIN))],
                                  subject='Quarterly figures', attachments=[('report.pdf', b'%PDF-1.4 fixture\n')]),
        'tnef-plain-html.dat': tnef(SENDER + [(PT_BINARY, 0x1013, b'<html><body><p>Kept HTML</p></body></html>')],
                                    subject='Plain and HTML', body='Plain text body'),
        'tnef-rtf-html.dat': tnef(SENDER + [(PT_BINARY, 0x1009, compressed_rtf(RTF_HTML))], subject='From HTML'),
        # Both bodies (the RTF wins), a name with a space, a nameless file, an OLE object, year 0.
        'tnef-files.dat': tnef(SENDER + [(PT_BINARY, 0x1009, compressed_rtf(RTF_PLAIN)),
                                         (PT_BINARY, 0x1013, b'<html><body>not read</body></html>')],
                               subject='Files', date=(0, 0, 0, 0, 0, 0, 0),
                               attachments=[('my report.pdf', b'%PDF-1.4 one\n'), ('', b'nameless bytes'),
                                            ('object.bin', b'OLE bytes', 2)]),
        # An HTML body that declares UTF-8.
        'tnef-html-utf8.dat': tnef(SENDER + [(PT_BINARY, 0x1013, '<html><head><meta charset="utf-8"></head>'
                                                                 '<body>K\u00f6ln \u20ac</body></html>'.encode('utf-8'))],
                                   subject='UTF-8 HTML'),
        'plain.rtf': RTF_PLAIN,
        'fromhtml.rtf': RTF_HTML,
    }
    good = files['tnef-rtf-only.dat']
    files['tnef-truncated.dat'] = good[:len(good) // 2]
    files['not-tnef.dat'] = b'PK\x03\x04' + good[4:]
    files['broken.rtf'] = b'{\\rtf1' + b'{' * 4000 + b'\\u-'
    for name, data in files.items():
        (HERE / name).write_bytes(data)
    seeds = HERE.parent.parent.parent / 'fuzz' / 'seeds'
    for target, suffix in (('rtf_reader', '.rtf'), ('tnef_reader', '.dat')):
        folder = seeds / target
        folder.mkdir(parents=True, exist_ok=True)
        for name in files:
            if name.endswith(suffix):
                shutil.copy(HERE / name, folder / name)


if __name__ == '__main__':
    main()
