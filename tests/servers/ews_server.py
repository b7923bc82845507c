#!/usr/bin/env python3
"""A loopback stand-in for an Exchange server's EWS endpoint, answering as the published EWS
documents show: SOAP 1.1 over HTTP/1.1 keep-alive, NTLMv2 as MS-NLMP describes it (the server
side: challenge and the NTProofStr check), Basic, TLS with the test CA's certificate.
Prints "PORT <n>"; one log line per request (--log) with its connection, leg and outcome.

Paths: /EWS/Exchange.asmx (NTLM and Basic offered), /basic/EWS/Exchange.asmx (Basic only),
/busy/EWS/Exchange.asmx (once: a 500 fault ErrorServerBusy with BackOffMilliseconds 2000),
/notews/EWS/Exchange.asmx (200 with a web page), /moved/EWS/Exchange.asmx (301 elsewhere),
/noinbox/EWS/Exchange.asmx (a success that holds no folder), /slow/EWS/Exchange.asmx (every answer
2 s late), /other/EWS/Exchange.asmx (a second company's directory),
/epclose/EWS/Exchange.asmx (as /ep/,
closing the connection after the challenge), /ep/EWS/Exchange.asmx (Extended Protection set to
"Require": the NTLM answer must carry MsvAvChannelBindings of this server's own certificate, as
--extended-protection asks on every path; the challenge then carries a time stamp).


ResolveNames looks the text up at the start of a name's words or of an address in the path's
directory (DIRECTORY, or OTHER_DIRECTORY under /other/); ExpandDL gives a list's members, and an
ErrorNameResolutionNoResults error for a list it cannot expand (broken@, the "Broken List").
SyncFolderItems: folder "AAMkBig" holds BIG_FOLDER messages, given in pages of MaxChangesReturned
with states "page-<n>" (n items given so far; any other state is ErrorInvalidSyncStateData);
folder "AAMkMixed" gives one change of each kind once.
GetItem: one response message per id, in order; an id starting "gone-" is ErrorItemNotFound.
Folders (TREE): FindFolder answers every folder of the tree (a search folder among them); a GetFolder
of several distinguished folders answers one message per name; SyncFolderHierarchy without a state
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
import time
from xml.sax.saxutils import escape

from http_test_server import LoggedHandler, serve

USERS = {("CORP", "alice"): "alice-secret"}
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


def channel_binding(cert_path):
    """MD5 of the channel-bindings structure of tls-server-end-point (RFC 5929) for the certificate."""
    with open(cert_path) as f:
        der = ssl.PEM_cert_to_DER_cert(f.read())
    application = b"tls-server-end-point:" + hashlib.sha256(der).digest()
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


def ntlm_verify(msg, server_challenge, binding=None):
    """The user ("DOMAIN\\user") when the AUTHENTICATE_MESSAGE proves the password (and, given
    a binding, carries it), else None."""
    if not msg.startswith(b"NTLMSSP\0") or struct.unpack("<I", msg[8:12])[0] != 3:
        return None
    nt = field(msg, 20)
    domain = field(msg, 28).decode("utf-16-le", "replace")
    user = field(msg, 36).decode("utf-16-le", "replace")
    password = USERS.get((domain.upper(), user.lower()))
    if password is None or len(nt) < 24:
        return None
    nt_hash = md4(password.encode("utf-16-le"))
    owf = hmac.new(nt_hash, (user.upper() + domain).encode("utf-16-le"), hashlib.md5).digest()
    proof = hmac.new(owf, server_challenge + nt[16:], hashlib.md5).digest()
    if binding is not None:
        pairs = av_pairs(nt[44:])
        if pairs is None or not hmac.compare_digest(pairs.get(10, b""), binding):
            return None
    return f"{domain}\\{user}" if hmac.compare_digest(proof, nt[:16]) else None


def basic_verify(value):
    try:
        name, _, password = base64.b64decode(value).decode().partition(":")
    except Exception:
        return None
    domain, _, user = name.rpartition("\\")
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
]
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
    people = OTHER_DIRECTORY if mode == "other" else DIRECTORY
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


def get_item_answer(body):
    ids = re.findall(rb'<t:ItemId Id="([^"]*)"', body)
    messages = []
    for raw in ids:
        item = raw.decode()
        if item.startswith("gone-"):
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
        self.signed_in = None  # NTLM authenticates the connection

    def answer(self, status, body, headers=(), content_type="text/xml; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.do_POST()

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

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        if self.server.routes_path and self.autodiscover(body):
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
                self.answer(401, b"", [("WWW-Authenticate", "NTLM " + base64.b64encode(challenge).decode())])
                # A server (or a balancer before it) that drops the connection between the legs.
                self.close_connection = mode == "epclose"
                return
            if kind == 3 and self.challenge:
                binding = channel_binding(self.server.cert_path) if extended and self.server.cert_path else None
                user = ntlm_verify(token, self.challenge, binding)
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
            self.record(f"POST {path} len={length} auth={leg} user={user} op=SyncFolderItems "
                        f"state={state.group(1).decode() if state else '-'} -> 200")
            self.answer(200, sync_answer(body))
            return
        if b"<GetItem " in body:
            self.record(f"POST {path} len={length} auth={leg} user={user} op=GetItem -> 200")
            self.answer(200, get_item_answer(body))
            return
        for marker, name, make in ((b"<GetAttachment ", "GetAttachment", lambda: attachment_answer(body)),
                                   (b"<FindFolder ", "FindFolder", lambda: find_folder_answer()),
                                   (b"<SyncFolderHierarchy ", "SyncFolderHierarchy", lambda: hierarchy_answer(body))):
            if marker in body:
                self.record(f"POST {path} len={length} auth={leg} user={user} op={name} -> 200")
                self.answer(200, make())
                return
        if b"<GetFolder " in body and body.count(b"<t:DistinguishedFolderId ") > 1:
            self.record(f"POST {path} len={length} auth={leg} user={user} op=GetFolder several -> 200")
            self.answer(200, get_folders_answer(body))
            return
        op = "GetFolder" if b"GetFolder" in body else "other"
        self.record(f"POST {path} len={length} auth={leg} user={user} op={op} -> 200")
        self.answer(200, NO_FOLDER if mode == "noinbox" else INBOX)


if __name__ == "__main__":
    sys.exit(serve(Handler))
