#!/usr/bin/env python3
"""Checks every `#include "…"` of the tree against the layering of the libraries.

Libraries depend downwards only: base <- text <- gui <- ui-base <- ui-components <- app, and the
libraries without a UI (core, search, the archive and remote families, quickjs-host) never include
gui. `archive/` and `remote/` are families: `api/` is the backend interface, every other folder one
backend on it; a backend includes its family's `api/` and never another backend. Inside app/ the floor table of app/README.md decides: a folder includes folders
on lower floors, on its own floor only those its row names, never a higher floor; floors 1 and 2
stay free of the UI libraries. A row may name a room of a folder (`window/git/`): the room is a
library of its own, and its row names the rooms it may include besides itself. A room's tests
link the whole folder (`ostrel_window`), so they may include every room of it. A room's row names
exactly the rooms it includes: a room named there that no file of the room (its tests aside)
includes is reported too, so that a row says what the room really uses. The rows put the rooms
in order: a room builds on the rooms its row names and on theirs, so an include of a room that
builds on the including one reaches a room above it.

Prints each offending `file:line: include` and exits 1; exits 0 when the tree keeps the rules.
Run from anywhere: `python3 scripts/check-includes.py [ROOT]`.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".c", ".hh", ".cc", ".inc", ".ipp")
SKIPPED_DIRS = {".git", "build", "node_modules", ".cache"}

# What each library outside app/ may include besides itself. `archive/*` stands for every
# backend folder of archive/ (and `remote/*` of remote/); each backend includes only itself and
# its family's api among them.
NO_UI = ["base", "text", "search", "core"]
FAMILIES = ("archive", "remote")
LIBRARIES = {
    "base": [],
    "text": ["base"],
    "search": ["base", "text"],
    "core": ["base", "text", "search"],
    "archive/api": NO_UI,
    "archive/*": NO_UI + ["archive/api"],
    "remote/api": NO_UI,
    "remote/*": NO_UI + ["remote/api"],
    "quickjs-host": NO_UI,
    "textmate": ["base"],
    "typescript-server": ["base"],
    "gui": ["base", "text"],
    "ui-base": ["base", "text", "search", "gui"],
    "ui-components": ["base", "text", "search", "gui", "ui-base"],
}
# Benchmarks and end-to-end runs measure and drive every layer.
EVERYTHING = ["*"]
DRIVERS = {"bench": EVERYTHING, "tests/e2e": EVERYTHING}

# Includes that break a rule on purpose until the named move lands; each names why.
EXCEPTIONS = {}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_floor_table(readme):
    """The two tables of app/README.md: floors with what they may include outside app/, and
    folders with their floor and the folders of their own floor they may include."""
    floors = {}  # floor number -> list of libraries outside app/
    folders = {}  # folder -> (floor, [same-floor folders])
    table = None
    with open(readme, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("|"):
                table = None
                continue
            cells = [c.strip() for c in line.strip("|").split("|")]
            head = [c.lower() for c in cells[:2]]
            if head[0] == "floor":
                table = "floor"
                continue
            if head == ["folder", "floor"]:
                table = "folder"
                continue
            if table is None or set(cells[0]) <= set("-: "):
                continue
            names = lambda cell: [n.strip("/") for n in re.findall(r"`([^`]+)`", cell)]
            if table == "floor":
                number = int(re.match(r"\d+", cells[0]).group())
                outside = []
                for cell in cells[1:]:
                    outside += names(cell)
                inherits = [int(n) for n in re.findall(r"floor (\d+)", " ".join(cells[1:]))]
                for n in inherits:
                    outside = floors.get(n, []) + outside
                floors[number] = outside
            elif table == "folder":
                for folder in names(cells[0]):
                    number = int(re.match(r"\d+", cells[1]).group())
                    folders[folder] = (number, names(cells[2]) if len(cells) > 2 else [])
    return floors, folders


def library_of(path, folders=()):
    """The library (or driver) a repository path belongs to, or None outside every library. In
    app/ a room with a row of its own (`window/git`) is a library apart from its folder."""
    parts = path.split("/")
    if parts[0] == "app":
        if len(parts) > 3 and parts[1] + "/" + parts[2] in folders:
            return "app/" + parts[1] + "/" + parts[2]
        return "app/" + parts[1] if len(parts) > 2 else "app"
    if parts[0] in FAMILIES:
        return parts[0] + "/" + parts[1] if len(parts) > 2 else parts[0]
    if parts[0] == "tests" and len(parts) > 2:
        return "tests/" + parts[1]
    return parts[0] if len(parts) > 1 else None


def room_tests_of(path, folders):
    """The folder (`window`) whose rooms a room's test file may all include, or None."""
    parts = path.split("/")
    if parts[0] == "app" and len(parts) > 4 and parts[3] == "tests" and parts[1] + "/" + parts[2] in folders:
        return parts[1]
    return None


def builds_on(room, below, folders):
    """Whether the row of `room` names `below`, or names a room that builds on it."""
    seen, todo = set(), [room]
    while todo:
        for named in folders.get(todo.pop(), (0, []))[1]:
            if named == below:
                return True
            if named not in seen:
                seen.add(named)
                todo.append(named)
    return False


def allowed(source, target, floors, folders):
    """None when `source` may include `target` (both library names), else the reason."""
    if source == target:
        return None
    if source in DRIVERS:
        return None
    if source.startswith("app/"):
        folder = source[4:]
        if folder not in folders:
            return f"app/{folder} is not in the floor table of app/README.md"
        floor, same = folders[folder]
        if target.startswith("app/"):
            other = target[4:]
            if other not in folders:
                return f"app/{other} is not in the floor table of app/README.md"
            other_floor = folders[other][0]
            if other_floor < floor or (other_floor == floor and other in same):
                return None
            where = "a higher floor" if other_floor > floor else "its own floor without a row that allows it"
            if other_floor == floor and builds_on(other, folder, folders):
                where += ", a room above it"
            return f"floor {floor} app/{folder} includes {target} on {where}"
        outside = floors.get(floor, [])
        family = target.split("/")[0]
        if target in outside or (family in FAMILIES and family in outside):
            return None
        return f"floor {floor} app/{folder} may not include {target}"
    if source == "app":
        return "app/ holds one library per folder; files belong in a folder"
    family = source.split("/")[0]
    key = family + "/*" if family in FAMILIES and source not in LIBRARIES else source
    if key not in LIBRARIES:
        return None  # not a library (scripts, cmake): nothing to keep
    if target in LIBRARIES.get(key, []):
        return None
    return f"{source} may not include {target}"


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    floors, folders = read_floor_table(os.path.join(root, "app", "README.md"))
    if not floors or not folders:
        print("check-includes: app/README.md has no floor table", file=sys.stderr)
        return 1
    known = set(LIBRARIES) | set(DRIVERS) | {"app", *FAMILIES}
    known_tops = {k.split("/")[0] for k in known}
    problems = []
    used_exceptions = set()
    # Rooms: the rooms of their own floor each one's files (tests aside) include.
    rooms_used = {folder: set() for folder in folders if "/" in folder}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(filenames):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            source = library_of(rel, folders)
            if source is None:
                continue
            tested_folder = room_tests_of(rel, folders)
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    include = m.group(1)
                    top = include.split("/")[0]
                    if top not in known_tops:
                        # Written relative to the file instead of from the repository root.
                        if os.path.exists(os.path.join(dirpath, include)) and "/" in rel:
                            problems.append(f"{rel}:{number}: {include}: write includes from the repository root")
                        continue
                    target = library_of(include, folders)
                    if target is None:
                        continue
                    if source[4:] in rooms_used and not tested_folder and target.startswith("app/"):
                        rooms_used[source[4:]].add(target[4:])
                    if tested_folder and target.startswith(f"app/{tested_folder}/") and target[4:] in folders:
                        continue
                    reason = allowed(source, target, floors, folders)
                    if reason is None:
                        continue
                    exception = (source, include)
                    if exception in EXCEPTIONS:
                        used_exceptions.add(exception)
                        continue
                    problems.append(f"{rel}:{number}: {include}: {reason}")
    for exception, why in EXCEPTIONS.items():
        if exception not in used_exceptions:
            print(f"check-includes: the exception for {exception[0]} -> {exception[1]} ({why}) is no longer needed",
                  file=sys.stderr)
    for room, used in sorted(rooms_used.items()):
        for named in folders[room][1]:
            if named in folders and folders[named][0] == folders[room][0] and named not in used:
                problems.append(f"app/README.md: the row of {room}/ names {named}/, which no file of {room}/ includes")
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-includes: {len(problems)} include(s) break the layering (see app/README.md)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
