#!/usr/bin/env python3
"""Runs Debian's Radicale for the tests from the configuration file given, with one option a file
cannot set: no fsync after each change (the data is thrown away at each start, and with fsync a
book of a thousand cards takes half a minute to upload on a busy disk)."""
import signal
import socket
import sys

from radicale import config, log, server


def main() -> None:
    log.setup()
    configuration = config.load([(sys.argv[1], False)])
    configuration.update({"storage": {"_filesystem_fsync": "False"}}, "tests/servers/radicale_server.py", privileged=True)
    log.set_level(configuration.get("logging", "level"))
    stop, stop_out = socket.socketpair()
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: stop.close())
    server.serve(configuration, stop_out)


if __name__ == "__main__":
    main()
