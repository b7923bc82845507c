"""scripts/install-check: the tree as it is passes; a shared instance set outside the composition
root, a process-wide object made outside the root's builders or on first use, the tests' key
reached from the program and a new friend of the key each fail it, naming the file and line."""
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

    def test_the_root_builders_may_make_the_process_wide_objects(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, {"app/root/Planted.cpp": "void f() {\n  auto d = SharedData::create();\n  auto p = TextDetector::makePool();\n"
                                                 "  auto w = MailWebProfile::create();\n}\n",
                         "platform/web/MailWebProfile.cpp": "std::shared_ptr<MailWebProfile> MailWebProfile::create() {\n"
                                                            "  auto* profile = new QWebEngineProfile(app);\n  return {};\n}\n",
                         "platform/web/Pool.cpp": "std::shared_ptr<QThreadPool> TextDetector::makePool() {\n  return {};\n}\n"})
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
            ("the extensions' files' writer made by the account layer",
             {"accounts/Planted.cpp": "void h() {\n  auto d = SharedData::create();\n}\n"},
             "src/accounts/Planted.cpp:2: SharedData::create is made outside the composition root"),
            ("the detectors' pool made by the reader",
             {"ui/reader/Planted.cpp": "auto p = TextDetector::makePool();\n"},
             "src/ui/reader/Planted.cpp:1: TextDetector::makePool is made outside the composition root"),
            ("a pool made on first use",
             {"platform/web/Planted.cpp": "void d() {\n  static QThreadPool pool;\n}\n"},
             "src/platform/web/Planted.cpp:2: a QThreadPool made on first use, not by the composition root"),
            ("the extensions' files' writer made on first use",
             {"accounts/Planted.cpp": "SharedData& s() {\n  static SharedData* data = new SharedData();\n  return *data;\n}\n"},
             "src/accounts/Planted.cpp:2: a SharedData made on first use, not by the composition root"),
            ("the mail web profile made by a view",
             {"composer/view/Planted.cpp": "void e() {\n  web_ = MailWebProfile::create();\n}\n"},
             "src/composer/view/Planted.cpp:2: MailWebProfile::create is made outside the composition root"),
            ("the mail web profile made on first use",
             {"platform/web/Planted.cpp": "QWebEngineProfile* profile() {\n  static QWebEngineProfile* made = nullptr;\n  return made;\n}\n"},
             "src/platform/web/Planted.cpp:2: a QWebEngineProfile made on first use, not by the composition root"),
            ("a scheme handler held at a file's scope until first asked for",
             {"platform/web/Planted.cpp": "namespace {\nMessageSchemeHandler* handler = nullptr;\n}\n"},
             "src/platform/web/Planted.cpp:2: a MessageSchemeHandler made on first use, not by the composition root"),
            ("an engine profile of its own beside the mail one",
             {"ui/reader/Planted.cpp": "void p() {\n  auto* profile = new QWebEngineProfile(this);\n}\n"},
             "src/ui/reader/Planted.cpp:2: a web profile made outside MailWebProfile::create"),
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
