"""The demo mailbox generator writes well-formed mail, the same every run."""
import email
import email.policy
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "demo-mailbox.py")


def make(folder):
    subprocess.run([sys.executable, SCRIPT, folder, "--inbox", "120", "--bulk", "200"], check=True,
                   stdout=subprocess.DEVNULL)


def messages(root):
    for dirpath, _, files in os.walk(root):
        if os.path.basename(dirpath) == "cur":
            for name in sorted(files):
                yield os.path.relpath(dirpath, root), name, open(os.path.join(dirpath, name), "rb").read()


class DemoMailbox(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = os.path.join(cls.tmp.name, "Maildir")
        make(cls.root)
        cls.all = list(messages(cls.root))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_message_parses_with_the_headers_a_list_needs(self):
        self.assertGreater(len(self.all), 300)
        for folder, name, data in self.all:
            msg = email.message_from_bytes(data, policy=email.policy.compat32)
            for header in ("From", "Date", "Message-ID", "Subject"):
                self.assertIsNotNone(msg[header], f"{folder}/{name} has no {header}")
            self.assertRegex(name, r":2,[DFRS]*$")

    def test_the_folders_and_special_messages_are_there(self):
        folders = {f for f, _, _ in self.all}
        for f in ("INBOX/cur", "Sent/cur", "Drafts/cur", "Archive/2025/cur", "Projects/Skylark/Design/cur",
                  "Lists/Bulk/cur"):
            self.assertIn(f, folders)
        bulk = [1 for f, _, _ in self.all if f == "Lists/Bulk/cur"]
        self.assertEqual(len(bulk), 200)
        decoded = []
        for f, _, d in self.all:
            if f == "INBOX/cur":
                for part in email.message_from_bytes(d).walk():
                    decoded.append(part.get_content_type().encode())
                    if part.get_content_maintype() == "text":
                        decoded.append(part.get_payload(decode=True) or b"")
        inbox = b"\n".join(decoded)
        for needle in (b"cid:badge.demo@example.org", b"application/ms-tnef", b"application/pdf",
                       b"https://images.example.com/", "Привет".encode(), "开会".encode(), "مرحباً".encode()):
            self.assertTrue(needle in inbox, f"INBOX has no {needle!r}")
        # The undeclared charset: windows-1251 bytes with no charset parameter.
        raw = next(d for f, _, d in self.all if b"<cp1251.demo@" in d)
        self.assertIn("Счёт".encode("cp1251"), raw)
        self.assertNotIn(b"charset", raw.lower())

    def test_the_same_every_run(self):
        with tempfile.TemporaryDirectory() as other:
            make(os.path.join(other, "Maildir"))
            digest = lambda items: hashlib.sha256(b"".join(f.encode() + n.encode() + d for f, n, d in items)).hexdigest()
            self.assertEqual(digest(self.all), digest(list(messages(os.path.join(other, "Maildir")))))


class DemoMbox(unittest.TestCase):
    def test_an_mbox_of_old_mail_with_its_separators_quoting_and_received_lines(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "archive.mbox")
            subprocess.run([sys.executable, SCRIPT, "--mbox", path], check=True, stdout=subprocess.DEVNULL)
            data = open(path, "rb").read()
            chunks = data.split(b"\n\nFrom ")
            self.assertEqual(len(chunks), 24)
            self.assertTrue(data.startswith(b"From "))
            self.assertIn(b"\n>From the minutes", data)
            self.assertNotIn(b"\nFrom the minutes", data)
            first = email.message_from_bytes(data.split(b"\n", 1)[1].split(b"\n\nFrom ")[0], policy=email.policy.default)
            self.assertEqual(len(first.get_all("Received")), 2)
            self.assertEqual(data.count(b"Message-ID:"), 23)
            subprocess.run([sys.executable, SCRIPT, "--mbox", path + "2"], check=True, stdout=subprocess.DEVNULL)
            self.assertEqual(open(path + "2", "rb").read(), data)


if __name__ == "__main__":
    unittest.main()
