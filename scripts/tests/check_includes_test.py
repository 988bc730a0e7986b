#!/usr/bin/env python3
"""The include check on small trees of its own: rooms of a folder are libraries apart, each
including the core and the rooms its row names, and nothing else of its floor; a row names no
room that the room's files do not include, and an include of a room above the including one is
refused as such."""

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
| `window/viewers/` | 5 window | `window/core/` |
| `window/extensions/` | 5 window | `window/core/`, `window/git/` |
"""


# Files that use every room the rows name, so that a tree of one more file keeps its rows exact.
ROWS_USED = {
    "app/window/git/uses_core.cpp": "app/window/core/ostrel.hpp",
    "app/window/viewers/uses_core.cpp": "app/window/core/ostrel.hpp",
    "app/window/extensions/uses_core.cpp": "app/window/core/ostrel.hpp",
    "app/window/extensions/uses_git.cpp": "app/window/git/status.hpp",
}


def check(files, base=ROWS_USED):
    """Runs the check on a tree of README plus BASE and FILES (path -> the header it includes)."""
    files = {**base, **files}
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

    def test_an_include_of_a_room_above_is_refused_as_such(self):
        # The rows order the rooms: core <- git <- extensions, and viewers beside git.
        cases = [
            ("app/window/git/status.cpp", "app/window/extensions/hosts.hpp", True),
            ("app/window/core/frame.cpp", "app/window/extensions/hosts.hpp", True),
            ("app/window/viewers/media.cpp", "app/window/git/status.hpp", False),
        ]
        for source, include, above in cases:
            with self.subTest(source=source, include=include):
                code, out = check({source: include})
                self.assertEqual(code, 1)
                self.assertIn(f"{source}:1: {include}:", out)
                self.assertEqual("a room above it" in out, above, out)

    def test_a_row_naming_a_room_no_file_of_the_room_includes_is_reported(self):
        # Only a test of extensions includes git: the row's allowance is stale all the same.
        base = {path: include for path, include in ROWS_USED.items() if "uses_git" not in path}
        code, out = check({"app/window/extensions/tests/hosts_test.cpp": "app/window/git/status.hpp"}, base)
        self.assertEqual(code, 1)
        self.assertEqual(out, "app/README.md: the row of window/extensions/ names window/git/, "
                              "which no file of window/extensions/ includes\n")
        # Once a file of the room includes it, the row is exact again.
        self.assertEqual(check({"app/window/extensions/hosts.cpp": "app/window/git/status.hpp"}, base), (0, ""))


if __name__ == "__main__":
    unittest.main()
