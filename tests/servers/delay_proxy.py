#!/usr/bin/env python3
"""A byte-level TCP proxy on loopback that holds the server's bytes back for a while.

Any protocol passes (TLS included): the client's bytes go to the upstream at once, and each chunk
the upstream sends back waits the delay in force when it arrived, read from --delay-file (a number
of milliseconds; absent or unreadable: none) so a test changes it while connections stay up.
Chunks keep their order. The first line printed is "PORT <n>"; with --report, a line "HELD <n>" follows
each chunk of n bytes the server sent that waits a delay, so a test knows an answer is being held.

Usage: delay_proxy.py --upstream HOST:PORT [--port 0] [--delay-file FILE]
"""
import argparse
import asyncio
import sys


def delay_of(path):
    if not path:
        return 0.0
    try:
        with open(path) as f:
            return max(0, int(f.read().strip() or 0)) / 1000.0
    except (OSError, ValueError):
        return 0.0


async def pipe(reader, writer, delay_file=None, report=False):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()

    sender = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            delay = delay_of(delay_file)
            await queue.put((loop.time() + delay, data))
            if report and delay > 0:
                print(f"HELD {len(data)}", flush=True)
    except (ConnectionError, OSError):
        pass
    await queue.put((0, None))
    try:
        await sender
        writer.close()
    except (ConnectionError, OSError):
        pass


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--upstream", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--delay-file")
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    host, port = args.upstream.rsplit(":", 1)

    async def handle(client_reader, client_writer):
        try:
            up_reader, up_writer = await asyncio.open_connection(host, int(port))
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, up_writer), pipe(up_reader, client_writer, args.delay_file, args.report))

    server = await asyncio.start_server(handle, "127.0.0.1", args.port)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
