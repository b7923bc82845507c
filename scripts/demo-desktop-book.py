#!/usr/bin/python3
"""A local address book "Demo desktop people" in the desktop's data server on the session bus this
runs on (point DBUS_SESSION_BUS_ADDRESS and HOME at a private bus of your own, never your desktop's):
the demo mailbox's correspondents, each with an inline PNG photo of a colour of their own, written
through libebook as the tests write their books. Made once; a second run adds nothing new.
Needs the system's python3 with gi (python3-gi) and the data server's typelibs.

    DBUS_SESSION_BUS_ADDRESS=... HOME=... /usr/bin/python3 scripts/demo-desktop-book.py
"""
import importlib.util, os, random, struct, sys, zlib, base64
import gi
gi.require_version('EDataServer', '1.2'); gi.require_version('EBook', '1.2'); gi.require_version('EBookContacts', '1.2')
from gi.repository import EDataServer, EBook, EBookContacts
spec = importlib.util.spec_from_file_location("demo_mailbox", os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo-mailbox.py"))
m = importlib.util.module_from_spec(spec); spec.loader.exec_module(m)
# The photos as the demo's contacts folder makes them.
_spec = importlib.util.spec_from_file_location("demo_contacts", os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo-contacts.py"))
_contacts = importlib.util.module_from_spec(_spec); _spec.loader.exec_module(_contacts)
png = _contacts.png
reg = EDataServer.SourceRegistry.new_sync(None)
src = EDataServer.Source.new_with_uid("demo-desktop-people", None)
src.set_display_name("Demo desktop people")
src.set_parent("local-stub")
src.get_extension(EDataServer.SOURCE_EXTENSION_ADDRESS_BOOK).set_backend_name("local")
if not reg.ref_source("demo-desktop-people"): reg.commit_source_sync(src, None)
import time
for _ in range(100):
    s = reg.ref_source("demo-desktop-people")
    if s: break
    time.sleep(0.05)
client = EBook.BookClient.connect_sync(s, 30, None)
rng = random.Random(184)
contacts = []
for name, mail in m.PEOPLE:
    first, _, last = name.partition(" ")
    rgb = (rng.randrange(60, 220), rng.randrange(60, 220), rng.randrange(60, 220))
    card = ("BEGIN:VCARD\r\nVERSION:3.0\r\nN:%s;%s\r\nFN:%s\r\nEMAIL:%s\r\nCATEGORIES:Desktop\r\nPHOTO;ENCODING=b;TYPE=PNG:%s\r\nEND:VCARD\r\n"
            % (last, first, name, mail, base64.b64encode(png(48, rgb)).decode()))
    contacts.append(EBookContacts.Contact.new_from_vcard(card))
if client.get_contacts_uids_sync("(exists \"email\")", None)[1]:
    print("already made"); sys.exit(0)
ok, uids = client.add_contacts_sync(contacts, EBookContacts.BookOperationFlags.NONE, None)
print("added", len(uids))
