#!/usr/bin/env python3
"""A man in the middle on loopback: ends TLS with its own certificate (--cert/--key) and carries
the bytes over a new TLS connection to --to PORT on 127.0.0.1. Prints "PORT <n>". With
--alter-mic it changes one byte of the message integrity code of each NTLM AUTHENTICATE_MESSAGE
it carries to the server (and prints "altered" for each)."""

import argparse
import base64
import re
import select
import socket
import ssl
import sys
import threading


NTLM_HEADER = re.compile(rb"(Authorization: NTLM )([A-Za-z0-9+/=]+)")


def alter_mic(data):
    """The bytes with the MIC of an AUTHENTICATE_MESSAGE in them changed (same length)."""
    def change(found):
        token = bytearray(base64.b64decode(found.group(2)))
        if len(token) < 88 or token[8] != 3:
            return found.group(0)
        token[72] ^= 0x01
        print("altered", flush=True)
        return found.group(1) + base64.b64encode(bytes(token))
    return NTLM_HEADER.sub(change, data)


def relay(raw, inbound, outbound, to, change):
    """One connection, on one thread: each TLS object is used by this thread alone (reading one
    side while another thread writes it can stall OpenSSL), and bytes already decrypted but not yet
    read are taken before waiting on the sockets again."""
    client = server = None
    try:
        client = inbound.wrap_socket(raw, server_side=True)
        server = outbound.wrap_socket(socket.create_connection(("127.0.0.1", to)))
        sockets = [client, server]
        while True:
            ready = [s for s in sockets if s.pending()]
            if not ready:
                ready, _, _ = select.select(sockets, [], [], 120)
                if not ready:
                    return
            for source in ready:
                data = source.recv(65536)
                if not data:
                    return
                if source is client:
                    server.sendall(change(data) if change else data)
                else:
                    client.sendall(data)
    except OSError:
        pass
    finally:
        for s in (client, server, raw):
            if s is None:
                continue
            try:
                s.close()
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--to", type=int, required=True)
    parser.add_argument("--alter-mic", action="store_true")
    args = parser.parse_args()
    inbound = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    inbound.load_cert_chain(args.cert, args.key)
    outbound = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    outbound.check_hostname = False
    outbound.verify_mode = ssl.CERT_NONE
    listener = socket.create_server(("127.0.0.1", 0))
    print(f"PORT {listener.getsockname()[1]}", flush=True)
    while True:
        raw, _ = listener.accept()
        # The handshakes run on the connection's thread, so a slow one never holds the next accept.
        threading.Thread(target=relay, args=(raw, inbound, outbound, args.to, alter_mic if args.alter_mic else None),
                         daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
