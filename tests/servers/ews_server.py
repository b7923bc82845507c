#!/usr/bin/env python3
"""A loopback stand-in for an Exchange server's EWS endpoint, answering as the published EWS
documents show: SOAP 1.1 over HTTP/1.1 keep-alive, NTLMv2 as MS-NLMP describes it (the server
side: challenge and the NTProofStr check), Basic, TLS with the test CA's certificate.
Prints "PORT <n>"; one log line per request (--log) with its connection, leg and outcome.

Paths: /EWS/Exchange.asmx (NTLM and Basic offered), /basic/EWS/Exchange.asmx (Basic only),
/busy/EWS/Exchange.asmx (once: a 500 fault ErrorServerBusy with BackOffMilliseconds 2000),
/notews/EWS/Exchange.asmx (200 with a web page), /moved/EWS/Exchange.asmx (301 elsewhere),
/noinbox/EWS/Exchange.asmx (a success that holds no folder), /idleclose/EWS/Exchange.asmx (every
connection dropped after its first answer, without saying so), /cutsend/ (a MIME CreateItem acted on,
then the connection cut before the answer), /slowread/ (bodies read 1 MiB at a time, slowly), /slow/EWS/Exchange.asmx (every answer
2 s late), /other/EWS/Exchange.asmx (a second company's directory),
/epclose/EWS/Exchange.asmx (as /ep/,
closing the connection after the challenge), /ep/EWS/Exchange.asmx (Extended Protection set to
"Require": the NTLM answer must carry MsvAvChannelBindings of this server's own certificate, as
--extended-protection asks on every path; the challenge then carries a time stamp).


ResolveNames looks the text up at the start of a name's words or of an address in the path's
directory (DIRECTORY, OTHER_DIRECTORY under /other/, twenty people under /many/); ExpandDL gives a list's members, and an
ErrorNameResolutionNoResults error for a list it cannot expand (broken@, the "Broken List").
SyncFolderItems: folder "AAMkBig" holds BIG_FOLDER messages, given in pages of MaxChangesReturned
with states "page-<n>" (n items given so far; any other state is ErrorInvalidSyncStateData);
folder "AAMkMixed" gives one change of each kind once; every other folder of TREE is the mailbox's
(ews_mailbox.py: the Inbox holds INBOX_MAIL to start with; states "st-<n>"; its control path
/control/<command> delivers, changes, deletes and moves items, refuses states, fails and throttles,
holds an op's requests unanswered until a release).
GetItem: of ids the mailbox holds, the mailbox's answer; else one response message per id, in
order, an id starting "gone-" ErrorItemNotFound.
Folders (TREE): FindFolder answers every folder of the tree (a search folder among them); a GetFolder
of several distinguished folders (or of one other than the Inbox) answers one message per name; SyncFolderHierarchy without a state
gives every folder as created (state "h-1"), from "h-1" one update and one delete (state "h-2",
the last), any other state ErrorInvalidSyncStateData.
Directory: the text "hold" is answered only after HOLD_SECONDS (logged "held" on arrival and
"released" after); ExpandDL takes a list's address or its item id (LIST_IDS: "AAMkTeam").
GetAttachment: per id a file attachment whose content is "content of <id>" ("empty-*": no bytes;
"bad-*": ErrorInvalidIdMalformed).

Autodiscover (--routes FILE): a JSON object whose keys are "host path" (the Host header without
its port) and whose values say how that address answers the plain-XML Autodiscover request
(schema 2006, answer schema 2006a, as the published protocol documents show):
  {"status": 302, "location": "https://..."}          a redirect
  {"ews": {"EXPR": "https://...", "EXCH": "..."}}     an answer naming the EWS addresses
  {"redirectUrl": "https://..."} / {"redirectAddr": "a@b"}   the answer's own redirects
  {"body": "..."}                                      any text
  "hold": seconds (wait before answering), "trickle": true (one byte a second, never ending),
  "auth": false (no sign-in asked; by default Basic alice:alice-secret is asked for).
An address with no route answers 404. The log has "AD <method> <host><path> ..." per request and
"AD end <host><path>" once its handling is over."""

import base64
import re
import hashlib
import hmac
import os
import json
import re
import ssl
import struct
import sys
import threading
import time
from xml.sax.saxutils import escape, unescape

import ews_mailbox
from http_test_server import LoggedHandler, serve

USERS = {("CORP", "alice"): "alice-secret"}
# The EWS requests being answered now and the most at once (the handler runs a thread per connection).
IN_FLIGHT = {"now": 0, "peak": 0}
IN_FLIGHT_LOCK = threading.Lock()
# Users known by their address alone (a user principal name), as the set-up first signs in.
ADDRESSES = {"alice@corp.test": ("CORP", "alice"), "alice@sub.corp.test": ("CORP", "alice")}


def password_of(domain, user):
    return USERS.get(ADDRESSES.get(user.lower()) if not domain else (domain.upper(), user.lower()))
busy_sent = set()


def md4(data):
    """MD4 (RFC 1320): OpenSSL 3 keeps it out of hashlib by default."""
    def f(x, y, z): return (x & y) | (~x & z)
    def g(x, y, z): return (x & y) | (x & z) | (y & z)
    def h(x, y, z): return x ^ y ^ z
    def rol(v, s): v &= 0xFFFFFFFF; return ((v << s) | (v >> (32 - s))) & 0xFFFFFFFF
    message = bytearray(data) + b"\x80"
    while len(message) % 64 != 56:
        message += b"\0"
    message += struct.pack("<Q", len(data) * 8)
    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    for chunk in range(0, len(message), 64):
        x = struct.unpack("<16I", message[chunk:chunk + 64])
        aa, bb, cc, dd = a, b, c, d
        for i in range(16):
            k, s = i, [3, 7, 11, 19][i % 4]
            if i % 4 == 0: a = rol(a + f(b, c, d) + x[k], s)
            elif i % 4 == 1: d = rol(d + f(a, b, c) + x[k], s)
            elif i % 4 == 2: c = rol(c + f(d, a, b) + x[k], s)
            else: b = rol(b + f(c, d, a) + x[k], s)
        for i in range(16):
            k, s = [0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15][i], [3, 5, 9, 13][i % 4]
            v = x[k] + 0x5A827999
            if i % 4 == 0: a = rol(a + g(b, c, d) + v, s)
            elif i % 4 == 1: d = rol(d + g(a, b, c) + v, s)
            elif i % 4 == 2: c = rol(c + g(d, a, b) + v, s)
            else: b = rol(b + g(c, d, a) + v, s)
        for i in range(16):
            k, s = [0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15][i], [3, 9, 11, 15][i % 4]
            v = x[k] + 0x6ED9EBA1
            if i % 4 == 0: a = rol(a + h(b, c, d) + v, s)
            elif i % 4 == 1: d = rol(d + h(a, b, c) + v, s)
            elif i % 4 == 2: c = rol(c + h(d, a, b) + v, s)
            else: b = rol(b + h(c, d, a) + v, s)
        a, b, c, d = (a + aa) & 0xFFFFFFFF, (b + bb) & 0xFFFFFFFF, (c + cc) & 0xFFFFFFFF, (d + dd) & 0xFFFFFFFF
    return struct.pack("<4I", a, b, c, d)


def ntlm_challenge(server_challenge, timestamp=False):
    """CHALLENGE_MESSAGE with a target name and target info (so the client answers NTLMv2)."""
    target = "CORP".encode("utf-16-le")
    info = struct.pack("<HH", 2, len(target)) + target
    if timestamp:
        filetime = int(time.time() * 10000000) + 116444736000000000
        info += struct.pack("<HHQ", 7, 8, filetime)
    info += struct.pack("<HH", 0, 0)
    flags = 0x00000001 | 0x00000004 | 0x00000200 | 0x00010000 | 0x00080000 | 0x00800000
    header_len = 48
    msg = b"NTLMSSP\0" + struct.pack("<I", 2)
    msg += struct.pack("<HHI", len(target), len(target), header_len)
    msg += struct.pack("<I", flags) + server_challenge + b"\0" * 8
    msg += struct.pack("<HHI", len(info), len(info), header_len + len(target))
    return msg + target + info


def field(msg, offset):
    length, _, at = struct.unpack("<HHI", msg[offset:offset + 8])
    return msg[at:at + length]


# The hashes a certificate's signature algorithm names (the OIDs' DER bytes), for its binding.
SIGNATURE_HASHES = {
    bytes.fromhex("2a8648ce3d040303"): "sha384", bytes.fromhex("2a8648ce3d040304"): "sha512",  # ECDSA
    bytes.fromhex("2a864886f70d01010c"): "sha384", bytes.fromhex("2a864886f70d01010d"): "sha512",  # RSA
}
RSA_PSS = bytes.fromhex("2a864886f70d01010a")
PSS_HASHES = {bytes.fromhex("608648016503040202"): "sha384", bytes.fromhex("608648016503040203"): "sha512"}


def der_item(der, at):
    """The tag, the start of the contents and their length of the DER item at `at`."""
    tag, length = der[at], der[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(der[at:at + count], "big")
        at += count
    return tag, at, length


def end_point_hash(der):
    """RFC 5929: the hash of the certificate's signature, SHA-256 in place of MD5, SHA-1 or none."""
    try:
        _, at, _ = der_item(der, 0)           # Certificate
        _, body, length = der_item(der, at)   # tbsCertificate, skipped
        _, body, length = der_item(der, body + length)  # signatureAlgorithm
        _, oid_at, oid_length = der_item(der, body)
        oid = der[oid_at:oid_at + oid_length]
        if oid == RSA_PSS:
            params = der[oid_at + oid_length:body + length]
            return next((name for key, name in PSS_HASHES.items() if key in params), "sha256")
        return SIGNATURE_HASHES.get(oid, "sha256")
    except IndexError:
        return "sha256"


def channel_binding(cert_path):
    """MD5 of the channel-bindings structure of tls-server-end-point (RFC 5929) for the certificate."""
    with open(cert_path) as f:
        der = ssl.PEM_cert_to_DER_cert(f.read())
    application = b"tls-server-end-point:" + hashlib.new(end_point_hash(der), der).digest()
    return hashlib.md5(b"\0" * 16 + struct.pack("<I", len(application)) + application).digest()


def av_pairs(info):
    """The AV pairs of a target-information block, by id; None when the block is malformed."""
    pairs, at = {}, 0
    while at + 4 <= len(info):
        av_id, length = struct.unpack("<HH", info[at:at + 4])
        at += 4
        if av_id == 0:
            return pairs
        if at + length > len(info):
            return None
        pairs[av_id] = info[at:at + length]
        at += length
    return None


def ntlm_verify(msg, server_challenge, binding=None, negotiate=b"", challenge=b""):
    """The user ("DOMAIN\\user") when the AUTHENTICATE_MESSAGE proves the password (and, given
    a binding, carries it; when its MsvAvFlags say a MIC follows, the MIC over the three
    messages holds), else None."""
    if not msg.startswith(b"NTLMSSP\0") or struct.unpack("<I", msg[8:12])[0] != 3:
        return None
    nt = field(msg, 20)
    domain = field(msg, 28).decode("utf-16-le", "replace")
    user = field(msg, 36).decode("utf-16-le", "replace")
    password = password_of(domain, user)
    if password is None or len(nt) < 24:
        return None
    nt_hash = md4(password.encode("utf-16-le"))
    owf = hmac.new(nt_hash, (user.upper() + domain).encode("utf-16-le"), hashlib.md5).digest()
    proof = hmac.new(owf, server_challenge + nt[16:], hashlib.md5).digest()
    pairs = av_pairs(nt[44:])
    if binding is not None:
        if pairs is None or not hmac.compare_digest(pairs.get(10, b""), binding):
            return None
    if not hmac.compare_digest(proof, nt[:16]):
        return None
    av_flags = struct.unpack("<I", pairs[6])[0] if pairs and len(pairs.get(6, b"")) == 4 else 0
    if av_flags & 0x2:
        # No key exchange is offered, so the exported session key is the session base key.
        flags = struct.unpack("<I", msg[60:64])[0] if len(msg) >= 88 else 0
        if flags & 0x40000000 or len(msg) < 88:
            return None
        key = hmac.new(owf, proof, hashlib.md5).digest()
        mic = hmac.new(key, negotiate + challenge + msg[:72] + b"\0" * 16 + msg[88:], hashlib.md5).digest()
        if not hmac.compare_digest(mic, msg[72:88]):
            return None
    return f"{domain}\\{user}"


def basic_verify(value):
    try:
        name, _, password = base64.b64decode(value).decode().partition(":")
    except Exception:
        return None
    domain, _, user = name.rpartition("\\")
    if not domain and user.lower() in ADDRESSES:
        return name if password_of("", user) == password else None
    for (d, u), p in USERS.items():
        if u == (user or name).lower() and p == password and (not domain or domain.upper() == d):
            return name
    return None


ENVELOPE = ('<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
            '<s:Body>{}</s:Body></s:Envelope>')
M = 'xmlns:m="http://schemas.microsoft.com/exchange/services/2006/messages"'
T = 'xmlns:t="http://schemas.microsoft.com/exchange/services/2006/types"'
INBOX = ENVELOPE.format(
    f'<m:GetFolderResponse {M} {T}><m:ResponseMessages><m:GetFolderResponseMessage ResponseClass="Success">'
    '<m:ResponseCode>NoError</m:ResponseCode><m:Folders><t:Folder><t:FolderId Id="AAMkInbox" ChangeKey="AQAAAA=="/>'
    '<t:ParentFolderId Id="AAMkRoot"/><t:FolderClass>IPF.Note</t:FolderClass><t:DisplayName>Inbox</t:DisplayName>'
    '<t:TotalCount>42</t:TotalCount><t:ChildFolderCount>0</t:ChildFolderCount><t:UnreadCount>7</t:UnreadCount>'
    '</t:Folder></m:Folders></m:GetFolderResponseMessage></m:ResponseMessages></m:GetFolderResponse>').encode()
NO_FOLDER = ENVELOPE.format(
    f'<m:GetFolderResponse {M} {T}><m:ResponseMessages><m:GetFolderResponseMessage ResponseClass="Success">'
    '<m:ResponseCode>NoError</m:ResponseCode><m:Folders/></m:GetFolderResponseMessage></m:ResponseMessages>'
    '</m:GetFolderResponse>').encode()
BUSY = ENVELOPE.format(
    '<s:Fault><faultcode xmlns:a="http://schemas.microsoft.com/exchange/services/2006/types">a:ErrorServerBusy</faultcode>'
    '<faultstring xml:lang="en-US">The server cannot service this request right now. Try again later.</faultstring>'
    '<detail><e:ResponseCode xmlns:e="http://schemas.microsoft.com/exchange/services/2006/errors">ErrorServerBusy'
    '</e:ResponseCode><e:MessageXml xmlns:e="http://schemas.microsoft.com/exchange/services/2006/errors">'
    f'<t:Value {T} Name="BackOffMilliseconds">2000</t:Value></e:MessageXml></detail></s:Fault>').encode()


# name, address, mailbox type, members (for a list)
DIRECTORY = [
    ("Dana Whitfield", "dana.whitfield@corp.example.com", "Mailbox", None),
    ("Daniel Ortega", "daniel.ortega@corp.example.com", "Mailbox", None),
    ("Design Team", "design@corp.example.com", "PublicDL",
     [("Dana Whitfield", "dana.whitfield@corp.example.com"), ("Priya Natarajan", "priya.natarajan@corp.example.com")]),
    ("Priya Natarajan", "priya.natarajan@corp.example.com", "Mailbox", None),
    ("Broken List", "broken@corp.example.com", "PublicDL", None),
    ("Mallory <b>Bold</b>", "mallory@corp.example.com", "Mailbox", None),
    ("Alice Smith", "alice@corp.example", "Mailbox", None),
    ("Team", "team@corp.example", "PublicDL",
     [("Bob", "bob@corp.example"), ("Carol", "carol@corp.example"), ("Alice Smith", "alice@corp.example")]),
    ("Team Friends", "teamfriends@corp.example", "PrivateDL", None),
    # The mailbox's users by number, as a composer's completion finds them.
    ("User 01", "user01@corp.example", "Mailbox", None),
    ("User 02", "user02@corp.example", "Mailbox", None),
    ("User 03", "user03@corp.example", "Mailbox", None),
]
# The "many" path's directory: twenty people whose names start alike (a completion's long answer)
MANY_DIRECTORY = [(f"Morgan {chr(65 + n)}{'abcdefghijklmnopqrst'[n]}ley", f"morgan.{n + 1}@corp.example", "Mailbox", None)
                  for n in range(20)]
# ExpandDL by item id: the lists' ids
LIST_IDS = {"AAMkTeam": "team@corp.example"}
HOLD_SECONDS = 30
OTHER_DIRECTORY = [
    ("Dana Whitfield", "dana.whitfield@corp.example.com", "Mailbox", None),
    ("Dario Brandt", "dario.brandt@partner.example.net", "Mailbox", None),
]


def resolution_answer(entries):
    if not entries:
        return ENVELOPE.format(
            f'<m:ResolveNamesResponse {M} {T}><m:ResponseMessages><m:ResolveNamesResponseMessage ResponseClass="Error">'
            '<m:MessageText>No results were found.</m:MessageText><m:ResponseCode>ErrorNameResolutionNoResults</m:ResponseCode>'
            '</m:ResolveNamesResponseMessage></m:ResponseMessages></m:ResolveNamesResponse>').encode()
    rows = "".join(
        f'<t:Resolution><t:Mailbox><t:Name>{escape(n)}</t:Name><t:EmailAddress>{escape(a)}</t:EmailAddress>'
        f'<t:RoutingType>SMTP</t:RoutingType><t:MailboxType>{k}</t:MailboxType></t:Mailbox>'
        f'<t:Contact><t:DisplayName>{escape(n)}</t:DisplayName><t:ContactSource>ActiveDirectory</t:ContactSource></t:Contact>'
        '</t:Resolution>' for n, a, k, _ in entries)
    klass, code = ("Warning", "ErrorNameResolutionMultipleResults") if len(entries) > 1 else ("Success", "NoError")
    return ENVELOPE.format(
        f'<m:ResolveNamesResponse {M} {T}><m:ResponseMessages><m:ResolveNamesResponseMessage ResponseClass="{klass}">'
        f'<m:ResponseCode>{code}</m:ResponseCode><m:ResolutionSet TotalItemsInView="{len(entries)}" '
        f'IncludesLastItemInRange="true">{rows}</m:ResolutionSet></m:ResolveNamesResponseMessage></m:ResponseMessages>'
        '</m:ResolveNamesResponse>').encode()


def expansion_answer(members):
    if members is None:
        return ENVELOPE.format(
            f'<m:ExpandDLResponse {M} {T}><m:ResponseMessages><m:ExpandDLResponseMessage ResponseClass="Error">'
            '<m:MessageText>No results were found.</m:MessageText><m:ResponseCode>ErrorNameResolutionNoResults</m:ResponseCode>'
            '</m:ExpandDLResponseMessage></m:ResponseMessages></m:ExpandDLResponse>').encode()
    rows = "".join(f'<t:Mailbox><t:Name>{escape(n)}</t:Name><t:EmailAddress>{escape(a)}</t:EmailAddress>'
                   '<t:RoutingType>SMTP</t:RoutingType><t:MailboxType>Mailbox</t:MailboxType></t:Mailbox>' for n, a in members)
    return ENVELOPE.format(
        f'<m:ExpandDLResponse {M} {T}><m:ResponseMessages><m:ExpandDLResponseMessage ResponseClass="Success">'
        f'<m:ResponseCode>NoError</m:ResponseCode><m:DLExpansion TotalItemsInView="{len(members)}" '
        f'IncludesLastItemInRange="true">{rows}</m:DLExpansion></m:ExpandDLResponseMessage></m:ResponseMessages>'
        '</m:ExpandDLResponse>').encode()


def text_of(body, element):
    found = re.search(rb"<(?:\w+:)?" + element + rb">([^<]*)</", body)
    return found.group(1).decode("utf-8", "replace").replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">") if found else ""


def directory_answer(mode, body):
    people = OTHER_DIRECTORY if mode == "other" else MANY_DIRECTORY if mode == "many" else DIRECTORY
    if b"<ExpandDL" in body:
        by_id = re.search(rb'<t:ItemId Id="([^"]*)"', body)
        mail = LIST_IDS.get(by_id.group(1).decode(), "") if by_id else text_of(body, rb"EmailAddress").lower()
        return "ExpandDL", expansion_answer(next((m for n, a, k, m in people if a == mail), None))
    text = text_of(body, rb"UnresolvedEntry").strip().lower()
    starts = [e for e in people if text and (e[1].startswith(text) or any(w.lower().startswith(text) for w in e[0].split()))]
    return "ResolveNames", resolution_answer(starts)




BIG_FOLDER = 10000
SYNC_HEAD = (f'<m:SyncFolderItemsResponse {M} {T}><m:ResponseMessages>'
             '<m:SyncFolderItemsResponseMessage ResponseClass="Success"><m:ResponseCode>NoError</m:ResponseCode>')
SYNC_TAIL = '</m:SyncFolderItemsResponseMessage></m:ResponseMessages></m:SyncFolderItemsResponse>'


def sync_error(code, text):
    return ENVELOPE.format(
        f'<m:SyncFolderItemsResponse {M} {T}><m:ResponseMessages><m:SyncFolderItemsResponseMessage ResponseClass="Error">'
        f'<m:MessageText>{text}</m:MessageText><m:ResponseCode>{code}</m:ResponseCode><m:DescriptiveLinkKey>0'
        '</m:DescriptiveLinkKey></m:SyncFolderItemsResponseMessage></m:ResponseMessages></m:SyncFolderItemsResponse>').encode()


def sync_answer(body):
    """The answer to a SyncFolderItems request (see the module's text)."""
    text = body.decode("utf-8", "replace")
    folder = re.search(r'<t:(?:Distinguished)?FolderId Id="([^"]*)"', text)
    state = re.search(r"<SyncState>([^<]*)</SyncState>", text)
    span = re.search(r"<MaxChangesReturned>(\d+)</MaxChangesReturned>", text)
    folder = folder.group(1) if folder else ""
    state = state.group(1) if state else ""
    span = int(span.group(1)) if span else 0
    if span < 1 or span > 512:
        return sync_error("ErrorInvalidArgument", "MaxChangesReturned is out of range.")
    if folder == "AAMkMixed":
        changes = "" if state == "mixed-1" else (
            '<t:Create><t:Message><t:ItemId Id="mix-message" ChangeKey="CK1"/></t:Message></t:Create>'
            '<t:Create><t:Contact><t:ItemId Id="mix-contact" ChangeKey="CK2"/></t:Contact></t:Create>'
            '<t:Create><t:Task><t:ItemId Id="mix-task" ChangeKey="CK3"/></t:Task></t:Create>'
            '<t:Create><t:DistributionList><t:ItemId Id="mix-list" ChangeKey="CK4"/></t:DistributionList></t:Create>'
            '<t:Create><t:MeetingRequest><t:ItemId Id="mix-meeting" ChangeKey="CK5"/></t:MeetingRequest></t:Create>'
            '<t:Update><t:Message><t:ItemId Id="mix-old" ChangeKey="CK6"/></t:Message></t:Update>'
            '<t:ReadFlagChange><t:ItemId Id="mix-old" ChangeKey="CK7"/><t:IsRead>true</t:IsRead></t:ReadFlagChange>'
            '<t:Delete><t:ItemId Id="mix-gone" ChangeKey="CK8"/></t:Delete>')
        return ENVELOPE.format(SYNC_HEAD + '<m:SyncState>mixed-1</m:SyncState>'
                               '<m:IncludesLastItemInRange>true</m:IncludesLastItemInRange>'
                               f'<m:Changes>{changes}</m:Changes>' + SYNC_TAIL).encode()
    if folder == "AAMkInbox":
        if state not in ("", "inbox-1"):
            return sync_error("ErrorInvalidSyncStateData", "Synchronization state data is corrupt or otherwise invalid.")
        creates = "" if state else "".join(
            f'<t:Create><t:Message><t:ItemId Id="{item}" ChangeKey="CK-{item}"/>'
            f'<t:DateTimeReceived>{mail[2]}</t:DateTimeReceived></t:Message></t:Create>'
            for item, mail in list(INBOX_MAIL.items())[:span])
        return ENVELOPE.format(SYNC_HEAD + '<m:SyncState>inbox-1</m:SyncState>'
                               '<m:IncludesLastItemInRange>true</m:IncludesLastItemInRange>'
                               f'<m:Changes>{creates}</m:Changes>' + SYNC_TAIL).encode()
    if folder != "AAMkBig":
        return sync_error("ErrorFolderNotFound", "The specified folder could not be found in the store.")
    if state == "":
        given = 0
    elif re.fullmatch(r"page-\d+", state) and int(state[5:]) <= BIG_FOLDER:
        given = int(state[5:])
    else:
        return sync_error("ErrorInvalidSyncStateData", "Synchronization state data is corrupt or otherwise invalid.")
    end = min(given + span, BIG_FOLDER)
    creates = "".join(
        f'<t:Create><t:Message><t:ItemId Id="big-{n:05d}" ChangeKey="CQAAAB{n:05d}"/>'
        f'<t:DateTimeReceived>2024-05-{1 + n % 28:02d}T{n % 24:02d}:{n % 60:02d}:00Z</t:DateTimeReceived>'
        '</t:Message></t:Create>' for n in range(given, end))
    last = "true" if end >= BIG_FOLDER else "false"
    return ENVELOPE.format(SYNC_HEAD + f'<m:SyncState>page-{end}</m:SyncState>'
                           f'<m:IncludesLastItemInRange>{last}</m:IncludesLastItemInRange>'
                           f'<m:Changes>{creates}</m:Changes>' + SYNC_TAIL).encode()


def error_message(op, code, text):
    """One response message of class Error for the operation."""
    return (f'<m:{op}ResponseMessage ResponseClass="Error"><m:MessageText>{text}</m:MessageText>'
            f'<m:ResponseCode>{code}</m:ResponseCode><m:DescriptiveLinkKey>0</m:DescriptiveLinkKey>'
            f'</m:{op}ResponseMessage>')


def error_answer(op, code, text):
    """A whole answer of one error message."""
    return ENVELOPE.format(f'<m:{op}Response {M} {T}><m:ResponseMessages>{error_message(op, code, text)}'
                           f'</m:ResponseMessages></m:{op}Response>').encode()


def success_answer(op, inner, kind="Success", code="NoError"):
    """A whole answer of one message of that class holding `inner` after its code."""
    return ENVELOPE.format(f'<m:{op}Response {M} {T}><m:ResponseMessages><m:{op}ResponseMessage ResponseClass="{kind}">'
                           f'<m:ResponseCode>{code}</m:ResponseCode>{inner}</m:{op}ResponseMessage>'
                           f'</m:ResponseMessages></m:{op}Response>').encode()


# (id, parent, element, display name, distinguished name)
TREE = [("AAMkInbox", "AAMkRoot", "Folder", "Inbox", "inbox"),
        ("AAMkSent", "AAMkRoot", "Folder", "Sent Items", "sentitems"),
        ("AAMkDrafts", "AAMkRoot", "Folder", "Drafts", "drafts"),
        ("AAMkProjects", "AAMkInbox", "Folder", "Projects", None),
        ("AAMkCalendar", "AAMkRoot", "CalendarFolder", "Calendar", "calendar"),
        ("AAMkContacts", "AAMkRoot", "ContactsFolder", "Contacts", "contacts"),
        ("AAMkFinder", "AAMkRoot", "SearchFolder", "Finder", None)]


def folder_xml(entry, name=None):
    fid, parent, element, display, _ = entry
    return (f'<t:{element}><t:FolderId Id="{fid}" ChangeKey="CK-{fid}"/><t:ParentFolderId Id="{parent}"/>'
            f'<t:DisplayName>{name or display}</t:DisplayName><t:TotalCount>5</t:TotalCount>'
            f'<t:ChildFolderCount>0</t:ChildFolderCount><t:UnreadCount>1</t:UnreadCount></t:{element}>')


def find_folder_answer():
    folders = "".join(folder_xml(e) for e in TREE)
    return success_answer("FindFolder", f'<m:RootFolder TotalItemsInView="{len(TREE)}" IncludesLastItemInRange="true">'
                                        f'<t:Folders>{folders}</t:Folders></m:RootFolder>')


def folder_answer(op, results):
    """One response message per input: (None, code) for an error, else the folder entry it names."""
    messages = ""
    for entry, code in results:
        if entry is None:
            messages += error_message(op, code, "The specified folder could not be found in the store.")
        else:
            folders = "" if entry is True else f'<t:Folder><t:FolderId Id="{entry[0]}" ChangeKey="CK2-{entry[0]}"/></t:Folder>'
            messages += (f'<m:{op}ResponseMessage ResponseClass="Success"><m:ResponseCode>NoError</m:ResponseCode>'
                         f'<m:Folders>{folders}</m:Folders></m:{op}ResponseMessage>')
    return ENVELOPE.format(f'<m:{op}Response {M} {T}><m:ResponseMessages>{messages}</m:ResponseMessages>'
                           f'</m:{op}Response>').encode()


def change_folders(op, body):
    """CreateFolder, UpdateFolder, MoveFolder and DeleteFolder applied to TREE; the log's summary and the answer."""
    def find(fid):
        return next((i for i, e in enumerate(TREE) if e[0] == fid), None)
    results = []
    if op == "CreateFolder":
        parent = re.search(rb'<ParentFolderId><t:(?:Distinguished)?FolderId Id="([^"]*)"', body).group(1).decode()
        parent = "AAMkRoot" if parent == "msgfolderroot" else parent
        for name in re.findall(rb"<t:DisplayName>([^<]*)</t:DisplayName>", body):
            entry = (f"AAMkNew{len(TREE)}", parent, "Folder", name.decode(), None)
            TREE.append(entry)
            results.append((entry, "NoError"))
    elif op == "DeleteFolder":
        for fid in re.findall(rb'<t:FolderId Id="([^"]*)"', body):
            i = find(fid.decode())
            results.append((True, "NoError") if i is not None else (None, "ErrorItemNotFound"))
            if i is not None:
                del TREE[i]
    else:
        ids = re.findall(rb'<t:FolderId Id="([^"]*)"', body)
        fid = ids[-1].decode()
        i = find(fid)
        if i is None:
            results.append((None, "ErrorItemNotFound"))
        elif op == "UpdateFolder":
            name = re.search(rb"<t:DisplayName>([^<]*)</t:DisplayName>", body).group(1).decode()
            TREE[i] = TREE[i][:3] + (name,) + TREE[i][4:]
            results.append((TREE[i], "NoError"))
        else:
            target = "AAMkRoot" if b'<ToFolderId><t:DistinguishedFolderId Id="msgfolderroot"/>' in body else ids[0].decode()
            TREE[i] = (TREE[i][0], target) + TREE[i][2:]
            results.append((TREE[i], "NoError"))
    tree = ",".join(f"{e[3]}<{e[1]}" for e in TREE if e[0].startswith("AAMkNew") or e[0] == "AAMkProjects")
    return f"tree={tree}", folder_answer(op, results)


REPLIES = []  # (element, disposition, meeting id) of every meeting reply received


def meeting_reply(body):
    element = re.search(rb"<t:(AcceptItem|DeclineItem|TentativelyAcceptItem)>", body).group(1).decode()
    disposition = re.search(rb'MessageDisposition="([^"]*)"', body).group(1).decode()
    ref = re.search(rb'<t:ReferenceItemId Id="([^"]*)" ChangeKey="([^"]*)"', body)
    meeting = ref.group(1).decode() if ref else ""
    REPLIES.append((element, disposition, meeting))
    summary = f"reply={element} disposition={disposition} meeting={meeting} replies={len(REPLIES)}"
    return summary, batch_answer("CreateItem", [([("CalendarItem", meeting, next_key())], "NoError")])


SENT = {}  # Message-ID -> submissions: a message sent twice shows here


def create_item_mime(body):
    """A CreateItem of MIME content: the message filed in the mailbox (a send's copy in its Sent Items
    folder, a draft in Drafts), and a send delivered and counted in SENT and the mailbox's spool."""
    disposition = re.search(rb'MessageDisposition="([^"]*)"', body).group(1).decode()
    folder = re.search(rb'<SavedItemFolderId><t:(?:Distinguished)?FolderId Id="([^"]*)"', body)
    mime = base64.b64decode(re.search(rb"<t:MimeContent>([^<]*)</t:MimeContent>", body).group(1))
    found = re.search(rb"^Message-ID:[ \t]*(<[^>\r\n]*>)", mime, re.M | re.I)
    message_id = found.group(1).decode() if found else "-"
    if disposition != "SaveOnly":
        SENT[message_id] = SENT.get(message_id, 0) + 1
    place = "AAMkSent" if disposition == "SendAndSaveCopy" else (folder.group(1).decode() if folder else "AAMkDrafts")
    flags = re.search(rb'PropertyTag="0x0E07"[^>]*/><t:Value>(\d+)</t:Value>', body, re.I)
    item = MAILBOX_STORE.create_mime(disposition, place, mime, int(flags.group(1)) if flags else None)
    summary = (f"disposition={disposition} folder={place} message-id={message_id} "
               f"submissions={SENT.get(message_id, 0)} mime={len(mime)}")
    return summary, batch_answer("CreateItem", [([("Message", item.id, f"ck{item.version}-{item.id}")], "NoError")])


def get_folders_answer(body):
    names = [n.decode() for n in re.findall(rb'<t:DistinguishedFolderId Id="([^"]*)"', body)]
    messages = []
    for name in names:
        entry = next((e for e in TREE if e[4] == name), None)
        if entry is None:
            messages.append(error_message("GetFolder", "ErrorFolderNotFound",
                                          "The specified folder could not be found in the store."))
        else:
            messages.append('<m:GetFolderResponseMessage ResponseClass="Success"><m:ResponseCode>NoError</m:ResponseCode>'
                            f'<m:Folders>{folder_xml(entry)}</m:Folders></m:GetFolderResponseMessage>')
    return ENVELOPE.format(f'<m:GetFolderResponse {M} {T}><m:ResponseMessages>{"".join(messages)}'
                           '</m:ResponseMessages></m:GetFolderResponse>').encode()


def hierarchy_answer(body):
    state = re.search(rb"<SyncState>([^<]*)</SyncState>", body)
    state = state.group(1).decode() if state else ""
    if state == "":
        changes = "".join(f"<t:Create>{folder_xml(e)}</t:Create>" for e in TREE if e[2] != "SearchFolder")
        new_state, last = "h-1", "false"
    elif state == "h-1":
        changes = (f'<t:Update>{folder_xml(TREE[3], "Projects 2027")}</t:Update>'
                   '<t:Delete><t:FolderId Id="AAMkDrafts" ChangeKey="CK-AAMkDrafts"/></t:Delete>')
        new_state, last = "h-2", "true"
    else:
        return error_answer("SyncFolderHierarchy", "ErrorInvalidSyncStateData",
                            "Synchronization state data is corrupt or otherwise invalid.")
    return success_answer("SyncFolderHierarchy", f'<m:SyncState>{new_state}</m:SyncState><m:IncludesLastFolderInRange>'
                                                 f'{last}</m:IncludesLastFolderInRange><m:Changes>{changes}</m:Changes>')


def attachment_answer(body):
    ids = [i.decode() for i in re.findall(rb'<t:AttachmentId Id="([^"]*)"', body)]
    if any(i.startswith("bad-") for i in ids):
        return error_answer("GetAttachment", "ErrorInvalidIdMalformed", "Id is malformed.")
    files = ""
    for i in ids:
        data = b"" if i.startswith("empty-") else f"content of {i}".encode()
        files += (f'<t:FileAttachment><t:AttachmentId Id="{i}"/><t:Name>{i}.txt</t:Name>'
                  f'<t:ContentType>text/plain</t:ContentType><t:Size>{len(data)}</t:Size>'
                  f'<t:Content>{base64.b64encode(data).decode()}</t:Content></t:FileAttachment>')
    return success_answer("GetAttachment", f"<m:Attachments>{files}</m:Attachments>")


def large_content(size):
    """The content of a large item or attachment of `size` bytes, made as it is sent: line i is
    the number i in 63 digits and a line feed, the last line cut at the size."""
    line_bytes = 64
    chunk_lines = 3 * 1024  # a multiple of 3 bytes, so the chunks' Base64 joins into one text
    at = 0
    while at < size:
        first = at // line_bytes
        block = b"".join(b"%063d\n" % i for i in range(first, first + chunk_lines))
        block = block[:size - at]
        at += len(block)
        yield block


def large_answer(op, element, size):
    """(head, content, tail) of a GetItem or GetAttachment answer carrying `size` bytes of content."""
    if op == "GetItem":
        head = (f'<m:Items><t:Message><t:ItemId Id="{element}" ChangeKey="CK-{element}"/>'
                '<t:MimeContent CharacterSet="UTF-8">')
        tail = '</t:MimeContent><t:IsRead>true</t:IsRead></t:Message></m:Items>'
    else:
        head = (f'<m:Attachments><t:FileAttachment><t:AttachmentId Id="{element}"/><t:Name>{element}.bin</t:Name>'
                f'<t:ContentType>application/octet-stream</t:ContentType><t:Size>{size}</t:Size><t:Content>')
        tail = '</t:Content></t:FileAttachment></m:Attachments>'
    whole = success_answer(op, head + "\0" + tail).decode()
    before, after = whole.split("\0")
    return before.encode(), after.encode()


# The items the change requests act on: id -> [element, folder id, change key]. Copies and
# moves give new ids; every change gives a new change key.
MAILBOX = {"AAMkMsg1": ["Message", "AAMkInbox", "ck-1"], "AAMkMsg2": ["Message", "AAMkInbox", "ck-1"],
           "AAMkMsg3": ["Message", "AAMkInbox", "ck-1"], "AAMkMeet1": ["MeetingRequest", "AAMkInbox", "ck-1"]}
CHANGES = [0]


def next_key():
    CHANGES[0] += 1
    return f"ck-{CHANGES[0] + 1}"


def batch_answer(op, results):
    """One response message per input: (None, code) for an error, else the item's element and id."""
    messages = ""
    for found, code in results:
        if found is None:
            messages += (f'<m:{op}ResponseMessage ResponseClass="Error"><m:MessageText>{code}</m:MessageText>'
                         f'<m:ResponseCode>{code}</m:ResponseCode><m:Items/></m:{op}ResponseMessage>')
        else:
            items = "" if not found else "".join(
                f'<t:{kind}><t:ItemId Id="{item}" ChangeKey="{key}"/></t:{kind}>' for kind, item, key in found)
            messages += (f'<m:{op}ResponseMessage ResponseClass="Success"><m:ResponseCode>NoError</m:ResponseCode>'
                         f'<m:Items>{items}</m:Items></m:{op}ResponseMessage>')
    return ENVELOPE.format(f'<m:{op}Response {M} {T}><m:ResponseMessages>{messages}</m:ResponseMessages>'
                           f'</m:{op}Response>').encode()


def change_items(op, body):
    """CopyItem, MoveItem, DeleteItem and the marks applied to MAILBOX; the log's summary and the answer."""
    ids = [i.decode() for i in re.findall(rb'<t:ItemId Id="([^"]*)"', body)]
    target = re.search(rb'<ToFolderId><t:FolderId Id="([^"]*)"', body)
    target = target.group(1).decode() if target else ""
    results, done = [], []
    for item in ids:
        if item.startswith("bulk-") and item not in MAILBOX:
            MAILBOX[item] = ["Message", "AAMkInbox", "ck-1"]  # any number of messages, for benchmarks
        entry = MAILBOX.get(item)
        if entry is None:
            results.append((None, "ErrorItemNotFound"))
            continue
        if op == "DeleteItem":
            del MAILBOX[item]
            results.append(([], "NoError"))
        elif op in ("CopyItem", "MoveItem"):
            new_id = f"{item}-{'copy' if op == 'CopyItem' else 'moved'}{CHANGES[0]}"
            new = [entry[0], target, next_key()]
            if op == "MoveItem":
                del MAILBOX[item]
            MAILBOX[new_id] = new
            results.append(([(new[0], new_id, new[2])], "NoError"))
        else:
            entry[2] = next_key()
            results.append(([(entry[0], item, entry[2])], "NoError"))
        done.append(item)
    summary = f"done={','.join(done) or '-'} missing={len(ids) - len(done)}"
    if op == "UpdateItem":
        fields = re.findall(rb"<t:IsRead>([^<]*)</t:IsRead>|<t:Value>([^<]*)</t:Value>", body)
        summary += " values=" + ",".join((a or b).decode() for a, b in fields)
    return summary, batch_answer(op, results)


# The Inbox's mail: id -> (subject, sender, received); oldest first, as a mailbox lists it.
INBOX_MAIL = {
    "AAMkInboxMail1": ("The quarter's figures (Exchange)", "Bob Corp <bob@corp.example>", "2026-12-21T09:15:00Z"),
    "AAMkInboxMail2": ("Lunch on Friday (Exchange)", "Carol Corp <carol@corp.example>", "2026-12-22T12:30:00Z"),
    "AAMkInboxMail3": ("The new badge readers (Exchange)", "Dave Corp <dave@corp.example>", "2026-12-23T16:45:00Z"),
}


def inbox_mime(item):
    subject, sender, received = INBOX_MAIL[item]
    when = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.strptime(received, "%Y-%m-%dT%H:%M:%SZ"))
    return (f"From: {sender}\r\nTo: Alice Corp <alice@corp.example>\r\nSubject: {subject}\r\nDate: {when}\r\n"
            f"Message-ID: <{item}@corp.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
            f"{subject}: the text of the message.\r\n").encode()


def get_item_answer(body):
    ids = re.findall(rb'<t:ItemId Id="([^"]*)"', body)
    mime = b"<t:IncludeMimeContent>true</t:IncludeMimeContent>" in body
    messages = []
    for raw in ids:
        item = raw.decode()
        if mime and item in INBOX_MAIL:
            content = base64.b64encode(inbox_mime(item)).decode()
            messages.append('<m:GetItemResponseMessage ResponseClass="Success"><m:ResponseCode>NoError</m:ResponseCode>'
                            f'<m:Items><t:Message><t:MimeContent CharacterSet="UTF-8">{content}</t:MimeContent>'
                            f'<t:ItemId Id="{item}" ChangeKey="CK-{item}"/></t:Message></m:Items>'
                            '</m:GetItemResponseMessage>')
        elif item.startswith("gone-"):
            messages.append('<m:GetItemResponseMessage ResponseClass="Error"><m:MessageText>The specified object was not '
                            'found in the store.</m:MessageText><m:ResponseCode>ErrorItemNotFound</m:ResponseCode>'
                            '<m:DescriptiveLinkKey>0</m:DescriptiveLinkKey><m:Items/></m:GetItemResponseMessage>')
        else:
            read = "true" if sum(raw) % 2 else "false"
            messages.append('<m:GetItemResponseMessage ResponseClass="Success"><m:ResponseCode>NoError</m:ResponseCode>'
                            f'<m:Items><t:Message><t:ItemId Id="{item}" ChangeKey="CK-{item}"/><t:IsRead>{read}</t:IsRead>'
                            f'<t:InternetMessageId>&lt;{item}@corp.example&gt;</t:InternetMessageId>'
                            '<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag="0x1090" PropertyType="Integer"/>'
                            '<t:Value>2</t:Value></t:ExtendedProperty></t:Message></m:Items></m:GetItemResponseMessage>')
    return ENVELOPE.format(f'<m:GetItemResponse {M} {T}><m:ResponseMessages>{"".join(messages)}'
                           '</m:ResponseMessages></m:GetItemResponse>').encode()
# The mailbox every other folder's synchronisation and the messages' GetItem come from (ews_mailbox.py).
MAILBOX_STORE = ews_mailbox.Mailbox(TREE, INBOX_MAIL)


AD_RESPONSE = "http://schemas.microsoft.com/exchange/autodiscover/responseschema/2006"
AD_OUTLOOK = "http://schemas.microsoft.com/exchange/autodiscover/outlook/responseschema/2006a"


def pox_answer(route):
    """An Autodiscover answer in the layout of the published examples."""
    account = "<AccountType>email</AccountType>"
    if "redirectUrl" in route:
        account += f"<Action>redirectUrl</Action><RedirectUrl>{route['redirectUrl']}</RedirectUrl>"
    elif "redirectAddr" in route:
        account += f"<Action>redirectAddr</Action><RedirectAddr>{route['redirectAddr']}</RedirectAddr>"
    else:
        account += "<Action>settings</Action>"
        for kind, url in route.get("ews", {}).items():
            account += (f"<Protocol><Type>{kind}</Type><Server>mail.corp.test</Server>"
                        f"<ASUrl>{url}</ASUrl><EwsUrl>{url}</EwsUrl></Protocol>")
    return (f'<?xml version="1.0" encoding="utf-8"?>\n<Autodiscover xmlns="{AD_RESPONSE}"><Response xmlns="{AD_OUTLOOK}">'
            f"<User><DisplayName>Alice</DisplayName></User><Account>{account}</Account></Response></Autodiscover>").encode()


class Handler(LoggedHandler):
    def setup(self):
        super().setup()
        self.challenge = None
        self.legs = (b"", b"")
        self.signed_in = None  # NTLM authenticates the connection

    def answer(self, status, body, headers=(), content_type="text/xml; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)
        if status == 200 and self.path.startswith("/idleclose/"):
            # A kept connection the server drops once idle, without having said so.
            self.wfile.flush()
            self.close_connection = True
            self.record(f"closed idle after {self.path}")

    def do_GET(self):
        self.do_POST()

    def control(self, body):
        """The mailbox's control path (ews_mailbox.py): loopback callers only."""
        command = self.path[len("/control/"):]
        if self.client_address[0] not in ("127.0.0.1", "::1") or not hasattr(MAILBOX_STORE, "do_" + command):
            self.record(f"CONTROL {command} -> 404")
            self.answer(404, b"", content_type="application/json")
            return
        try:
            result = MAILBOX_STORE.control(command, json.loads(body or b"{}"))
        except (KeyError, ValueError, TypeError) as e:
            self.record(f"CONTROL {command} -> 400 {e!r}")
            self.answer(400, json.dumps({"error": repr(e)}).encode(), content_type="application/json")
            return
        self.record(f"CONTROL {command} -> 200")
        self.answer(200, json.dumps(result).encode(), content_type="application/json")

    def dropped_reply(self, op, head, summary):
        """The request was carried out; True when its answer is then lost as the control path asked."""
        if not MAILBOX_STORE.drops_reply(op):
            return False
        self.record(f"{head} {summary} -> done, reply dropped")
        self.close_connection = True
        self.connection.shutdown(2)
        return True

    def refused_by_mailbox(self, op, head):
        """A throttled or failing request answered as the control path asked; False when it goes on."""
        MAILBOX_STORE.wait_if_held(op)
        refused = MAILBOX_STORE.throttled(op)
        if refused is None:
            return False
        status, code, ms, text = refused
        if code == "ErrorServerBusy" and status == 503:
            self.record(f"{head} -> 503 busy")
            self.answer(503, b"", [("Retry-After", str(max(1, (ms + 999) // 1000)))], content_type="text/html")
        elif code == "ErrorServerBusy":
            self.record(f"{head} -> 500 busy {ms}")
            self.answer(500, ews_mailbox.busy_answer(ms))
        elif status == 0:
            # The answer lost: the connection breaks before a byte of it.
            self.record(f"{head} -> dropped")
            self.close_connection = True
            self.connection.shutdown(2)
        elif status != 200:
            self.record(f"{head} -> {status}")
            self.answer(status, b"", content_type="text/html")
        else:
            self.record(f"{head} -> 200 {code}")
            self.answer(200, error_answer(op, code, escape(text or "The server could not do it.")))
        return True

    def autodiscover(self, body):
        """Answers an address of the routes file; False when the request is not one of them."""
        with open(self.server.routes_path) as f:
            routes = json.load(f)
        host = self.headers.get("Host", "").split(":")[0].lower()
        where = f"{host}{self.path}"
        route = routes.get(f"{host} {self.path}")
        if route is None and not self.path.lower().startswith("/autodiscover/"):
            return False
        auth = self.headers.get("Authorization", "")
        scheme = auth.partition(" ")[0] or "-"
        try:
            if route is None:
                self.record(f"AD {self.command} {where} auth={scheme} -> 404")
                self.answer(404, b"")
                return True
            if self.command == "POST" and route.get("auth", True) and route.get("status", 200) == 200 and \
                    not (scheme == "Basic" and basic_verify(auth.partition(" ")[2])):
                self.record(f"AD {self.command} {where} auth={scheme} -> 401")
                self.answer(401, b"", [("WWW-Authenticate", 'Basic realm="autodiscover"')])
                return True
            status = route.get("status", 200)
            self.record(f"AD {self.command} {where} auth={scheme} len={len(body)} -> {status}")
            if route.get("hold"):
                time.sleep(route["hold"])
                self.record(f"AD released {where}")
            if route.get("trickle"):
                self.send_response(200)
                self.send_header("Content-Type", "text/xml")
                self.send_header("Content-Length", "100000")
                self.end_headers()
                for _ in range(100000):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(1)
                return True
            headers = [("Location", route["location"])] if "location" in route else []
            data = route["body"].encode() if "body" in route else pox_answer(route) if status == 200 else b""
            self.answer(status, data, headers)
            return True
        except OSError:
            self.close_connection = True
            return True
        finally:
            self.record(f"AD end {where}")

    def read_body(self, length, slow):
        """The body as it arrives; a slow reader takes it 1 MiB at a time with a pause between."""
        if not slow:
            return self.rfile.read(length) if length else b""
        parts, left = [], length
        while left > 0:
            part = self.rfile.read(min(left, 1 << 20))
            if not part:
                break
            parts.append(part)
            left -= len(part)
            time.sleep(0.05)
        return b"".join(parts)

    def do_POST(self):
        if self.path == "/control/peak_in_flight":
            # The most requests answered at once so far (control requests aside).
            with IN_FLIGHT_LOCK:
                peak = IN_FLIGHT["peak"]
            self.answer(200, json.dumps({"peak": peak}).encode(), content_type="application/json")
            return
        counted = not self.path.startswith("/control/")
        if counted:
            with IN_FLIGHT_LOCK:
                IN_FLIGHT["now"] += 1
                IN_FLIGHT["peak"] = max(IN_FLIGHT["peak"], IN_FLIGHT["now"])
        try:
            self.answer_post()
        finally:
            if counted:
                with IN_FLIGHT_LOCK:
                    IN_FLIGHT["now"] -= 1

    def answer_post(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.read_body(length, self.path.startswith("/slowread/") and self.headers.get("Authorization", "").startswith("NTLM T"))
        if len(body) < length:
            # The client stopped before the end: nothing of this request is acted on.
            self.record(f"POST {self.path} len={length} got={len(body)} cut")
            self.close_connection = True
            return
        self.arrived = time.time()  # the whole request is here (wall clock, for the benchmarks' delays)
        if self.server.routes_path and self.autodiscover(body):
            return
        if self.path.startswith("/control/"):
            self.control(body)
            return
        path = self.path
        mode = path.split("/")[1] if path.count("/") > 2 else ""
        auth = self.headers.get("Authorization", "")
        scheme, _, value = auth.partition(" ")
        offers = [("WWW-Authenticate", 'Basic realm="exchange"')] if mode == "basic" else \
            [("WWW-Authenticate", "NTLM"), ("WWW-Authenticate", 'Basic realm="exchange"')]
        user = None
        leg = "-"
        extended = mode in ("ep", "epclose") or self.server.extended_protection
        if scheme == "NTLM" and mode != "basic":
            token = base64.b64decode(value)
            kind = struct.unpack("<I", token[8:12])[0] if len(token) >= 12 else 0
            leg = f"NTLM-{kind}"
            if kind == 1:
                self.challenge = os.urandom(8)
                self.record(f"POST {path} len={length} auth={leg} -> 401")
                challenge = ntlm_challenge(self.challenge, timestamp=extended)
                self.legs = (token, challenge)  # what the MIC covers
                self.answer(401, b"", [("WWW-Authenticate", "NTLM " + base64.b64encode(challenge).decode())])
                # A server (or a balancer before it) that drops the connection between the legs.
                self.close_connection = mode == "epclose"
                return
            if kind == 3 and self.challenge:
                binding = channel_binding(self.server.cert_path) if extended and self.server.cert_path else None
                user = ntlm_verify(token, self.challenge, binding, *self.legs)
                self.challenge = None
                self.signed_in = user
        elif scheme == "Basic":
            leg = "Basic"
            user = basic_verify(value)
        elif self.signed_in:
            leg = "NTLM-kept"
            user = self.signed_in
        if user is None:
            refused = leg != "-"
            self.record(f"POST {path} len={length} auth={leg} -> 401{' refused' if refused else ''}")
            self.answer(401, b"", offers)
            return
        if mode == "moved":
            self.record(f"POST {path} len={length} auth={leg} -> 301")
            self.answer(301, b"", [("Location", "https://elsewhere.test/EWS/Exchange.asmx")])
            return
        if mode == "busy" and self.connection_number not in busy_sent and not busy_sent:
            busy_sent.add(self.connection_number)
            self.record(f"POST {path} len={length} auth={leg} -> 500 busy")
            self.answer(500, BUSY)
            return
        if mode == "notews":
            self.record(f"POST {path} len={length} auth={leg} -> 200 page")
            self.answer(200, b"<html><body>Welcome</body></html>", content_type="text/html")
            return
        if mode == "slow":
            time.sleep(2)  # the stand-in's own delay: a slow company server
        by_item = re.search(rb'<ExpandDL.*<t:ItemId Id="([^"]*)"', body, re.S)
        held = MAILBOX_STORE.list_members(by_item.group(1).decode()) if by_item else None
        if held is not None:
            # A distribution list of the mailbox's own contacts.
            head = f"POST {path} len={length} auth={leg} user={user} op=ExpandDL"
            if self.refused_by_mailbox("ExpandDL", head):
                return
            self.record(head + " -> 200")
            self.answer(200, expansion_answer(held))
            return
        if b"<ResolveNames" in body or b"<ExpandDL" in body:
            op, answer = directory_answer(mode, body)
            if op == "ResolveNames" and text_of(body, rb"UnresolvedEntry") == "hold":
                self.record(f"POST {path} len={length} auth={leg} user={user} op=ResolveNames held")
                time.sleep(HOLD_SECONDS)
                self.record(f"POST {path} op=ResolveNames released")
            self.record(f"POST {path} len={length} auth={leg} user={user} op={op} -> 200")
            try:
                self.answer(200, answer)
            except OSError:
                pass  # the caller gave up on the answer
            return
        if b"<SyncFolderItems" in body:
            state = re.search(rb"<SyncState>([^<]*)</SyncState>", body)
            folder = re.search(rb'<t:(?:Distinguished)?FolderId Id="([^"]*)"', body)
            folder = folder.group(1).decode() if folder else ""
            head = (f"POST {path} len={length} auth={leg} user={user} op=SyncFolderItems folder={folder} "
                    f"state={state.group(1).decode() if state else '-'}")
            if folder in ("AAMkMixed", "AAMkBig"):
                self.record(head + " -> 200")
                self.answer(200, sync_answer(body))
                return
            if self.refused_by_mailbox("SyncFolderItems", head):
                return
            span = re.search(rb"<MaxChangesReturned>(\d+)</MaxChangesReturned>", body)
            span = int(span.group(1)) if span else 0
            if span < 1 or span > 512:
                self.record(head + " -> 200 bad span")
                self.answer(200, sync_error("ErrorInvalidArgument", "MaxChangesReturned is out of range."))
                return
            answer, summary = ews_mailbox.sync_answer(MAILBOX_STORE, folder, state.group(1).decode() if state else "", span)
            self.record(f"{head} -> 200 {summary}")
            self.answer(200, answer)
            return
        if b"<CreateItem " in body and b"<t:MimeContent>" in body:
            head = f"POST {path} len={length} auth={leg} user={user} op=CreateItem"
            if self.refused_by_mailbox("CreateItem", head):
                return
            summary, answer = create_item_mime(body)
            warned = MAILBOX_STORE.warning("CreateItem")
            if warned:
                answer = answer.replace(b'ResponseClass="Success"><m:ResponseCode>NoError',
                                        f'ResponseClass="Warning"><m:MessageText>{escape(warned[1])}</m:MessageText>'
                                        f'<m:ResponseCode>{escape(warned[0])}'.encode(), 1)
            if self.dropped_reply("CreateItem", head, summary):
                return
            if mode == "cutsend":
                # The server acted, then the connection broke before its answer.
                self.record(f"POST {path} len={length} auth={leg} user={user} op=CreateItem {summary} -> cut")
                self.close_connection = True
                self.connection.shutdown(2)
                return
            self.record(f"POST {path} len={length} auth={leg} user={user} op=CreateItem {summary} -> 200")
            self.answer(200, answer)
            return
        if b"<CreateItem " in body and re.search(rb"<t:(AcceptItem|DeclineItem|TentativelyAcceptItem)>", body):
            ref = re.search(rb'<t:ReferenceItemId Id="([^"]*)"', body)
            if ref and MAILBOX_STORE.holds_calendar(unescape(ref.group(1).decode())):
                # A reply to the mailbox's own invitation: faults as for every CreateItem.
                head = f"POST {path} len={length} auth={leg} user={user} op=CreateItem"
                if self.refused_by_mailbox("CreateItem", head):
                    return
                summary, answer = MAILBOX_STORE.meeting_reply(body.decode("utf-8", "replace"))
                if self.dropped_reply("CreateItem", head, summary):
                    return
                self.record(f"{head} {summary} -> 200")
                self.answer(200, answer)
                return
            summary, answer = meeting_reply(body)
            self.record(f"POST {path} len={length} auth={leg} user={user} op=CreateItem {summary} -> 200")
            self.answer(200, answer)
            return
        for marker, name in ((b"<CreateFolder ", "CreateFolder"), (b"<UpdateFolder ", "UpdateFolder"),
                             (b"<MoveFolder ", "MoveFolder"), (b"<DeleteFolder ", "DeleteFolder")):
            if marker in body:
                if self.refused_by_mailbox(name, f"POST {path} len={length} auth={leg} user={user} op={name}"):
                    return
                summary, answer = change_folders(name, body)
                self.record(f"POST {path} len={length} auth={leg} user={user} op={name} {summary} -> 200")
                self.answer(200, answer)
                return
        if b"<FindItem " in body:
            MAILBOX_STORE.wait_if_held("FindItem")
            summary, answer = MAILBOX_STORE.find_items(body.decode("utf-8", "replace"))
            self.record(f"POST {path} len={length} auth={leg} user={user} op=FindItem {summary} -> 200")
            self.answer(200, answer)
            return
        for marker, name in ((b"<CopyItem ", "CopyItem"), (b"<MoveItem ", "MoveItem"), (b"<DeleteItem ", "DeleteItem"),
                             (b"<UpdateItem ", "UpdateItem")):
            ids = [i.decode() for i in re.findall(rb'<t:ItemId Id="([^"]*)"', body)]
            if marker in body and MAILBOX_STORE.holds(ids):
                # The mailbox's own items: the changes its synchronisation then reports.
                head = f"POST {path} len={length} auth={leg} user={user} op={name}"
                if self.refused_by_mailbox(name, head):
                    return
                summary, answer = MAILBOX_STORE.change_items(name, body.decode("utf-8", "replace"))
                if self.dropped_reply(name, head, summary):
                    return
                self.record(f"{head} {summary} -> 200 at={self.arrived:.6f}")
                self.answer(200, answer)
                return
            if marker in body:
                summary, answer = change_items(name, body)
                self.record(f"POST {path} len={length} auth={leg} user={user} op={name} {summary} -> 200")
                self.answer(200, answer)
                return
        large = re.search(rb'<t:(?:ItemId|AttachmentId) Id="(huge|cut|notb64)-(\d+)"', body)
        if large and (b"<GetItem " in body or b"<GetAttachment " in body):
            # Items and attachments of any size, sent as they are made: "huge-N" whole, "cut-N" ended
            # half way through its content, "notb64-N" with a content that is not Base64.
            op = "GetItem" if b"<GetItem " in body else "GetAttachment"
            kind, size = large.group(1).decode(), int(large.group(2))
            element = f"{kind}-{size}"
            before, after = large_answer(op, element, size)
            encoded = 4 * ((size + 2) // 3)
            self.record(f"POST {path} len={length} auth={leg} user={user} op={op} large={element} -> 200")
            self.send_response(200)
            self.send_header("Content-Type", "text/xml; charset=utf-8")
            self.send_header("Content-Length", str(len(before) + encoded + len(after)))
            self.end_headers()
            self.wfile.write(before)
            sent = 0
            for block in large_content(size):
                text = base64.b64encode(block)
                if kind == "notb64" and sent == 0:
                    text = b"!" + text[1:]
                self.wfile.write(text)
                sent += len(text)
                if kind == "cut" and sent >= encoded // 2:
                    self.wfile.flush()
                    self.close_connection = True
                    self.record(f"cut {element} after {sent} bytes")
                    return
            self.wfile.write(after)
            return
        if b"<GetItem " in body:
            ids = [i.decode() for i in re.findall(rb'<t:ItemId Id="([^"]*)"', body)]
            mime = b"<t:IncludeMimeContent>true</t:IncludeMimeContent>" in body
            head = f"POST {path} len={length} auth={leg} user={user} op=GetItem ids={len(ids)} mime={int(mime)}"
            if MAILBOX_STORE.holds(ids):
                if self.refused_by_mailbox("GetItem", head):
                    return
                answer = MAILBOX_STORE.get_items(ids, mime)
                self.record(f"{head} -> 200 bytes={len(answer)}")
                self.answer(200, answer)
                return
            self.record(f"{head} -> 200")
            self.answer(200, get_item_answer(body))
            return
        for marker, name, make in ((b"<GetAttachment ", "GetAttachment", lambda: attachment_answer(body)),
                                   (b"<FindFolder ", "FindFolder", lambda: find_folder_answer()),
                                   (b"<SyncFolderHierarchy ", "SyncFolderHierarchy", lambda: hierarchy_answer(body))):
            if marker in body:
                self.record(f"POST {path} len={length} auth={leg} user={user} op={name} -> 200")
                self.answer(200, make())
                return
        several = body.count(b"<t:DistinguishedFolderId ") > 1
        # One distinguished folder other than the Inbox is answered from the tree (the Inbox keeps
        # its own answer, which the checks count on).
        one_other = (body.count(b"<t:DistinguishedFolderId ") == 1
                     and b'<t:DistinguishedFolderId Id="inbox"' not in body)
        if b"<GetFolder " in body and (several or one_other):
            kind = "several" if several else "one"
            self.record(f"POST {path} len={length} auth={leg} user={user} op=GetFolder {kind} -> 200")
            self.answer(200, get_folders_answer(body))
            return
        op = "GetFolder" if b"GetFolder" in body else "other"
        self.record(f"POST {path} len={length} auth={leg} user={user} op={op} -> 200")
        self.answer(200, NO_FOLDER if mode == "noinbox" else INBOX)


if __name__ == "__main__":
    sys.exit(serve(Handler))
