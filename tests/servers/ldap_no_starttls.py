#!/usr/bin/env python3
"""An LDAP server on loopback that offers no StartTLS, for the clients that must then refuse.

It answers every request with protocolError (RFC 4511: an extended request it does not know,
StartTLS among them, gets an ExtendedResponse; anything else the matching response) and never
reads a bind's password: a client that goes on in the clear after the refusal is seen in the log
line "REQUEST <tag>" it prints for each request. The first line printed is "PORT <n>".

Usage: ldap_no_starttls.py [--port 0]
"""
import argparse
import asyncio

# Request tag -> response tag (application classes of RFC 4511).
RESPONSES = {0x60: 0x61, 0x63: 0x65, 0x66: 0x67, 0x68: 0x69, 0x6A: 0x6B, 0x6C: 0x6D, 0x6E: 0x6F, 0x77: 0x78}


def ber_length(data, at):
    first = data[at]
    if first < 0x80:
        return first, at + 1
    count = first & 0x7F
    if count == 0 or count > 4:
        raise ValueError("length")
    return int.from_bytes(data[at + 1:at + 1 + count], "big"), at + 1 + count


def encode_length(n):
    if n < 0x80:
        return bytes([n])
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(raw)]) + raw


def tlv(tag, body):
    return bytes([tag]) + encode_length(len(body)) + body


async def handle(reader, writer):
    buffer = b""
    try:
        while True:
            chunk = await reader.read(65536)
            if not chunk:
                break
            buffer += chunk
            while len(buffer) >= 2:
                try:
                    length, start = ber_length(buffer, 1)
                except (ValueError, IndexError):
                    break
                if len(buffer) < start + length or length > 1 << 20:
                    break
                message, buffer = buffer[start:start + length], buffer[start + length:]
                # messageID INTEGER, then the protocolOp.
                if message[0] != 0x02:
                    raise ValueError("no message id")
                id_length, id_start = ber_length(message, 1)
                message_id = message[id_start:id_start + id_length]
                op = message[id_start + id_length]
                print(f"REQUEST {op:#x}", flush=True)
                if op == 0x42:  # unbind
                    writer.close()
                    return
                result = tlv(0x0A, b"\x02") + tlv(0x04, b"") + tlv(0x04, b"StartTLS is not offered here")
                response = tlv(RESPONSES.get(op, 0x78), result)
                writer.write(tlv(0x30, tlv(0x02, message_id) + response))
                await writer.drain()
    except (ConnectionError, OSError, ValueError, IndexError):
        pass
    writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = await asyncio.start_server(handle, "127.0.0.1", args.port)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
