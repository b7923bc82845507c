"""scripts/layer-check: the tree as it is passes; a planted upward include, a widget header in a
headless folder and a folder with no layer each fail it, naming the file and line."""
import tempfile
import unittest

from planted_tree import ROOT, plant
from planted_tree import run as run_check


def run(root):
    return run_check("layer-check", root)


class LayerCheck(unittest.TestCase):
    def test_the_tree_passes(self):
        r = run(ROOT)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_planted_includes_fail(self):
        cases = [
            ("an upward include", {"app/AppLogic.h": "", "core/Planted.cpp": '#include "app/AppLogic.h"\n'},
             "src/core/Planted.cpp:1: core includes app/AppLogic.h (app)"),
            ("a widget header in the headless controller",
             {"ui/appearance/Colors.h": "", "app/logic/Planted.cpp": '\n#include "ui/appearance/Colors.h"\n'},
             "src/app/logic/Planted.cpp:2: headless code includes the widget header ui/appearance/Colors.h"),
            ("a widget header in a headless file of a widget folder",
             {"platform/ui/KTableView.h": "", "ui/sidebar/FolderCountRouter.cpp": '#include "platform/ui/KTableView.h"\n'},
             "src/ui/sidebar/FolderCountRouter.cpp:1: headless code includes the widget header platform/ui/KTableView.h"),
            ("a folder with no layer", {"elsewhere/Planted.h": ""}, "src/elsewhere: folder has no layer"),
        ]
        for name, files, line in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                plant(root, files)
                r = run(root)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(line, r.stdout)

    def test_a_companion_stands_on_the_shared_records_and_the_platform_alone(self):
        cases = [
            ("a companion reaching the program",
             {"app/logic/UrlCommands.h": "", "extensions/today/Planted.cpp": '#include "app/logic/UrlCommands.h"\n'},
             "src/extensions/today/Planted.cpp:1: a companion includes the program's app/logic/UrlCommands.h"),
            ("a companion reaching the accounts",
             {"accounts/SharedData.h": "", "extensions/today/Planted.cpp": '#include "accounts/SharedData.h"\n'},
             "src/extensions/today/Planted.cpp:1: a companion includes the program's accounts/SharedData.h"),
            ("the program reaching a companion",
             {"extensions/today/TodayList.h": "", "app/logic/Planted.cpp": '#include "extensions/today/TodayList.h"\n'},
             "src/app/logic/Planted.cpp:1: the program includes the companion's extensions/today/TodayList.h"),
            ("one companion reaching another",
             {"extensions/compose/Form.h": "", "extensions/today/Planted.cpp": '#include "extensions/compose/Form.h"\n'},
             "src/extensions/today/Planted.cpp:1: a companion includes another's extensions/compose/Form.h"),
        ]
        for name, files, line in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                plant(root, files)
                r = run(root)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(line, r.stdout)
        with tempfile.TemporaryDirectory() as root:
            plant(root, {"shared/extension_data/ExtensionRecords.h": "", "platform/ui/KStatusItem.h": "",
                         "extensions/today/Window.h": "",
                         "extensions/today/Planted.cpp": '#include "shared/extension_data/ExtensionRecords.h"\n'
                                                         '#include "platform/ui/KStatusItem.h"\n#include "extensions/today/Window.h"\n'})
            r = run(root)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_the_app_layers_rooms_point_down(self):
        cases = [
            ("the controller reaching the composer", {"composer/Writer.h": "", "app/logic/Planted.cpp": '#include "composer/Writer.h"\n'},
             "src/app/logic/Planted.cpp:1: the app layer's room app/logic includes composer/Writer.h (composer)"),
            ("the composer's controller reaching its window",
             {"composer/view/Window.h": "", "composer/Planted.cpp": '#include "composer/view/Window.h"\n'},
             "src/composer/Planted.cpp:1: the app layer's room composer includes composer/view/Window.h (composer/view)"),
            ("the composer reaching the main window",
             {"app/window/AppLogic.h": "", "composer/view/Planted.cpp": '#include "app/window/AppLogic.h"\n'},
             "src/composer/view/Planted.cpp:1: the app layer's room composer/view includes app/window/AppLogic.h (app)"),
            ("a part reaching the root's builder",
             {"app/root/ListBuilder.h": "", "app/window/Planted.cpp": '#include "app/root/ListBuilder.h"\n'},
             "src/app/window/Planted.cpp:1: only the composition root includes its builder app/root/ListBuilder.h"),
        ]
        for name, files, line in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                plant(root, files)
                r = run(root)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(line, r.stdout)
        with tempfile.TemporaryDirectory() as root:
            plant(root, {"app/menus/MissingParts.h": "", "app/logic/Dialogs.h": "", "app/root/ListBuilder.h": "",
                         "composer/view/Fields.cpp": '#include "app/menus/MissingParts.h"\n',
                         "composer/Controller.cpp": '#include "app/logic/Dialogs.h"\n',
                         "app/AppComposition.cpp": '#include "app/root/ListBuilder.h"\n'})
            r = run(root)
            self.assertEqual(r.returncode, 0, r.stdout)

    def test_a_headless_header_of_a_widget_folder_passes(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, {"ui/sidebar/SidebarRecords.h": "", "ui/sidebar/FolderTree.cpp": '#include "ui/sidebar/SidebarRecords.h"\n'})
            r = run(root)
            self.assertEqual(r.returncode, 0, r.stdout)

    def test_a_downward_include_passes(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, {"core/Base.h": "", "app/Top.cpp": '#include "core/Base.h"\n'})
            r = run(root)
            self.assertEqual(r.returncode, 0, r.stdout)


if __name__ == "__main__":
    unittest.main()
