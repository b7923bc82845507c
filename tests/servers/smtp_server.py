#!/usr/bin/python3
# The loopback SMTP server of the tests: records what it accepts in a spool folder and misbehaves
# on demand when a recipient's local part starts with one of the magic words in README.md.
import argparse
import asyncio
import json
import logging
import os
import re
import signal
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

STALL_SECONDS = 120
SMALL_SIZE = 1048576
USERS = {"alice": "alice-secret", **{f"user{n:02d}": f"secret-user{n:02d}" for n in range(1, 201)}}

log = logging.getLogger("skylark-smtp")


def local_part(address):
    return address.rsplit("@", 1)[0].lower() if address else ""


def has_magic(addresses, word):
    return any(local_part(a).startswith(word) for a in addresses)


def slow_seconds(addresses):
    """The hold of a `slow-data<N>` recipient: N seconds (10 without a number, at most 120)."""
    for a in addresses:
        m = re.match(r"slow-data(\d*)", local_part(a))
        if m:
            return min(int(m.group(1) or 10), STALL_SECONDS)
    return 0


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword)
          and USERS.get(auth_data.login.decode("utf-8", "replace")) == auth_data.password.decode("utf-8", "replace"))
    log.info("AUTH %s for %r: %s", mechanism, getattr(auth_data, "login", b""), "ok" if ok else "refused")
    return AuthResult(success=ok, handled=False, auth_data=auth_data.login.decode("utf-8", "replace") if ok else None)


class Spool:
    """Writes each accepted message as <first recipient>--<time>-<n>.eml plus a .json beside it.
    The .json appears last (by rename), so a test that finds it can read both."""

    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def record(self, server, session, envelope):
        self.count += 1
        first = envelope.rcpt_tos[0] if envelope.rcpt_tos else "none"
        stem = "%s--%d-%d" % (re.sub(r"[^a-z0-9.@+_-]", "_", first.lower()), time.time_ns(), self.count)
        eml = os.path.join(self.folder, stem + ".eml")
        with open(eml, "wb") as f:
            f.write(envelope.original_content)
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "mail_options": envelope.mail_options,
            "rcpt_options": envelope.rcpt_options,
            "auth_user": session.auth_data if session.authenticated else None,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "port": server.transport.get_extra_info("sockname")[1],
            "peer": server.transport.get_extra_info("peername")[1],
            "helo": session.host_name,
            "eml": stem + ".eml",
            "size": len(envelope.original_content),
        }
        tmp = os.path.join(self.folder, "." + stem + ".json.tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(meta, f, indent=1)
        os.rename(tmp, os.path.join(self.folder, stem + ".json"))
        return stem


class Handler:
    def __init__(self, spool):
        self.spool = spool

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if local_part(address).startswith("reject-rcpt"):
            return "550 5.1.1 Recipient rejected"
        if local_part(address).startswith("defer-rcpt"):
            return "451 4.3.0 Recipient deferred, try again later"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        if has_magic(envelope.rcpt_tos, "reject-data"):
            return "554 5.6.0 Message rejected"
        if has_magic(envelope.rcpt_tos, "stall-data"):
            # Cancelled as soon as the client goes away; the bound keeps a forgotten client from
            # holding the connection for ever.
            await asyncio.sleep(STALL_SECONDS)
            return "451 4.4.2 Stalled for too long"
        slow = slow_seconds(envelope.rcpt_tos)
        if slow:
            # A server that scans what it takes before it answers: the message is kept, and its
            # answer given, after the hold (nothing is kept when the client went away meanwhile).
            await asyncio.sleep(slow)
        stem = self.spool.record(server, session, envelope)
        if has_magic(envelope.rcpt_tos, "lost-reply"):
            # The message is kept, but its answer never reaches the client.
            log.info("keeping %s and aborting the connection before the answer", stem)
            server.transport.abort()
            return "250 2.0.0 OK queued as " + stem
        return "250 2.0.0 OK queued as " + stem


class TestSMTP(SMTP):
    async def smtp_RCPT(self, arg):
        if arg and re.search(r"<\s*fail-421", arg, re.IGNORECASE):
            await self.push("421 4.3.2 Service shutting down")
            self.transport.close()
            return
        await super().smtp_RCPT(arg)

    async def smtp_DATA(self, arg):
        if self.envelope and self.envelope.rcpt_tos and not arg and has_magic(self.envelope.rcpt_tos, "drop-data"):
            await self.push("354 End data with <CR><LF>.<CR><LF>")
            try:
                await asyncio.wait_for(self._reader.readuntil(b"\r\n"), 30)
            except Exception:
                pass
            log.info("dropping the connection in the middle of DATA")
            self.transport.close()
            return
        await super().smtp_DATA(arg)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--listen", action="append", required=True, help="address to listen on (repeatable)")
    p.add_argument("--port", type=int, required=True, help="plain port offering STARTTLS")
    p.add_argument("--tls-port", type=int, required=True, help="implicit TLS port")
    p.add_argument("--small-port", type=int, help="plain port advertising SIZE %d" % SMALL_SIZE)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--spool", required=True)
    p.add_argument("--pid-file", required=True)
    args = p.parse_args()

    logging.basicConfig(stream=sys.stderr, level=logging.INFO, format="%(asctime)s %(name)s: %(message)s")
    logging.getLogger("mail.log").setLevel(logging.WARNING)
    os.makedirs(args.spool, exist_ok=True)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    handler = Handler(Spool(args.spool))

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory(starttls, size=33554432):
        return lambda: TestSMTP(handler, hostname="localhost", ident="Skylark test SMTP",
                                tls_context=context if starttls else None, require_starttls=False,
                                auth_require_tls=False, authenticator=authenticate,
                                enable_SMTPUTF8=True, data_size_limit=size, loop=loop)

    servers = [
        loop.run_until_complete(loop.create_server(factory(True), host=args.listen, port=args.port)),
        loop.run_until_complete(loop.create_server(factory(False), host=args.listen, port=args.tls_port, ssl=context)),
    ]
    if args.small_port:
        servers.append(loop.run_until_complete(
            loop.create_server(factory(False, SMALL_SIZE), host=args.listen, port=args.small_port)))
    # Written once the ports are bound: start waits for the ports, stop reads this.
    with open(args.pid_file, "w") as f:
        f.write("%d\n" % os.getpid())
    log.info("listening on %s ports %d (STARTTLS) and %d (TLS)", args.listen, args.port, args.tls_port)

    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, loop.stop)
    try:
        loop.run_forever()
    finally:
        for s in servers:
            s.close()
        try:
            os.unlink(args.pid_file)
        except OSError:
            pass


if __name__ == "__main__":
    main()
