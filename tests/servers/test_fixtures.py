# Checks the loopback test servers themselves with Python's stock clients: logins over plain,
# STARTTLS and TLS, the trimmed and bad-certificate instances, the SMTP spool and failures, the
# directory through OpenLDAP's ldapsearch, and the Exchange stand-in over TLS.
import base64
import glob
import http.client
import imaplib
import json
import os
import poplib
import smtplib
import ssl
import subprocess
import time
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))


def load_env():
    if "SKYLARK_TEST_SERVERS_DIR" in os.environ:
        return dict(os.environ)
    env = dict(os.environ)
    path = os.path.join(HERE, "..", "..", os.environ.get("SKYLARK_BUILD_DIR", "build"), "test-servers.env")
    with open(path) as f:
        for line in f:
            if "=" in line:
                key, value = line.rstrip("\n").split("=", 1)
                env[key] = value
    return env


ENV = load_env()
HOST = ENV.get("SKYLARK_TEST_HOST", "127.0.0.1")
USER, PASSWORD = ENV["SKYLARK_TEST_USER"], ENV["SKYLARK_TEST_PASSWORD"]
TIMEOUT = 10


def port(name):
    return int(ENV["SKYLARK_TEST_%s_PORT" % name])


def ca_context(cafile=None):
    return ssl.create_default_context(cafile=cafile or ENV["SKYLARK_TEST_CA"])


def imap_caps(client):
    return {c.upper() for c in client.capabilities}


def fresh_caps(client):
    typ, data = client.capability()
    return set(data[0].decode().upper().split())


class Imap(unittest.TestCase):
    def test_logins_over_plain_starttls_and_tls(self):
        cases = [
            ("plain", lambda: imaplib.IMAP4(HOST, port("IMAP"), timeout=TIMEOUT)),
            ("starttls", lambda: self.starttls(imaplib.IMAP4(HOST, port("IMAP"), timeout=TIMEOUT))),
            ("tls", lambda: imaplib.IMAP4_SSL(HOST, port("IMAPS"), ssl_context=ca_context(), timeout=TIMEOUT)),
        ]
        for name, connect in cases:
            with self.subTest(name):
                client = connect()
                client.login(USER, PASSWORD)
                caps = fresh_caps(client)
                for cap in ("IDLE", "UIDPLUS", "MOVE", "CONDSTORE", "SPECIAL-USE", "NAMESPACE"):
                    self.assertIn(cap, caps)
                client.logout()

    def starttls(self, client):
        self.assertIn("STARTTLS", imap_caps(client))
        client.starttls(ssl_context=ca_context())
        return client

    def test_cram_md5_and_wrong_password(self):
        client = imaplib.IMAP4(HOST, port("IMAP"), timeout=TIMEOUT)
        self.assertIn("AUTH=CRAM-MD5", imap_caps(client))
        self.assertIn("AUTH=DIGEST-MD5", imap_caps(client))
        client.login_cram_md5("user07", "secret-user07")
        client.logout()
        client = imaplib.IMAP4(HOST, port("IMAP"), timeout=TIMEOUT)
        with self.assertRaises(imaplib.IMAP4.error):
            client.login(USER, "wrong")
        client.logout()

    def test_special_use_folders_and_namespace(self):
        client = imaplib.IMAP4(HOST, port("IMAP"), timeout=TIMEOUT)
        client.login("user01", "secret-user01")
        typ, data = client.namespace()
        self.assertIn(b'(("" "/"))', data[0])
        typ, lines = client.list()
        listing = b"\n".join(lines).decode()
        for box in ("Sent", "Drafts", "Trash", "Junk", "Archive"):
            self.assertIn('\\%s) "/" %s' % (box, box), listing)
        client.logout()

    def test_trimmed_instance_lacks_extensions(self):
        client = imaplib.IMAP4(HOST, port("IMAP_TRIM"), timeout=TIMEOUT)
        self.assertNotIn("STARTTLS", imap_caps(client))
        client.login(USER, PASSWORD)
        caps = fresh_caps(client)
        for cap in ("IDLE", "UIDPLUS", "MOVE", "NAMESPACE", "CONDSTORE", "QRESYNC", "STARTTLS"):
            self.assertNotIn(cap, caps)
        typ, lines = client.list()
        self.assertIn(b'"." INBOX.Sent', b"\n".join(lines))
        client.logout()
        client = imaplib.IMAP4_SSL(HOST, port("IMAPS_TRIM"), ssl_context=ca_context(), timeout=TIMEOUT)
        client.login(USER, PASSWORD)
        self.assertNotIn("IDLE", fresh_caps(client))
        client.logout()
        pop = poplib.POP3(HOST, port("POP3_TRIM"), timeout=TIMEOUT)
        self.assertNotIn("STLS", pop.capa())
        pop.quit()

    def test_bad_certificate_is_rejected(self):
        with self.assertRaises(ssl.SSLCertVerificationError):
            imaplib.IMAP4_SSL(HOST, port("IMAPS_BADCERT"), ssl_context=ca_context(), timeout=TIMEOUT)
        client = imaplib.IMAP4(HOST, port("IMAP_BADCERT"), timeout=TIMEOUT)
        with self.assertRaises(ssl.SSLCertVerificationError):
            client.starttls(ssl_context=ca_context())
        # Trusting the self-signed certificate itself proves it is the one presented.
        trusted = ca_context(ENV["SKYLARK_TEST_SELFSIGNED_CERT"])
        imaplib.IMAP4_SSL(HOST, port("IMAPS_BADCERT"), ssl_context=trusted, timeout=TIMEOUT).logout()

    def test_other_loopback_address_fails_host_name_check(self):
        with self.assertRaises(ssl.SSLCertVerificationError) as caught:
            imaplib.IMAP4_SSL("127.0.0.2", port("IMAPS"), ssl_context=ca_context(), timeout=TIMEOUT)
        self.assertIn("mismatch", caught.exception.verify_message)


class Names(unittest.TestCase):
    def test_folders_on_one_port_base_have_their_own_dovecot_names(self):
        # The demo's servers and a test run's may share a port base; a stop finds orphaned
        # Dovecot children by this name and must never take another folder's for its own.
        def name(folder):
            return subprocess.run(["bash", "-c", 'source "$0"; dovecot_instance_name "$1" main',
                                   os.path.join(HERE, "lib.sh"), folder],
                                  check=True, capture_output=True, text=True).stdout.strip()
        test, demo = name("/tmp/skylark-test-servers-32300"), name("/tmp/skylark-test-servers-demo-32300")
        self.assertNotEqual(test, demo)
        self.assertEqual(test, name("/tmp/skylark-test-servers-32300/"))
        self.assertRegex(test, r"^skylark-[0-9a-f]{8}-main$")


class Pop3(unittest.TestCase):
    def test_logins_over_plain_stls_and_tls(self):
        def stls():
            client = poplib.POP3(HOST, port("POP3"), timeout=TIMEOUT)
            self.assertIn("STLS", client.capa())
            client.stls(context=ca_context())
            return client

        cases = [
            ("plain", lambda: poplib.POP3(HOST, port("POP3"), timeout=TIMEOUT)),
            ("stls", stls),
            ("tls", lambda: poplib.POP3_SSL(HOST, port("POP3S"), context=ca_context(), timeout=TIMEOUT)),
        ]
        for name, connect in cases:
            with self.subTest(name):
                client = connect()
                client.user(USER)
                client.pass_(PASSWORD)
                client.stat()
                client.quit()


class Smtp(unittest.TestCase):
    def spool_entry(self, rcpt):
        pattern = os.path.join(ENV["SKYLARK_TEST_SMTP_SPOOL"], rcpt.lower() + "--*.json")
        found = glob.glob(pattern)
        self.assertEqual(len(found), 1, pattern)
        with open(found[0]) as f:
            meta = json.load(f)
        with open(os.path.join(os.path.dirname(found[0]), meta["eml"]), "rb") as f:
            return meta, f.read()

    def message(self, rcpt):
        return ("From: a@example.com\r\nTo: %s\r\nSubject: fixture\r\n\r\n.leading dot\r\nbody\r\n" % rcpt).encode()

    def test_sends_over_plain_starttls_and_tls_and_records(self):
        def starttls():
            client = smtplib.SMTP(HOST, port("SMTP"), timeout=TIMEOUT)
            client.starttls(context=ca_context())
            return client

        cases = [
            ("plain", lambda: smtplib.SMTP(HOST, port("SMTP"), timeout=TIMEOUT), "PLAIN", False),
            ("starttls", starttls, "LOGIN", True),
            ("tls", lambda: smtplib.SMTP_SSL(HOST, port("SMTPS"), context=ca_context(), timeout=TIMEOUT), "PLAIN", True),
        ]
        for name, connect, mechanism, tls in cases:
            with self.subTest(name):
                rcpt = "fixture-%s-%s@example.com" % (name, uuid.uuid4().hex[:8])
                client = connect()
                client.ehlo()
                client.user, client.password = "user02", "secret-user02"
                client.auth(mechanism, getattr(client, "auth_" + mechanism.lower()))
                body = self.message(rcpt)
                client.sendmail("sender@example.com", [rcpt, "second@example.com"], body)
                client.quit()
                meta, eml = self.spool_entry(rcpt)
                self.assertEqual(meta["mail_from"], "sender@example.com")
                self.assertEqual(meta["rcpt_tos"], [rcpt, "second@example.com"])
                self.assertEqual(meta["auth_user"], "user02")
                self.assertEqual(meta["tls"], tls)
                self.assertEqual(eml, body)

    def test_wrong_password_is_refused(self):
        client = smtplib.SMTP(HOST, port("SMTP"), timeout=TIMEOUT)
        with self.assertRaises(smtplib.SMTPAuthenticationError) as caught:
            client.login(USER, "wrong")
        self.assertEqual(caught.exception.smtp_code, 535)
        client.quit()

    def test_magic_recipients(self):
        client = smtplib.SMTP(HOST, port("SMTP"), timeout=TIMEOUT)
        with self.assertRaises(smtplib.SMTPRecipientsRefused) as caught:
            client.sendmail("s@example.com", ["reject-rcpt@example.com"], b"Subject: x\r\n\r\nx\r\n")
        self.assertEqual(caught.exception.recipients["reject-rcpt@example.com"][0], 550)
        with self.assertRaises(smtplib.SMTPDataError) as caught:
            client.sendmail("s@example.com", ["reject-data@example.com"], b"Subject: x\r\n\r\nx\r\n")
        self.assertEqual(caught.exception.smtp_code, 554)
        client.quit()
        for rcpt, error in (("drop-data@example.com", smtplib.SMTPServerDisconnected),
                            ("fail-421@example.com", smtplib.SMTPRecipientsRefused)):
            with self.subTest(rcpt):
                client = smtplib.SMTP(HOST, port("SMTP"), timeout=TIMEOUT)
                with self.assertRaises(error):
                    client.sendmail("s@example.com", [rcpt], b"Subject: x\r\n\r\nx\r\n")
                client.close()

    def test_stall_data_never_answers(self):
        client = smtplib.SMTP(HOST, port("SMTP"), timeout=TIMEOUT)
        client.sock.settimeout(1)
        with self.assertRaisesRegex(smtplib.SMTPServerDisconnected, "timed out"):
            client.sendmail("s@example.com", ["stall-data@example.com"], b"Subject: x\r\n\r\nx\r\n")
        client.close()
        # The server stays responsive for everybody else.
        client = smtplib.SMTP(HOST, port("SMTP"), timeout=TIMEOUT)
        self.assertEqual(client.noop()[0], 250)
        client.quit()

    def test_slow_data_answers_and_records_after_its_hold(self):
        rcpt = "slow-data1-fixture-%d@example.com" % os.getpid()
        client = smtplib.SMTP(HOST, port("SMTP"), timeout=TIMEOUT)
        started = time.monotonic()
        client.sendmail("s@example.com", [rcpt], b"Subject: x\r\n\r\nx\r\n")
        self.assertGreaterEqual(time.monotonic() - started, 1)
        client.quit()
        meta, _ = self.spool_entry(rcpt)
        self.assertEqual(meta["rcpt_tos"], [rcpt])



class Directory(unittest.TestCase):
    def ldapsearch(self, url, *args, bind=True, starttls=False):
        env = dict(os.environ, LDAPTLS_CACERT=ENV["SKYLARK_TEST_CA"], LDAPTLS_REQCERT="demand")
        cmd = ["ldapsearch", "-LLL", "-x", "-o", "nettimeout=5", "-H", url, "-b", ENV["SKYLARK_TEST_LDAP_BASE"]]
        if starttls:
            cmd.append("-ZZ")
        if bind:
            cmd += ["-D", ENV["SKYLARK_TEST_LDAP_BIND_DN"], "-w", ENV["SKYLARK_TEST_LDAP_BIND_PASSWORD"]]
        return subprocess.run(cmd + list(args), env=env, capture_output=True, text=True, timeout=20)

    def test_the_reader_finds_people_over_starttls_and_ldaps(self):
        for url, starttls in (("ldap://%s:%d" % (HOST, port("LDAP")), True), ("ldaps://%s:%d" % (HOST, port("LDAPS")), False)):
            found = self.ldapsearch(url, "(givenName=Quirin)", "mail", starttls=starttls)
            self.assertEqual(found.returncode, 0, found.stderr)
            self.assertIn("mail: quirin.first@dir.example", found.stdout)
            self.assertIn("uid=nomail", found.stdout)

    def test_a_thousand_people_and_the_odd_ones(self):
        found = self.ldapsearch("ldaps://%s:%d" % (HOST, port("LDAPS")), "-z", "0", "(uid=p*)", "1.1")
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertEqual(found.stdout.count("dn: uid=p"), int(ENV.get("SKYLARK_TEST_LDAP_PEOPLE", "1000")))

    def test_anonymous_binds_and_other_host_names_are_refused(self):
        anonymous = self.ldapsearch("ldaps://%s:%d" % (HOST, port("LDAPS")), "(givenName=Quirin)", bind=False)
        self.assertNotEqual(anonymous.returncode, 0)
        self.assertNotIn("quirin", anonymous.stdout)
        mismatch = self.ldapsearch("ldaps://127.0.0.2:%d" % port("LDAPS"), "(givenName=Quirin)")
        self.assertNotEqual(mismatch.returncode, 0)


class Ews(unittest.TestCase):
    GET_INBOX = (b'<?xml version="1.0" encoding="UTF-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" '
                 b'xmlns:t="http://schemas.microsoft.com/exchange/services/2006/types"><soap:Body><GetFolder '
                 b'xmlns="http://schemas.microsoft.com/exchange/services/2006/messages"><FolderShape><t:BaseShape>AllProperties'
                 b'</t:BaseShape></FolderShape><FolderIds><t:DistinguishedFolderId Id="inbox"/></FolderIds></GetFolder>'
                 b'</soap:Body></soap:Envelope>')

    def post(self, user, password):
        connection = http.client.HTTPSConnection(HOST, port("EWS"), timeout=TIMEOUT, context=ca_context())
        auth = base64.b64encode(f"{user}:{password}".encode()).decode()
        connection.request("POST", "/EWS/Exchange.asmx", self.GET_INBOX,
                           {"Content-Type": "text/xml; charset=utf-8", "Authorization": "Basic " + auth})
        answer = connection.getresponse()
        return answer.status, answer.read(), answer.getheader("WWW-Authenticate", "")

    def test_the_inbox_answers_over_tls_and_a_wrong_password_is_refused(self):
        status, body, _ = self.post("CORP\\alice", "alice-secret")
        self.assertEqual(status, 200)
        self.assertIn(b"<t:DisplayName>Inbox</t:DisplayName>", body)
        status, _, offered = self.post("CORP\\alice", "wrong")
        self.assertEqual(status, 401)
        self.assertTrue(offered)


class CardDav(unittest.TestCase):
    def ask(self, method, path, user, password, body=b"", depth=None):
        connection = http.client.HTTPSConnection(HOST, port("CARDDAV"), timeout=TIMEOUT, context=ca_context())
        headers = {"Authorization": "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()}
        if depth is not None:
            headers["Depth"] = str(depth)
        connection.request(method, path, body, headers)
        answer = connection.getresponse()
        return answer.status, answer.read(), answer.getheader("Location", "")

    def test_the_well_known_address_the_principal_and_a_wrong_password(self):
        status, _, location = self.ask("PROPFIND", "/.well-known/carddav", "user199", "secret-user199", depth=0)
        self.assertIn(status, (301, 302, 307, 308))
        self.assertEqual(location, "/")
        status, body, _ = self.ask("PROPFIND", "/", "user199", "secret-user199",
                                   b'<d:propfind xmlns:d="DAV:"><d:prop><d:current-user-principal/></d:prop></d:propfind>', depth=0)
        self.assertEqual(status, 207)
        self.assertIn(b"/user199/", body)
        status, _, _ = self.ask("PROPFIND", "/", "user199", "wrong", depth=0)
        self.assertEqual(status, 401)


if __name__ == "__main__":
    unittest.main()
