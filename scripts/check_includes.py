#!/usr/bin/env python3
"""Checks that every include of the source tree runs downward.

The engine's layers, from the bottom: platform, board, eval/network, eval,
tablebases, search, frontend. A file of one layer includes headers of its
own layer and of those below it only. Tests may include any engine header,
the tests' helpers and the tools' headers; tools may include any engine
header but no test header, and a tool folder includes another tool folder
only when that folder is a shared library (SHARED_TOOL_FOLDERS) or the
including one measures other tools (MEASURING_TOOL_FOLDERS: benchmarks).

Every upward include is printed as "file:line: ..."; the exit status is 0
when there is none, 1 when there is one, 2 when a file cannot be read or an
include names no file of the tree.

  scripts/check_includes.py [source root, default: the clone this script is in]
"""

import os
import re
import sys

LAYERS = ["platform", "board", "eval/network", "eval", "tablebases", "search", "frontend"]
# Tool folders that other tools build on.
SHARED_TOOL_FOLDERS = {"games", "positions", "uci"}
# Tool folders whose programs measure the pieces of any other tool.
MEASURING_TOOL_FOLDERS = {"benchmarks"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".cpp")


def engine_layer(relative):
    """The layer index of a path under src/, or None outside src/."""
    if not relative.startswith("src/"):
        return None
    inside = relative[len("src/"):]
    best = None
    for index, layer in enumerate(LAYERS):
        if inside.startswith(layer + "/") and (best is None or len(layer) > len(LAYERS[best])):
            best = index
    return best


def tool_folder(relative):
    """The first folder under tools/ ("" for a file directly in tools/), or None."""
    if not relative.startswith("tools/"):
        return None
    parts = relative.split("/")
    return parts[1] if len(parts) > 2 else ""


def resolve(root, including, name):
    """The path, relative to root, of the file an include names, or None.
    As the compiler looks: beside the including file, then src, tests, tools."""
    candidates = [os.path.join(os.path.dirname(including), name)]
    candidates += [os.path.join(folder, name) for folder in ("src", "tests", "tools")]
    for candidate in candidates:
        path = os.path.normpath(os.path.join(root, candidate))
        if os.path.isfile(path):
            return os.path.relpath(path, root).replace(os.sep, "/")
    return None


def problem(including, included):
    """Why the include is not allowed, or None."""
    from_layer, to_layer = engine_layer(including), engine_layer(included)
    if from_layer is not None:
        if to_layer is None:
            return "engine code includes a file outside src/"
        if to_layer > from_layer:
            return f"{LAYERS[from_layer]} includes the higher layer {LAYERS[to_layer]}"
        return None
    from_tool = tool_folder(including)
    if from_tool is None:
        return None  # tests may include anything
    if included.startswith("tests/"):
        return "a tool includes a test header"
    to_tool = tool_folder(included)
    if from_tool in MEASURING_TOOL_FOLDERS:
        return None
    if to_tool and from_tool and to_tool != from_tool and to_tool not in SHARED_TOOL_FOLDERS:
        return f"tool folder {from_tool} includes tool folder {to_tool}, which is no shared library"
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.abspath(root)
    if not os.path.isdir(os.path.join(root, "src")):
        print(f"check_includes: {root} has no src folder", file=sys.stderr)
        return 2
    upward, unreadable = [], []
    for top in ("src", "tests", "tools"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for file in sorted(files):
                if not file.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, file)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                try:
                    with open(path, encoding="utf-8") as source:
                        lines = source.readlines()
                except (OSError, UnicodeDecodeError) as error:
                    unreadable.append(f"{relative}: cannot read: {error}")
                    continue
                for number, line in enumerate(lines, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    included = resolve(root, relative, match.group(1))
                    if included is None:
                        unreadable.append(f"{relative}:{number}: \"{match.group(1)}\" names no file of the tree")
                        continue
                    reason = problem(relative, included)
                    if reason:
                        upward.append(f"{relative}:{number}: includes {included}: {reason}")
    for line in unreadable + upward:
        print(line)
    if unreadable:
        return 2
    if upward:
        print(f"{len(upward)} upward include(s)")
        return 1
    print("No include runs upward.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
