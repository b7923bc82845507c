#!/usr/bin/env python3
"""A library's include path finds the headers of the layers it stands on and none above it.

Usage: include_paths.py --sees HEADER ... --hides HEADER ... -- INCLUDE_DIR...
(the include folders as the build hands them to the library's code, `;`-separated lists too)
Fails naming each header that is found where it should not be, or not found where it should.
"""
import os
import sys


def main(argv):
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    options, dirs = argv[:split], [d for arg in argv[split + 1:] for d in arg.split(";") if d]
    sees, hides = [], []
    for flag, header in zip(options[::2], options[1::2]):
        (sees if flag == "--sees" else hides).append(header)
    found = lambda header: any(os.path.exists(os.path.join(d, header)) for d in dirs)
    faults = [f"not found: {h}" for h in sees if not found(h)] + [f"found above the library: {h}" for h in hides if found(h)]
    for line in faults:
        print(line)
    if not dirs or not sees:
        print("no include folders or nothing to find")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
