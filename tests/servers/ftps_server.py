#!/usr/bin/python3
"""A loopback FTP server over pyftpdlib for the tests: explicit TLS (AUTH TLS, required before
USER and for data) with the given certificate, or with --plain no TLS at all. One user, its files
below --root. Every command received is a line "<- COMMAND ..." in --log (PASS shown as ***).
Prints "PORT n" once listening."""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


class HandshakingDTP(TLS_DTPHandler):
    """A client may start the data connection's TLS handshake before it sends the transfer's
    command (curl does): pyftpdlib's own handler takes such early bytes for a hang-up."""

    def readable(self):
        if getattr(self, "_ssl_accepting", False):
            return True
        return super().readable()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--plain", action="store_true")
    # pyftpdlib's own TLS context (TLS 1.3): a file's last bytes may be lost as told below.
    p.add_argument("--tls13", action="store_true")
    p.add_argument("--log", required=True)
    a = p.parse_args()

    logging.basicConfig(filename=a.log, level=logging.DEBUG, format="%(message)s")
    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.root, perm="elradfmwMT")
    if a.plain:
        handler = FTPHandler
    else:
        handler = TLS_FTPHandler
        handler.certfile = a.cert
        handler.keyfile = a.key
        handler.dtp_handler = HandshakingDTP
    if not a.plain and not a.tls13:
        # TLS 1.2 at most: a TLS 1.3 server sends session tickets after the handshake, which a
        # client that only writes on a data connection (libcurl's GnuTLS build) never reads; its
        # close then resets the connection and the kernel drops the file's last bytes unread.
        from OpenSSL import SSL
        context = SSL.Context(SSL.TLS_SERVER_METHOD)
        context.set_min_proto_version(SSL.TLS1_2_VERSION)
        context.set_max_proto_version(SSL.TLS1_2_VERSION)
        context.use_certificate_chain_file(a.cert)
        context.use_privatekey_file(a.key)
        handler.ssl_context = context
    if not a.plain:
        handler.tls_control_required = True
        handler.tls_data_required = True
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.masquerade_address = None
    server = FTPServer(("127.0.0.1", a.port), handler)
    server.max_cons = 64
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
