#!/usr/bin/env python3
"""The mailbox behind the EWS stand-in (ews_server.py): folders with items that change, as a
mailbox another client works on, and the synchronisation states a server hands out for them.

SyncFolderItems: a state names the view of the folder the client has after the answer that gave
it (item id -> version); an answer gives the differences between that view and the folder as it is
now, at most MaxChangesReturned of them, creations first, newest first among them, then read-state
changes (ReadFlagChange), other changes (Update) and deletions, and
IncludesLastItemInRange false while more are left. A state of another folder, one invalidated, or
one of a folder made again is ErrorInvalidSyncStateData.
MoveItem, CopyItem (new ids; a copy keeps the Message-ID), DeleteItem (HardDelete, or MoveToDeletedItems
into the deleteditems folder when there is one), UpdateItem (IsRead, 0x1090, 0x1081): one response
message per input. FindItem in a folder by an Or of InternetMessageId values.
GetItem: per id, the message (MimeContent when asked, IsRead, the flag status 0x1090, the last verb
0x1081, InternetMessageId); an unknown id ErrorItemNotFound; an id told to fail answers its code.

The control path (POST /control/<command>, a JSON object in and out, no sign-in; loopback only):
  deliver {folder, subject, sender?, received?, size?, id?, read?, flagged?, attachment?, mime64?} -> {id, sha256?}
                                              attachment: a Base64 part of that many bytes (their SHA-256 back);
                                              mime64: the message as these bytes, 8-bit and all
  mark {id, read?, flagged?, replied?}        a change made on another device
  mark_many {folder, count, read}             the same read state on that many items of the folder
  delete {id}                                 move {id, folder} -> {id}: the item's new id
  invalidate {folder}                         every state of the folder refused from now on
  fail {op, times, code?|status?, after?, text?}  the next requests of that operation fail (after that many
                                              more answered; status 0: the connection cut, no answer)
  fail_item {id, code, times}                 GetItem answers that code for the id
  source {id}                                 the item's MIME bytes as Base64 (mime64), its message flags and folder
  busy {ms, times?, seconds?, status?}        ErrorServerBusy with the back-off (status 503: HTTP 503)
  recreate {folder, count?} -> {id}           the folder deleted and made again (new id, new items)
  bulk {folder, count}                        as many dated messages at once
  item_error {op, code?, at, times?}          the at-th item of the next requests of op answers code
  drop_reply {op, times?, after?}             the request is carried out, then the connection cut before its answer
  drop_before {op, times?, after?}            the connection cut before anything of the request is done
  warn {op, code?, text?, times?}             the request is carried out and answered with a Warning
  spool -> {spool: {Message-ID: {submissions, recipients, fromGiven}}}   every send, counted per Message-ID
                                              (fromGiven: the message named its sender; else the
                                              mailbox's own was put in, as Exchange does)
CreateItem of MIME content files the item (SendAndSaveCopy: in Sent Items) and, for a send, delivers
it: to this mailbox's Inbox for its own user, else to an Inbox kept per recipient address (the
snapshot's "inboxes"); Bcc is left out of the delivered copies. FindItem in "outbox" searches the
Outbox folder, which no listing shows.
  add_folder {id, name, parent?, distinguished?}   one more mail folder
  invite {subject?, sender?, start?, end?, id?} -> {id, calendar}   a meeting request in the Inbox with its
                                              calendar item (no response yet)
  touch_calendar {id}                         the calendar item changed elsewhere: a new change key
  replies -> {replies: [{element, calendar, organizer, disposition}]}, responses: {calendar: MyResponseType}
Meeting replies (CreateItem of AcceptItem, TentativelyAcceptItem, DeclineItem) to a calendar item of
this mailbox: a change key other than the item's current one is ErrorIrresolvableConflict; an
accepted reply is counted in "replies" (the organiser's Inbox) and sets the item's MyResponseType.
GetItem of a calendar item answers its MyResponseType.
  contacts {count, lists?, members?, first?, folder?, name?} -> {ids, lists}   contacts (Person NNNN,
                                              personNNNN@contacts.example; every tenth a second address at
                                              home.example) and distribution lists (List N of `members` of them)
                                              in the Contacts folder: SyncFolderItems gives them as Contact and
                                              DistributionList, GetItem their fields, ExpandDL a list's members
  deliver_many {folder?, messages: [mime64]} -> {ids}   messages as these bytes at once
  generate {count, size, folder?, tag?} -> {ids}   count plain-text messages of about size bytes each
                                              (Subject "TAG N", Message-ID <TAG-N@corp.example>), made here:
                                              no bytes go through the control path
  sources {folder} -> {sources: {id: mime64}}   every item's MIME bytes
  edit_contact {id, given?, surname?, company?, nickname?, mails?}   a contact changed by another client
  snapshot -> {folders: {id: {name, parent, items: {id: {read, flagged}}}}, log: [...]}
As a program: ews_mailbox.py control URL COMMAND [JSON] prints the answer (the tests and the demo
use it; it needs nothing but Python)."""

import base64
import hashlib
import email
import email.policy
import email.utils
import json
import re
import ssl
import sys
import threading
import time
import urllib.request
from xml.sax.saxutils import escape, unescape

M = 'xmlns:m="http://schemas.microsoft.com/exchange/services/2006/messages"'
T = 'xmlns:t="http://schemas.microsoft.com/exchange/services/2006/types"'
ENVELOPE = ('<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
            '<s:Body>{}</s:Body></s:Envelope>')
INVALID_STATE = ("ErrorInvalidSyncStateData", "Synchronization state data is corrupt or otherwise invalid.")


class Item:
    def __init__(self, item_id, folder, subject, sender, received, size=0, read=False, flagged=False, body=None):
        self.id, self.folder, self.subject, self.sender, self.received = item_id, folder, subject, sender, received
        self.size, self.read, self.flagged, self.replied = size, read, flagged, False
        self.body = body
        self.attachment = 0  # bytes of an attached file "archive.bin"
        self.meeting = None  # a meeting request: {"calendar", "start", "end"}
        self.mid = item_id  # the Message-ID's local part: kept when the item moves or is copied
        self.internet_id = None  # the whole Message-ID of an item made from MIME content
        self.flags = 1  # PidTagMessageFlags (0x0E07): 1 read, 8 unsent
        self.version = 1
        self.read_version = 1
        self.contact = None  # a contact: {"given", "surname", "company", "nickname", "mails"}
        self.dl = None  # a distribution list: {"name", "members": [(name, address)]}

    def kind(self):
        return ("Contact" if self.contact is not None else "DistributionList" if self.dl is not None
                else "MeetingRequest" if self.meeting else "Message")

    def contact_xml(self):
        """The item as GetItem's AllProperties shape gives a contact or a distribution list."""
        key = f'<t:ItemId Id="{escape(self.id)}" ChangeKey="ck{self.version}.{self.read_version}-{escape(self.id)}"/>'
        if self.dl is not None:
            return f'<t:DistributionList>{key}<t:DisplayName>{escape(self.dl["name"])}</t:DisplayName></t:DistributionList>'
        c = self.contact
        mails = "".join(f'<t:Entry Key="EmailAddress{n + 1}">{escape(m)}</t:Entry>' for n, m in enumerate(c["mails"]))
        display = f'{c["given"]} {c["surname"]}'.strip()
        return (f'<t:Contact>{key}<t:ItemClass>IPM.Contact</t:ItemClass><t:DisplayName>{escape(display)}</t:DisplayName>'
                f'<t:GivenName>{escape(c["given"])}</t:GivenName><t:CompanyName>{escape(c.get("company", ""))}</t:CompanyName>'
                f'<t:EmailAddresses>{mails}</t:EmailAddresses><t:Nickname>{escape(c.get("nickname", ""))}</t:Nickname>'
                f'<t:Surname>{escape(c["surname"])}</t:Surname></t:Contact>')

    def message_id(self):
        return self.internet_id or f"<{self.mid}@corp.example>"

    def mime(self):
        if self.body is not None:
            return self.body
        if self.meeting:
            when = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.strptime(self.received, "%Y-%m-%dT%H:%M:%SZ"))
            return (f"From: {self.sender}\r\nTo: Alice Corp <alice@corp.example>\r\nSubject: {self.subject}\r\nDate: {when}\r\n"
                    f"Message-ID: <{self.mid}@corp.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                    f"<html><body><p>{escape(self.subject)}</p><p>When: {self.meeting['start']} to {self.meeting['end']}</p>"
                    "<p>Where: the big room on the third floor</p></body></html>\r\n").encode()
        when = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.strptime(self.received, "%Y-%m-%dT%H:%M:%SZ"))
        head = (f"From: {self.sender}\r\nTo: Alice Corp <alice@corp.example>\r\nSubject: {self.subject}\r\nDate: {when}\r\n"
                f"Message-ID: <{self.mid}@corp.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                f"{self.subject}: the text of the message.\r\n").encode()
        if self.size > len(head):
            line = b"All work and no play makes a long message.\r\n"
            head += line * ((self.size - len(head)) // len(line) + 1)
        if self.attachment:
            text, _, rest = head.partition(b"Content-Type: text/plain; charset=utf-8\r\n\r\n")
            head = (text + b'Content-Type: multipart/mixed; boundary="=-part-="\r\n\r\n--=-part-=\r\n'
                    b"Content-Type: text/plain; charset=utf-8\r\n\r\n" + rest + b"\r\n--=-part-=\r\n"
                    b'Content-Type: application/octet-stream; name="archive.bin"\r\n'
                    b'Content-Disposition: attachment; filename="archive.bin"\r\nContent-Transfer-Encoding: base64\r\n\r\n'
                    + base64.encodebytes(attachment_bytes(self.attachment)).replace(b"\n", b"\r\n") + b"--=-part-=--\r\n")
        return head


def attachment_bytes(size):
    """Every byte value in turn, cut at the size."""
    return (bytes(range(256)) * (size // 256 + 1))[:size]


class Mailbox:
    """Everything under one lock: the stand-in answers on a thread per connection."""

    def __init__(self, tree, inbox_mail):
        self.lock = threading.Lock()
        self.tree = tree  # the stand-in's folder list, changed in place by recreate
        self.items = {}
        self.states = {}  # state -> (folder, epoch, view)
        self.epochs = {}  # folder -> epoch; a new epoch refuses every older state
        self.counter = 0
        self.failures = {}  # op -> [times, code, status]
        self.item_failures = {}  # id -> [times, code]
        self.busy = None  # [times, ms, until, status]
        self.held = {}  # op -> threading.Event set when its requests may be answered
        self.item_faults = {}  # op -> [times, code, at]: the at-th input of the next request answers code
        self.drops = {}  # op -> [times, after]: the request is done, then its answer lost
        self.spool = {}  # Message-ID -> one entry per submission (sent, never only saved)
        self.warnings = {}  # op -> [times, code, text]: the request is done and answered with a Warning
        self.others = {}  # a recipient who is not this mailbox's user -> what arrived in that Inbox
        self.calendars = {}  # calendar item id -> {"response", "version", "organizer", "subject"}
        self.replies = []  # every meeting reply carried out: what the organisers received
        self.log = []
        for item_id, (subject, sender, received) in inbox_mail.items():
            self.items[item_id] = Item(item_id, "AAMkInbox", subject, sender, received)

    def next(self, prefix):
        self.counter += 1
        return f"{prefix}{self.counter}"

    def folder_ids(self):
        return [e[0] for e in self.tree]

    # ---- EWS ----

    def throttled(self, op):
        """(status, code, back-off, text) when the request is to be refused, else None."""
        with self.lock:
            if self.busy:
                times, ms, until, status = self.busy
                if (times is not None and times > 0) or (until is not None and time.monotonic() < until):
                    if times is not None:
                        self.busy[0] -= 1
                    self.log.append(f"busy {op} at={time.monotonic():.3f}")
                    return status, "ErrorServerBusy", ms, ""
                self.busy = None
            failure = self.failures.get(op)
            if failure and failure[3] > 0:
                failure[3] -= 1
            elif failure and failure[0] > 0:
                failure[0] -= 1
                self.log.append(f"failed {op}")
                return failure[2], failure[1], 0, failure[4]
        return None

    def sync(self, folder, state, span):
        """(error code and text) or (new state, more, changes xml)."""
        with self.lock:
            if folder not in self.folder_ids():
                return ("ErrorFolderNotFound", "The specified folder could not be found in the store."), None
            epoch = self.epochs.get(folder, 0)
            if state:
                known = self.states.get(state)
                if not known or known[0] != folder or known[1] != epoch:
                    return INVALID_STATE, None
                view = dict(known[2])
            else:
                view = {}
            now = {i.id: i for i in self.items.values() if i.folder == folder}
            creates = sorted((i for k, i in now.items() if k not in view), key=lambda i: i.received, reverse=True)
            reads = [i for k, i in now.items() if k in view and view[k][1] != i.read_version and view[k][0] == i.version]
            updates = [i for k, i in now.items() if k in view and view[k][0] != i.version]
            deletes = [k for k in view if k not in now]
            changes, taken = [], 0
            for i in creates:
                if taken == span:
                    break
                kind = i.kind()
                changes.append(f'<t:Create><t:{kind}><t:ItemId Id="{i.id}" ChangeKey="ck{i.version}.{i.read_version}-{i.id}"/>'
                               f'<t:DateTimeReceived>{i.received}</t:DateTimeReceived></t:{kind}></t:Create>')
                view[i.id] = (i.version, i.read_version)
                taken += 1
            for i in reads:
                if taken == span:
                    break
                changes.append(f'<t:ReadFlagChange><t:ItemId Id="{i.id}" ChangeKey="ck{i.version}.{i.read_version}-{i.id}"/>'
                               f'<t:IsRead>{"true" if i.read else "false"}</t:IsRead></t:ReadFlagChange>')
                view[i.id] = (i.version, i.read_version)
                taken += 1
            for i in updates:
                if taken == span:
                    break
                kind = i.kind() if i.contact is not None or i.dl is not None else "Message"
                changes.append(f'<t:Update><t:{kind}><t:ItemId Id="{i.id}" ChangeKey="ck{i.version}.{i.read_version}-{i.id}"/>'
                               f'<t:DateTimeReceived>{i.received}</t:DateTimeReceived></t:{kind}></t:Update>')
                view[i.id] = (i.version, i.read_version)
                taken += 1
            for k in deletes:
                if taken == span:
                    break
                changes.append(f'<t:Delete><t:ItemId Id="{k}"/></t:Delete>')
                del view[k]
                taken += 1
            more = len(creates) + len(reads) + len(updates) + len(deletes) > taken
            new_state = self.next("st-")
            self.states[new_state] = (folder, epoch, view)
            return None, (new_state, more, "".join(changes), taken)

    def get_items(self, ids, mime):
        """One response message per id."""
        messages = []
        with self.lock:
            for item_id in ids:
                failure = self.item_failures.get(item_id)
                item = self.items.get(item_id)
                if failure and failure[0] > 0:
                    failure[0] -= 1
                    messages.append(error_message("GetItem", failure[1], "The item could not be given."))
                elif item is None and item_id in self.calendars:
                    c = self.calendars[item_id]
                    messages.append(
                        '<m:GetItemResponseMessage ResponseClass="Success"><m:ResponseCode>NoError</m:ResponseCode>'
                        f'<m:Items><t:CalendarItem><t:ItemId Id="{escape(item_id)}" ChangeKey="{self.calendar_key(item_id)}"/>'
                        f'<t:MyResponseType>{c["response"]}</t:MyResponseType></t:CalendarItem></m:Items>'
                        '</m:GetItemResponseMessage>')
                elif item is None:
                    messages.append(error_message("GetItem", "ErrorItemNotFound", "The specified object was not found in the store."))
                elif item.contact is not None or item.dl is not None:
                    messages.append('<m:GetItemResponseMessage ResponseClass="Success"><m:ResponseCode>NoError</m:ResponseCode>'
                                    f'<m:Items>{item.contact_xml()}</m:Items></m:GetItemResponseMessage>')
                else:
                    content = f'<t:MimeContent CharacterSet="UTF-8">{base64.b64encode(item.mime()).decode()}</t:MimeContent>' if mime else ""
                    verb = "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x1081\" PropertyType=\"Integer\"/><t:Value>102</t:Value></t:ExtendedProperty>" if item.replied else ""
                    kind, meeting = "Message", ""
                    if item.meeting:
                        kind, cal = "MeetingRequest", item.meeting["calendar"]
                        meeting = (f'<t:Start>{item.meeting["start"]}</t:Start><t:End>{item.meeting["end"]}</t:End>'
                                   f'<t:AssociatedCalendarItemId Id="{escape(cal)}" ChangeKey="{self.calendar_key(cal)}"/>')
                    messages.append(
                        '<m:GetItemResponseMessage ResponseClass="Success"><m:ResponseCode>NoError</m:ResponseCode>'
                        f'<m:Items><t:{kind}>{content}<t:ItemId Id="{item.id}" ChangeKey="ck{item.version}.{item.read_version}-{item.id}"/>'
                        f'<t:IsRead>{"true" if item.read else "false"}</t:IsRead>'
                        f'<t:InternetMessageId>{escape(item.message_id())}</t:InternetMessageId>'
                        '<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag="0x1090" PropertyType="Integer"/>'
                        f'<t:Value>{2 if item.flagged else 0}</t:Value></t:ExtendedProperty>{verb}{meeting}'
                        f'</t:{kind}></m:Items></m:GetItemResponseMessage>')
        return ENVELOPE.format(f'<m:GetItemResponse {M} {T}><m:ResponseMessages>{"".join(messages)}'
                               '</m:ResponseMessages></m:GetItemResponse>').encode()

    def list_members(self, item_id):
        """The members of one of the mailbox's distribution lists, or None when it holds no such list."""
        with self.lock:
            item = self.items.get(item_id)
            return list(item.dl["members"]) if item is not None and item.dl is not None else None

    def distinguished(self, name):
        return next((e[0] for e in self.tree if e[4] == name), None)

    def change_items(self, op, body):
        """CopyItem, MoveItem, DeleteItem and UpdateItem on the mailbox's items: one result per input,
        (item, None) done or (None, code); a fault of the control path may answer one input with a code."""
        with self.lock:
            ids = [unescape(i) for i in re.findall(r'<t:ItemId Id="([^"]*)"', body)]
            target = re.search(r'<ToFolderId><t:(?:Distinguished)?FolderId Id="([^"]*)"', body)
            target = target.group(1) if target else ""
            target = self.distinguished(target) or target
            kind = re.search(r'DeleteType="([^"]*)"', body)
            changes = re.findall(r"<t:ItemChange>(.*?)</t:ItemChange>", body, re.S)
            fault = self.item_faults.get(op)
            if fault and fault[0] > 0:
                fault[0] -= 1
            else:
                fault = None
            results = []
            for n, item_id in enumerate(ids):
                item = self.items.get(item_id)
                if fault and n + 1 == fault[2]:
                    self.log.append(f"item_error {op} {item_id} {fault[1]}")
                    results.append((None, fault[1]))
                    continue
                if item is None:
                    results.append((None, "ErrorItemNotFound"))
                    continue
                if op in ("MoveItem", "CopyItem") and target not in self.folder_ids():
                    results.append((None, "ErrorFolderNotFound"))
                    continue
                if op == "DeleteItem":
                    trash = self.distinguished("deleteditems")
                    del self.items[item_id]
                    if kind and kind.group(1) == "MoveToDeletedItems" and trash and item.folder != trash:
                        item.id, item.folder = self.next("AAMkTrashed"), trash
                        self.items[item.id] = item
                    results.append((item, None))
                elif op == "MoveItem":
                    del self.items[item_id]
                    item.id, item.folder = self.next("AAMkMoved"), target
                    item.version += 1
                    self.items[item.id] = item
                    results.append((item, None))
                elif op == "CopyItem":
                    copy = Item(self.next("AAMkCopied"), target, item.subject, item.sender, item.received, item.size,
                                item.read, item.flagged, item.body)
                    copy.mid, copy.replied = item.mid, item.replied
                    self.items[copy.id] = copy
                    results.append((copy, None))
                else:
                    change = changes[n] if n < len(changes) else ""
                    read = re.search(r"<t:IsRead>(true|false)</t:IsRead>", change)
                    tag = re.search(r'PropertyTag="(0x[0-9A-Fa-f]+)"', change)
                    value = re.search(r"<t:Value>([^<]*)</t:Value>", change)
                    if read:
                        if item.read != (read.group(1) == "true"):
                            item.read = read.group(1) == "true"
                            item.read_version += 1
                    elif tag and value and tag.group(1).lower() == "0x1090":
                        item.flagged = value.group(1) == "2"
                        item.version += 1
                    elif tag and value and tag.group(1).lower() == "0x1081":
                        item.replied = value.group(1) in ("102", "103")
                        item.version += 1
                    else:
                        results.append((None, "ErrorInvalidPropertySet"))
                        continue
                    results.append((item, None))
            self.log.append(f"{op} {len(ids)} -> {sum(1 for r in results if r[0] is not None)} done")
            element = {"CopyItem": "CopyItem", "MoveItem": "MoveItem", "DeleteItem": "DeleteItem"}.get(op, "UpdateItem")
            messages = ""
            for item, code in results:
                if item is None:
                    messages += error_message(element, code, "The item could not be changed.")
                    continue
                inner = "" if op == "DeleteItem" else \
                    f'<t:Message><t:ItemId Id="{escape(item.id)}" ChangeKey="ck{item.version}.{item.read_version}-{escape(item.id)}"/></t:Message>'
                messages += (f'<m:{element}ResponseMessage ResponseClass="Success"><m:ResponseCode>NoError</m:ResponseCode>'
                             f'<m:Items>{inner}</m:Items></m:{element}ResponseMessage>')
            answer = ENVELOPE.format(f'<m:{element}Response {M} {T}><m:ResponseMessages>{messages}'
                                     f'</m:ResponseMessages></m:{element}Response>').encode()
            summary = f"ids={len(ids)} done={sum(1 for r in results if r[0] is not None)}"
            return summary, answer

    def find_items(self, body):
        """FindItem in one folder, restricted to an Or of InternetMessageId values (or none: every item)."""
        with self.lock:
            folder = re.search(r'<ParentFolderIds><t:(?:Distinguished)?FolderId Id="([^"]*)"', body)
            folder = folder.group(1) if folder else ""
            folder = self.distinguished(folder) or (OUTBOX if folder == "outbox" else folder)
            wanted = [unescape(v) for v in re.findall(r'<t:Constant Value="([^"]*)"', body)]
            found = [i for i in self.items.values() if i.folder == folder and
                     (not wanted or i.message_id() in wanted)]
            found.sort(key=lambda i: i.received, reverse=True)
            items = "".join(f'<t:Message><t:ItemId Id="{escape(i.id)}" ChangeKey="ck{i.version}.{i.read_version}-{escape(i.id)}"/>'
                            f'<t:InternetMessageId>{escape(i.message_id())}</t:InternetMessageId></t:Message>'
                            for i in found)
            if folder not in self.folder_ids() and folder != OUTBOX:
                inner = error_message("FindItem", "ErrorFolderNotFound", "The specified folder could not be found in the store.")
            else:
                inner = ('<m:FindItemResponseMessage ResponseClass="Success"><m:ResponseCode>NoError</m:ResponseCode>'
                         f'<m:RootFolder TotalItemsInView="{len(found)}" IncludesLastItemInRange="true"><t:Items>{items}'
                         '</t:Items></m:RootFolder></m:FindItemResponseMessage>')
            return f"folder={folder} asked={len(wanted)} found={len(found)}", ENVELOPE.format(
                f'<m:FindItemResponse {M} {T}><m:ResponseMessages>{inner}</m:ResponseMessages></m:FindItemResponse>').encode()

    def create_mime(self, disposition, folder, mime, flags=None):
        """CreateItem of MIME content: the item filed in the folder (a send's copy in Sent Items),
        and a send delivered to its recipients and counted in the spool. The item made."""
        with self.lock:
            head = email.message_from_bytes(mime.split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n", policy=email.policy.compat32)
            message_id = (head.get("Message-ID") or "").strip() or None
            subject = str(head.get("Subject") or "")
            from_given = head.get("From") is not None
            if not from_given and disposition != "SaveOnly":
                # As Exchange does: a message sent without a sender goes out as the mailbox's own.
                mime = f"From: {OWNER}\r\n".encode() + mime
            sender = str(head.get("From") or (OWNER if disposition != "SaveOnly" else ""))
            received = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + self.counter))
            place = self.distinguished(folder) or folder
            item = Item(self.next("AAMkMade"), place, subject, sender, received, body=mime)
            item.internet_id = message_id
            item.read = disposition != "SaveOnly" or flags == 1
            # As Exchange does: an item saved without message flags is an unsent draft (8).
            item.flags = flags if flags is not None else (1 if disposition != "SaveOnly" else 8)
            self.items[item.id] = item
            if disposition != "SaveOnly":
                recipients = [a for _, a in email.utils.getaddresses(
                    [str(v) for k in ("To", "Cc", "Bcc") for v in head.get_all(k, [])]) if a]
                delivered = None
                for address in recipients:
                    if address.lower() in OWN_ADDRESSES:
                        if delivered is None:
                            header, _, rest = mime.partition(b"\r\n\r\n")
                            delivered = re.sub(rb"(?im)^Bcc:.*\r?\n(?:[ \t].*\r?\n)*", b"", header + b"\r\n") + b"\r\n" + rest
                        copy = Item(self.next("AAMkArrived"), "AAMkInbox", subject, sender, received, body=delivered)
                        copy.internet_id = message_id
                        self.items[copy.id] = copy
                    else:
                        self.others.setdefault(address.lower(), []).append({"subject": subject, "mid": message_id})
                self.spool.setdefault(message_id or "-", []).append(
                    {"disposition": disposition, "recipients": recipients, "bytes": len(mime), "from_given": from_given})
                self.log.append(f"submitted {message_id} {len(self.spool[message_id or '-'])}")
            return item

    def calendar_key(self, calendar):
        return f"cal{self.calendars[calendar]['version']}-{calendar}"

    def holds_calendar(self, calendar):
        with self.lock:
            return calendar in self.calendars

    def meeting_reply(self, body):
        """A reply to one of this mailbox's meeting requests: (summary, answer)."""
        with self.lock:
            element = re.search(r"<t:(AcceptItem|DeclineItem|TentativelyAcceptItem)>", body).group(1)
            disposition = re.search(r'MessageDisposition="([^"]*)"', body).group(1)
            ref = re.search(r'<t:ReferenceItemId Id="([^"]*)" ChangeKey="([^"]*)"', body)
            calendar, key = unescape(ref.group(1)), unescape(ref.group(2))
            c = self.calendars[calendar]
            if key != self.calendar_key(calendar):
                self.log.append(f"meeting reply {element} {calendar} stale key")
                inner = error_message("CreateItem", "ErrorIrresolvableConflict",
                                      "The change key passed in the request does not match the current change key for the item.")
                summary = f"reply={element} meeting={calendar} stale"
            else:
                c["response"] = {"AcceptItem": "Accept", "DeclineItem": "Decline", "TentativelyAcceptItem": "Tentative"}[element]
                c["version"] += 1
                self.replies.append({"element": element, "calendar": calendar, "organizer": c["organizer"],
                                     "disposition": disposition})
                self.log.append(f"meeting reply {element} {calendar} {len(self.replies)}")
                inner = ('<m:CreateItemResponseMessage ResponseClass="Success"><m:ResponseCode>NoError</m:ResponseCode>'
                         f'<m:Items><t:CalendarItem><t:ItemId Id="{escape(calendar)}" ChangeKey="{self.calendar_key(calendar)}"/>'
                         '</t:CalendarItem></m:Items></m:CreateItemResponseMessage>')
                summary = f"reply={element} disposition={disposition} meeting={calendar} replies={len(self.replies)}"
            return summary, ENVELOPE.format(f'<m:CreateItemResponse {M} {T}><m:ResponseMessages>{inner}'
                                            '</m:ResponseMessages></m:CreateItemResponse>').encode()

    def drops_reply(self, op):
        """True when this request of the op is done and its answer then lost (the control path's drop_reply)."""
        with self.lock:
            drop = self.drops.get(op)
            if not drop:
                return False
            if drop[1] > 0:
                drop[1] -= 1
                return False
            if drop[0] > 0:
                drop[0] -= 1
                self.log.append(f"dropped reply {op}")
                return True
            return False

    def holds(self, ids):
        with self.lock:
            return any(i in self.items or i in self.calendars for i in ids)

    # ---- Control ----

    def control(self, command, args):
        with self.lock:
            self.log.append(f"control {command} {json.dumps(args, sort_keys=True)}")
            return {"ok": True, **getattr(self, "do_" + command)(args)}

    def do_deliver(self, a):
        item_id = a.get("id") or self.next("AAMkItem")
        received = a.get("received") or time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + self.counter))
        self.items[item_id] = Item(item_id, a.get("folder", "AAMkInbox"), a.get("subject", "A delivery"),
                                   a.get("sender", "Erin Corp <erin@corp.example>"), received, int(a.get("size", 0)),
                                   bool(a.get("read", False)), bool(a.get("flagged", False)))
        if a.get("mime64"):
            # A message delivered as these bytes, 8-bit and all: its MimeContent is their Base64.
            self.items[item_id].body = base64.b64decode(a["mime64"])
        if a.get("attachment"):
            self.items[item_id].attachment = int(a["attachment"])
            return {"id": item_id, "sha256": hashlib.sha256(attachment_bytes(int(a["attachment"]))).hexdigest()}
        return {"id": item_id}

    def do_contacts(self, a):
        """count contacts (Person NNNN, personNNNN@contacts.example; every tenth with a second address)
        and lists distribution lists (List N, with `members` of those people each) into the folder."""
        folder, count, lists = a.get("folder", "AAMkContacts"), int(a.get("count", 0)), int(a.get("lists", 0))
        start = int(a.get("first", 1))
        ids = []
        for n in range(start, start + count):
            item_id = f"AAMkPerson{n:05d}"
            received = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(1700000000 + n))
            item = Item(item_id, folder, f"Person {n:04d}", "", received)
            mails = [f"person{n:04d}@contacts.example"] + ([f"person{n:04d}@home.example"] if n % 10 == 0 else [])
            item.contact = {"given": "Person", "surname": f"{n:04d}", "company": "Contacts Corp", "nickname": "", "mails": mails}
            self.items[item_id] = item
            ids.append(item_id)
        members = int(a.get("members", 3))
        list_ids = []
        for n in range(1, lists + 1):
            item_id = f"AAMkList{n:03d}"
            received = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(1600000000 + n))
            item = Item(item_id, folder, f"List {n}", "", received)
            item.dl = {"name": a.get("name", f"List {n}"),
                       "members": [(f"Person {m:04d}", f"person{m:04d}@contacts.example") for m in range(n, n + members)]}
            self.items[item_id] = item
            list_ids.append(item_id)
        return {"ids": ids, "lists": list_ids}

    def do_edit_contact(self, a):
        """A contact changed by another client: its names and addresses as given."""
        item = self.items[a["id"]]
        for key in ("given", "surname", "company", "nickname", "mails"):
            if key in a:
                item.contact[key] = a[key]
        item.version += 1
        return {"id": item.id}

    def do_deliver_many(self, a):
        """Messages as these bytes (mime64 each) into the folder at once: their ids in order."""
        ids = []
        for n, mime64 in enumerate(a["messages"]):
            item_id = self.next("AAMkMany")
            received = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(1710000000 + n * 60))
            item = Item(item_id, a.get("folder", "AAMkInbox"), f"Many {n}", "Erin Corp <erin@corp.example>", received)
            item.body = base64.b64decode(mime64)
            self.items[item_id] = item
            ids.append(item_id)
        return {"ids": ids}

    def do_generate(self, a):
        """count messages of about size bytes made here (the control path carries no bytes): ids in order."""
        count, size, tag = int(a["count"]), int(a["size"]), a.get("tag", "generated")
        messages = []
        for n in range(1, count + 1):
            head = (f"From: Erin Corp <erin@corp.example>\r\nTo: Alice Corp <alice@corp.test>\r\nSubject: {tag} {n}\r\n"
                    f"Date: Tue, 29 Dec 2026 10:00:00 +0000\r\nMessage-ID: <{tag}-{n}@corp.example>\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: text/plain; charset=utf-8\r\n\r\n").encode()
            line = f"Lorem ipsum dolor sit amet, {n} consectetur adipiscing elit sed do.\r\n".encode()
            messages.append(base64.b64encode(head + line * max(0, (size - len(head)) // len(line))).decode())
        return self.do_deliver_many({"folder": a.get("folder", "AAMkInbox"), "messages": messages})

    def do_sources(self, a):
        """Every item of the folder: its MIME bytes as Base64 by id."""
        return {"sources": {i.id: base64.b64encode(i.mime()).decode() for i in self.items.values() if i.folder == a["folder"]}}

    def do_source(self, a):
        item = self.items[a["id"]]
        return {"mime64": base64.b64encode(item.mime()).decode(), "messageFlags": item.flags, "folder": item.folder,
                "read": item.read}

    def do_bulk(self, a):
        folder, count = a.get("folder", "AAMkInbox"), int(a["count"])
        first = len(self.items)
        prefix = a.get("prefix", f"bulk-{folder}-")  # a prefix of its own never meets an id taken before
        for n in range(count):
            item_id = f"{prefix}{first + n}"
            received = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(1700000000 + (first + n) * 60))
            self.items[item_id] = Item(item_id, folder, f"Bulk message {first + n}", "Bulk Corp <bulk@corp.example>", received)
        return {"count": count}

    def do_mark(self, a):
        item = self.items[a["id"]]
        if "read" in a and item.read != bool(a["read"]):
            item.read = bool(a["read"])
            item.read_version += 1
        others = False
        for key in ("flagged", "replied"):
            if key in a and getattr(item, key) != bool(a[key]):
                setattr(item, key, bool(a[key]))
                others = True
        if others:
            item.version += 1
        return {"id": item.id}

    def do_mark_many(self, a):
        read, left = bool(a.get("read", True)), int(a["count"])
        for item in self.items.values():
            if left == 0:
                break
            if item.folder == a.get("folder", "AAMkInbox") and item.read != read:
                item.read = read
                item.read_version += 1
                left -= 1
        return {"marked": int(a["count"]) - left}

    def do_delete(self, a):
        self.items.pop(a["id"], None)
        return {}

    def do_move(self, a):
        item = self.items.pop(a["id"])
        item.id, item.folder = self.next("AAMkMoved"), a["folder"]
        self.items[item.id] = item
        return {"id": item.id}

    def do_invalidate(self, a):
        self.epochs[a["folder"]] = self.epochs.get(a["folder"], 0) + 1
        return {}

    def do_fail(self, a):
        self.failures[a["op"]] = [int(a.get("times", 1)), a.get("code", "ErrorInternalServerError"), int(a.get("status", 200)),
                                  int(a.get("after", 0)), a.get("text", "The server could not do it.")]
        return {}

    def do_drop_before(self, a):
        """The connection cut before anything of the request is done (no answer either)."""
        self.failures[a["op"]] = [int(a.get("times", 1)), "", 0, int(a.get("after", 0)), ""]
        return {}

    def do_warn(self, a):
        self.warnings[a["op"]] = [int(a.get("times", 1)), a.get("code", "ErrorBatchProcessingStopped"), a.get("text", "A warning.")]
        return {}

    def warning(self, op):
        """(code, text) when this request of the op is answered with a Warning, else None."""
        with self.lock:
            w = self.warnings.get(op)
            if not w or w[0] <= 0:
                return None
            w[0] -= 1
            self.log.append(f"warned {op}")
            return w[1], w[2]

    def do_spool(self, a):
        return {"spool": {mid: {"submissions": len(entries), "recipients": entries[-1]["recipients"],
                                "fromGiven": entries[-1]["from_given"]}
                          for mid, entries in self.spool.items()}}

    def do_item_error(self, a):
        self.item_faults[a["op"]] = [int(a.get("times", 1)), a.get("code", "ErrorItemNotFound"), int(a.get("at", 1))]
        return {}

    def do_drop_reply(self, a):
        self.drops[a["op"]] = [int(a.get("times", 1)), int(a.get("after", 0))]
        return {}

    def do_add_folder(self, a):
        if a["id"] not in self.folder_ids():
            self.tree.append((a["id"], a.get("parent", "AAMkRoot"), "Folder", a["name"], a.get("distinguished")))
        return {"id": a["id"]}

    def do_fail_item(self, a):
        self.item_failures[a["id"]] = [int(a.get("times", 1)), a.get("code", "ErrorInternalServerError")]
        return {}

    def do_busy(self, a):
        seconds = a.get("seconds")
        self.busy = [None if seconds else int(a.get("times", 1)), int(a.get("ms", 2000)),
                     time.monotonic() + float(seconds) if seconds else None, int(a.get("status", 500))]
        return {}

    def do_hold(self, a):
        """Requests of that op wait, unanswered, until a release (at most HOLD_LIMIT seconds)."""
        self.held.setdefault(a["op"], threading.Event()).clear()
        return {}

    def do_release(self, a):
        held = self.held.pop(a["op"], None)
        if held:
            held.set()
        return {}

    def wait_if_held(self, op):
        """Blocks the request while its op is held; logs "held <op>" on arrival."""
        with self.lock:
            held = self.held.get(op)
            if held is None:
                return
            self.log.append(f"held {op}")
        held.wait(HOLD_LIMIT)

    def do_recreate(self, a):
        old = a["folder"]
        at = self.folder_ids().index(old)
        entry = self.tree[at]
        new = self.next("AAMkRemade")
        self.tree[at] = (new,) + tuple(entry[1:])
        for item_id in [i.id for i in self.items.values() if i.folder == old]:
            del self.items[item_id]
        for n in range(int(a.get("count", 1))):
            item_id = self.next("AAMkFresh")
            received = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + n))
            self.items[item_id] = Item(item_id, new, f"In the new folder {n}", "Frank Corp <frank@corp.example>", received)
        return {"id": new}

    def do_invite(self, a):
        item_id = a.get("id") or self.next("AAMkInvite")
        calendar = "AAMkCal-" + item_id
        received = a.get("received") or time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + self.counter))
        sender = a.get("sender", "Carol Corp <carol@corp.example>")
        item = Item(item_id, a.get("folder", "AAMkInbox"), a.get("subject", "Planning meeting"), sender, received)
        item.meeting = {"calendar": calendar, "start": a.get("start", "2027-01-05T09:00:00Z"),
                        "end": a.get("end", "2027-01-05T10:00:00Z")}
        self.items[item_id] = item
        self.calendars[calendar] = {"response": "NoResponseReceived", "version": 1,
                                    "organizer": email.utils.parseaddr(sender)[1], "subject": item.subject}
        return {"id": item_id, "calendar": calendar}

    def do_touch_calendar(self, a):
        self.calendars[a["id"]]["version"] += 1
        return {"key": self.calendar_key(a["id"])}

    def do_replies(self, a):
        return {"replies": list(self.replies), "responses": {k: v["response"] for k, v in self.calendars.items()}}

    def do_snapshot(self, a):
        folders = {}
        for e in self.tree:
            inside = {i.id: {"read": i.read, "flagged": i.flagged, "subject": i.subject, "mid": i.mid, "from": i.sender,
                             "messageId": i.message_id(), "messageFlags": i.flags}
                      for i in self.items.values() if i.folder == e[0]}
            folders[e[0]] = {"name": e[3], "parent": e[1], "items": inside}
        return {"folders": folders, "log": self.log[-200:], "inboxes": self.others}


HOLD_LIMIT = 60  # a held request is answered after this long even without a release
OUTBOX = "AAMkOutbox"  # the Outbox folder: searched by FindItem, never listed among the mail folders
OWN_ADDRESSES = ("alice@corp.example", "alice@corp.test")  # this mailbox's user
OWNER = "Alice Corp <alice@corp.test>"  # the mailbox's own sender


def error_message(op, code, text):
    return (f'<m:{op}ResponseMessage ResponseClass="Error"><m:MessageText>{text}</m:MessageText>'
            f'<m:ResponseCode>{code}</m:ResponseCode><m:DescriptiveLinkKey>0</m:DescriptiveLinkKey>'
            f'<m:Items/></m:{op}ResponseMessage>')


def sync_answer(mailbox, folder, state, span):
    error, result = mailbox.sync(folder, state, span)
    head = f'<m:SyncFolderItemsResponse {M} {T}><m:ResponseMessages>'
    tail = '</m:ResponseMessages></m:SyncFolderItemsResponse>'
    if error:
        return ENVELOPE.format(head + f'<m:SyncFolderItemsResponseMessage ResponseClass="Error"><m:MessageText>{error[1]}'
                               f'</m:MessageText><m:ResponseCode>{error[0]}</m:ResponseCode><m:DescriptiveLinkKey>0'
                               '</m:DescriptiveLinkKey></m:SyncFolderItemsResponseMessage>' + tail).encode(), error[0]
    new_state, more, changes, count = result
    return ENVELOPE.format(head + '<m:SyncFolderItemsResponseMessage ResponseClass="Success"><m:ResponseCode>NoError'
                           f'</m:ResponseCode><m:SyncState>{new_state}</m:SyncState><m:IncludesLastItemInRange>'
                           f'{"false" if more else "true"}</m:IncludesLastItemInRange><m:Changes>{changes}</m:Changes>'
                           '</m:SyncFolderItemsResponseMessage>' + tail).encode(), f"changes={count} next={new_state}"


def busy_answer(ms):
    return ENVELOPE.format(
        '<s:Fault><faultcode xmlns:a="http://schemas.microsoft.com/exchange/services/2006/types">a:ErrorServerBusy</faultcode>'
        '<faultstring xml:lang="en-US">The server cannot service this request right now. Try again later.</faultstring>'
        '<detail><e:ResponseCode xmlns:e="http://schemas.microsoft.com/exchange/services/2006/errors">ErrorServerBusy'
        '</e:ResponseCode><e:MessageXml xmlns:e="http://schemas.microsoft.com/exchange/services/2006/errors">'
        f'<t:Value {T} Name="BackOffMilliseconds">{ms}</t:Value></e:MessageXml></detail></s:Fault>').encode()


def control_client(url, command, args):
    """The control path's client: one POST, the answer printed."""
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE  # the stand-in's own certificate, on loopback
    request = urllib.request.Request(url.rstrip("/") + "/control/" + command, data=json.dumps(args).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=30, context=context) as answer:
        return answer.read().decode()


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "control":
        print(control_client(sys.argv[2], sys.argv[3], json.loads(sys.argv[4]) if len(sys.argv) > 4 else {}))
        sys.exit(0)
    print(__doc__)
    sys.exit(2)
