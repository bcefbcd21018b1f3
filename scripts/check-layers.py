#!/usr/bin/env python3
"""Checks that every #include "..." in src/ goes down the folder order.

The folders of src/ form layers (docs/layers.md): a folder may include
headers of its own layer and of the layers below it, never of a layer above
it or beside it.  The known includes that still go the wrong way are listed,
one "file -> included file" a line, in scripts/layers-known-wrong-way.txt.
The list may only shrink:

  - an include against the order that is not in the list fails the check;
  - a listed include that is gone (moved, removed, or now going the right
    way) also fails it, so that its line is deleted with the change that
    fixed it and the list stays exact.

    python3 scripts/check-layers.py [--src DIR] [--known FILE] [--report | --prune]

--prune deletes the lines of the list whose include is gone (it never adds
one), then checks.  --report prints the wrong-way includes and the include cycles between
folders instead of checking (the numbers the layer work is measured by).
Exits non-zero when the check fails.
"""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The layers from the bottom up: (name, its folders under src/, the layers
# directly below it).  A layer may use every layer it reaches through
# "below", and its own folders.  Folders inside a listed folder belong to it
# (ui/shell/websearch to ui/shell, postprocess/unrar to postprocess).
LAYERS = [
    # Layer 1: the foundation and the stand-ins for the platform frameworks.
    ("foundation", ["foundation", "platform"], []),
    # The engine, in subsystem order, on the reading of subjects that
    # every engine folder shares.
    ("subjects", ["subjects"], ["foundation"]),
    ("store", ["store"], ["subjects"]),
    ("headers", ["headers"], ["store"]),
    ("sets", ["sets"], ["headers"]),
    # The rules (filters and locations) apply to headers and sets: they
    # sit over both, and under the bodies and the network that apply them.
    ("rules", ["rules"], ["sets"]),
    ("bodies", ["bodies"], ["rules"]),
    ("network", ["network"], ["bodies"]),
    ("postprocess", ["postprocess"], ["network"]),
    ("app/engine", ["app/engine"], ["postprocess"]),
    # The interface kit: over the foundation only, never the engine.
    ("ui/common", ["ui/common"], ["foundation"]),
    ("ui/kit", ["ui/kit"], ["ui/common"]),
    # What every window uses and the kit cannot hold, because it reaches the
    # engine or belongs to this program only: the guard around engine calls,
    # the action router, the menu and toolbar pieces, the theme colours.
    ("ui/base", ["ui/base"], ["ui/kit", "app/engine"]),
    # The windows, in subsystem order, over the window base.
    ("ui/browser", ["ui/browser"], ["ui/base"]),
    ("ui/setpane", ["ui/setpane", "ui/groups"], ["ui/browser"]),
    ("ui/lists", ["ui/lists"], ["ui/setpane"]),
    ("ui/display", ["ui/display", "ui/composer"], ["ui/lists"]),
    ("ui/prefs", ["ui/prefs"], ["ui/display"]),
    # The composition root of the windows.
    ("ui/shell", ["ui/shell"], ["ui/prefs"]),
    # The program's entry point (src/app/main.cpp).
    ("app", ["app"], ["ui/shell"]),
]

ENGINE = ["foundation", "subjects", "store", "headers", "sets", "rules", "bodies", "network", "postprocess", "app/engine"]

SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
DEFAULT_KNOWN = os.path.join(ROOT, "scripts", "layers-known-wrong-way.txt")


def reachable():
    """Each layer's name with the set of layers it may use (itself included)."""
    below = {name: set(under) for name, _, under in LAYERS}
    allowed = {}

    def walk(name):
        if name not in allowed:
            result = {name}
            for lower in below[name]:
                result |= walk(lower)
            allowed[name] = result
        return allowed[name]

    for name, _, _ in LAYERS:
        walk(name)
    return allowed


def layer_of(path):
    """The layer of a path relative to src/, or None when no layer holds it."""
    best = None
    for name, folders, _ in LAYERS:
        for folder in folders:
            if path.startswith(folder + "/") and (best is None or len(folder) > len(best[1])):
                best = (name, folder)
    return best[0] if best else None


def folder_of(path):
    """The listed folder that holds a path (the longest match)."""
    best = None
    for _, folders, _ in LAYERS:
        for folder in folders:
            if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
                best = folder
    return best


def read_includes(src):
    """(file, included file) for every quoted include under src, paths
    relative to src; and the problems found on the way (an include that
    names no file, a file outside every layer)."""
    edges = set()
    problems = []
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            full = os.path.join(folder, name)
            path = os.path.relpath(full, src).replace(os.sep, "/")
            if layer_of(path) is None:
                problems.append(f"src/{path}: lies in no layer of scripts/check-layers.py")
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    if os.path.isfile(os.path.join(src, target)):
                        included = os.path.normpath(target).replace(os.sep, "/")
                    elif os.path.isfile(os.path.join(folder, target)):
                        included = os.path.relpath(os.path.normpath(os.path.join(folder, target)), src)
                        included = included.replace(os.sep, "/")
                    else:
                        problems.append(f"src/{path}:{number}: includes \"{target}\", which names no file in src/")
                        continue
                    if layer_of(included) is None:
                        problems.append(f"src/{path}:{number}: includes src/{included}, which lies in no layer")
                        continue
                    edges.add((path, included))
    return edges, problems


def wrong_way(edges):
    allowed = reachable()
    return {(a, b) for a, b in edges if layer_of(b) not in allowed[layer_of(a)]}


def read_known(path):
    known = set()
    problems = []
    if not os.path.exists(path):
        return known, problems
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            parts = [part.strip() for part in text.split("->")]
            if len(parts) != 2 or not all(p.startswith("src/") for p in parts):
                problems.append(f"{path}:{number}: expected \"src/FILE -> src/INCLUDED\", found \"{text}\"")
                continue
            known.add((parts[0][4:], parts[1][4:]))
    return known, problems


def prune(path, wrong):
    """Deletes the lines of the list that name no wrong-way include now."""
    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    kept = []
    for line in lines:
        text = line.split("#", 1)[0].strip()
        parts = [part.strip()[4:] for part in text.split("->")]
        if text and len(parts) == 2 and tuple(parts) not in wrong:
            continue
        kept.append(line)
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.writelines(kept)
    os.replace(path + ".new", path)
    print(f"{len(lines) - len(kept)} lines deleted from {os.path.relpath(path, ROOT)}")


def folder_cycles(edges, folders):
    """The include cycles between folders (each listed once, as a folder
    sequence), among the given folders only."""
    graph = {f: set() for f in folders}
    for a, b in edges:
        fa, fb = folder_of(a), folder_of(b)
        if fa in graph and fb in graph and fa != fb:
            graph[fa].add(fb)
    order = {f: i for i, f in enumerate(folders)}
    cycles = []

    # Every elementary cycle, found once from its lowest folder.
    def extend(start, path, seen):
        for nxt in sorted(graph[path[-1]], key=order.get):
            if nxt == start:
                cycles.append(list(path))
            elif nxt not in seen and order[nxt] > order[start]:
                seen.add(nxt)
                path.append(nxt)
                extend(start, path, seen)
                path.pop()
                seen.discard(nxt)

    for start in folders:
        extend(start, [start], {start})
    return graph, cycles


def components(graph):
    """The strongly connected groups of more than one folder."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    groups = []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in graph[node]:
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.append(top)
                if top == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in graph:
        if node not in index:
            visit(node)
    return groups


def report(edges):
    wrong = sorted(wrong_way(edges))
    engine = {name for name in ENGINE}
    engine_wrong = [e for e in wrong if layer_of(e[0]) in engine and layer_of(e[1]) in engine]
    print(f"wrong-way includes: {len(wrong)} ({len(engine_wrong)} inside the engine)")
    # The cycles between the engine's own folders (subsystems 2 to 8).
    engine_folders = [f for name, folders, _ in LAYERS if name in engine and name != "foundation" for f in folders]
    headers_only = {(a, b) for a, b in edges if a.endswith(".h")}
    for title, chosen in (("all files", edges), (".h files", headers_only)):
        graph, cycles = folder_cycles(chosen, engine_folders)
        groups = components(graph)
        print(f"engine folder include cycles ({title}): {len(cycles)} elementary cycles; "
              f"cyclic groups: {'; '.join('{' + ', '.join(g) + '}' for g in groups) or 'none'}")
    # The cycles between the window folders (the kit, the base, the windows
    # and the shell).
    window_folders = [f for name, folders, _ in LAYERS if name.startswith("ui/") for f in folders]
    graph, cycles = folder_cycles(edges, window_folders)
    groups = components(graph)
    print(f"window folder include cycles: {len(cycles)} elementary cycles; "
          f"cyclic groups: {'; '.join('{' + ', '.join(g) + '}' for g in groups) or 'none'}")
    for a, b in wrong:
        print(f"src/{a} -> src/{b}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--src", default=os.path.join(ROOT, "src"))
    parser.add_argument("--known", default=DEFAULT_KNOWN)
    parser.add_argument("--report", action="store_true")
    parser.add_argument("--prune", action="store_true")
    options = parser.parse_args()

    edges, problems = read_includes(options.src)
    if options.report:
        report(edges)
        return 0
    wrong = wrong_way(edges)
    if options.prune:
        prune(options.known, wrong)
    known, known_problems = read_known(options.known)
    problems += known_problems
    allowed = reachable()
    for a, b in sorted(wrong - known):
        problems.append(f"src/{a}: includes src/{b}, but {layer_of(a)} may only use "
                        f"{', '.join(sorted(allowed[layer_of(a)]))} (docs/layers.md)")
    for a, b in sorted(known - wrong):
        problems.append(f"{os.path.relpath(options.known, ROOT)}: \"src/{a} -> src/{b}\" no longer exists "
                        f"or goes the right way now: delete its line (--prune does)")
    for problem in problems:
        print(problem)
    print(f"{len(edges)} includes checked, {len(wrong)} known to go the wrong way, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
