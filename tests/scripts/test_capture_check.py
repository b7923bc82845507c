"""scripts/capture-check: the tree as it is passes; a block queued in src/app or src/composer that
captures `this` bare (or by a default capture) fails it, naming the file and line; one that holds
its object weakly, or checks its object's `alive` token, passes."""
import tempfile
import unittest

from planted_tree import ROOT, plant
from planted_tree import run as run_check


def run(root):
    return run_check("capture-check", root)


class CaptureCheck(unittest.TestCase):
    def test_the_tree_passes(self):
        r = run(ROOT)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_weak_blocks_pass(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, {
                "app/logic/Weak.cpp": "void A::f() {\n  queue_->async([weak = weak_from_this()] {\n"
                                      "    if (auto self = weak.lock()) self->g();\n  });\n}\n",
                "app/Guarded.cpp": "void B::f() {\n  MainQueue::shared()->async([this, alive = alive_] {\n"
                                   "    if (alive->load()) g();\n  });\n}\n",
                "composer/view/Pointer.cpp": "void C::f() { main->async([self = QPointer<C>(this)] { if (self) self->g(); }); }\n",
                # Other folders, and blocks run inside the call, are not its business.
                "backends/imap/Elsewhere.cpp": "void D::f() { queue_->async([this] { g(); }); }\n",
                "app/Sync.cpp": "void E::f() { queue_->sync([this] { g(); }); }\n",
            })
            r = run(root)
            self.assertEqual(r.returncode, 0, r.stdout)

    def test_bare_captures_fail(self):
        cases = [
            ("this to the background", {"app/logic/Planted.cpp": "void A::f() {\n  background->async([this, text] { run(text); });\n}\n"},
             "src/app/logic/Planted.cpp:2: a queued block captures `this` without a weak reference: async([this, text]"),
            ("this after a line break", {"composer/Planted.cpp": "void A::f() {\n  checks->async(\n      [type, this] { g(type); });\n}\n"},
             "src/composer/Planted.cpp:2: a queued block captures `this` without a weak reference: async([type, this]"),
            ("a default capture", {"app/Planted.cpp": "void A::f() { MainQueue::shared()->async([&] { g(); }); }\n"},
             "src/app/Planted.cpp:1: a queued block captures `this` without a weak reference: async([&]"),
            ("a room of the app layer", {"app/rooms/window/Planted.cpp": "void A::f() { q->async([=] { g(); }); }\n"},
             "src/app/rooms/window/Planted.cpp:1: a queued block captures `this` without a weak reference: async([=]"),
        ]
        for name, files, line in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                plant(root, files)
                r = run(root)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(line, r.stdout)


if __name__ == "__main__":
    unittest.main()
