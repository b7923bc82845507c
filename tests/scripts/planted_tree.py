"""What the tests of the tree's checks share: a check run on a tree, and files planted in one."""
import os
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def run(script, root):
    return subprocess.run([sys.executable, os.path.join(ROOT, "scripts", script), "--root", root],
                          capture_output=True, text=True)


def plant(root, files):
    for path, text in files.items():
        full = os.path.join(root, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
