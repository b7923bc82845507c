#!/usr/bin/env python3
"""A man in the middle on loopback: ends TLS with its own certificate (--cert/--key) and carries
the bytes over a new TLS connection to --to PORT on 127.0.0.1. Prints "PORT <n>". With
--alter-mic it changes one byte of the message integrity code of each NTLM AUTHENTICATE_MESSAGE
it carries to the server (and prints "altered" for each)."""

import argparse
import base64
import re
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


def pump(source, sink, change=None):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(change(data) if change else data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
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
        try:
            client = inbound.wrap_socket(raw, server_side=True)
            server = outbound.wrap_socket(socket.create_connection(("127.0.0.1", args.to)))
        except OSError:
            raw.close()
            continue
        threading.Thread(target=pump, args=(client, server, alter_mic if args.alter_mic else None), daemon=True).start()
        threading.Thread(target=pump, args=(server, client), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
