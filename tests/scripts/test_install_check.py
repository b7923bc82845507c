"""scripts/install-check: the tree as it is passes; a shared instance set outside the composition
root, the tests' key reached from the program and a new friend of the key each fail it, naming
the file and line."""
import os
import tempfile
import unittest

from planted_tree import ROOT, plant
from planted_tree import run as run_check

KEY = os.path.join(ROOT, "src", "platform", "foundation", "InstallKey.h")


def run(root):
    return run_check("install-check", root)


class InstallCheck(unittest.TestCase):
    def test_the_tree_passes(self):
        r = run(ROOT)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_the_root_may_set_them(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, {"app/AppComposition.cpp": "void f() {\n  Logic::setSharedLogic(key_, logic_);\n}\n"})
            r = run(root)
            self.assertEqual(r.returncode, 0, r.stdout)

    def test_planted_installs_fail(self):
        with open(KEY) as f:
            key = f.read()
        cases = [
            ("the controller replaced later", {"app/logic/Planted.cpp": "void f(InstallKey k) {\n\n  Logic::setSharedLogic(k, nullptr);\n}\n"},
             "src/app/logic/Planted.cpp:3: Logic::setSharedLogic is set outside the composition root"),
            ("the registry made and published by a controller",
             {"app/Planted.cpp": "auto r = AccountsController::create(key, true);\n"},
             "src/app/Planted.cpp:1: AccountsController::create is set outside the composition root"),
            ("the records' services swapped by a lower layer",
             {"model/Planted.cpp": "void g() { ModelServices::install(k, {}); }\n"},
             "src/model/Planted.cpp:1: ModelServices::install is set outside the composition root"),
            ("the tests' key in the program",
             {"core/Planted.cpp": "auto k = testing::installKeyForTesting();\n"},
             "src/core/Planted.cpp:1: the tests' key reached from the program"),
            ("a new friend of the key",
             {"platform/foundation/InstallKey.h": key.replace("friend class AppComposition;", "friend class AppComposition;\n  friend class AppLogic;")},
             "the key has a friend besides the root and the tests: friend class AppLogic;"),
        ]
        for name, files, line in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                plant(root, files)
                r = run(root)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(line, r.stdout)


if __name__ == "__main__":
    unittest.main()
