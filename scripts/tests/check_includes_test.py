#!/usr/bin/env python3
"""The include check on small trees of its own: rooms of a folder are libraries apart, each
including the core and the rooms its row names, and nothing else of its floor."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-includes.py")

README = """# app

| floor | may include outside `app/` |
|---|---|
| 1 model | `base` |
| 5 window | what floor 1 may |

| folder | floor | may include on its own floor |
|---|---|---|
| `state/` | 1 model | |
| `window/core/` | 5 window | |
| `window/git/` | 5 window | `window/core/` |
| `window/extensions/` | 5 window | `window/core/`, `window/git/` |
"""


def check(files):
    """Runs the check on a tree of README plus FILES (path -> the header it includes)."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "app"))
        with open(os.path.join(root, "app", "README.md"), "w", encoding="utf-8") as f:
            f.write(README)
        for path, include in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(f'#include "{include}"\n')
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class RoomsTest(unittest.TestCase):
    def test_allowed_includes_pass(self):
        cases = [
            ("app/window/git/status.cpp", "app/window/core/ostrel.hpp"),
            ("app/window/git/tests/status_test.cpp", "app/window/git/status.hpp"),
            ("app/window/extensions/hosts.cpp", "app/window/git/status.hpp"),
            ("app/window/core/frame.cpp", "app/state/pane_model.hpp"),
            ("app/window/git/status.cpp", "base/result.hpp"),
            # A room's tests link every room: the core's tests set up what the rooms show.
            ("app/window/core/tests/keys_test.cpp", "app/window/git/status.hpp"),
            ("app/window/git/tests/status_test.cpp", "app/window/extensions/hosts.hpp"),
        ]
        for source, include in cases:
            with self.subTest(source=source, include=include):
                self.assertEqual(check({source: include}), (0, ""))

    def test_refused_includes_name_the_file_and_the_rule(self):
        cases = [
            # A room its row does not name, the core reaching into a room, a lower floor
            # reaching up, and a file outside every room.
            ("app/window/git/status.cpp", "app/window/extensions/hosts.hpp",
             "app/window/git includes app/window/extensions on its own floor without a row that allows it"),
            ("app/window/core/frame.cpp", "app/window/git/status.hpp",
             "app/window/core includes app/window/git on its own floor without a row that allows it"),
            ("app/state/pane_model.cpp", "app/window/core/ostrel.hpp",
             "app/state includes app/window/core on a higher floor"),
            ("app/window/stray.cpp", "app/window/core/ostrel.hpp",
             "app/window is not in the floor table of app/README.md"),
            # Tests below the window keep their floor.
            ("app/state/tests/pane_model_test.cpp", "app/window/core/ostrel.hpp",
             "app/state includes app/window/core on a higher floor"),
        ]
        for source, include, reason in cases:
            with self.subTest(source=source, include=include):
                code, out = check({source: include})
                self.assertEqual(code, 1)
                self.assertIn(f"{source}:1: {include}:", out)
                self.assertIn(reason, out)


if __name__ == "__main__":
    unittest.main()
