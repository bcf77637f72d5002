#!/usr/bin/env python3
"""Checks the layering of the sources from a build's compile_commands.json.

Every file under src/ belongs to one layer: engine, core, cli or gui. A file may include
headers of its own layer and of the layers below it only (engine < core < cli, gui), and the
modules (a header with its source file) may not include each other in a circle.

usage: scripts/check_layers.py BUILD_DIR
"""
import json
import os
import re
import sys

ORDER = {"engine": 0, "core": 1, "cli": 2, "gui": 2}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(rel):
    parts = rel.split("/")
    return parts[1] if len(parts) > 2 and parts[0] == "src" and parts[1] in ORDER else None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    root = os.path.dirname(os.path.abspath(__file__)) + "/.."
    root = os.path.normpath(root)
    sources = set()
    for c in commands:
        path = os.path.normpath(os.path.join(c["directory"], c["file"]))
        rel = os.path.relpath(path, root)
        if layer_of(rel):
            sources.add(rel)
    # Headers reached from the compiled sources, followed through their own includes.
    todo, files, edges = list(sources), set(), {}
    while todo:
        rel = todo.pop()
        if rel in files:
            continue
        files.add(rel)
        text = open(os.path.join(root, rel), encoding="utf-8").read()
        edges[rel] = []
        for inc in INCLUDE.findall(text):
            target = os.path.join("src", inc)
            if os.path.exists(os.path.join(root, target)):
                edges[rel].append(target)
                todo.append(target)
    problems = []
    for rel, targets in sorted(edges.items()):
        for t in targets:
            a, b = layer_of(rel), layer_of(t)
            if a and b and (ORDER[b] > ORDER[a] or (ORDER[b] == ORDER[a] and a != b)):
                problems.append(f"{rel}: includes {t} of the {b} layer, above or beside {a}")
    # Modules: a header and its source file are one node.
    module = lambda rel: os.path.splitext(rel)[0]
    graph = {}
    for rel, targets in edges.items():
        graph.setdefault(module(rel), set()).update(module(t) for t in targets if module(t) != module(rel))
    state, stack = {}, []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                cycle = stack[stack.index(nxt):] + [nxt]
                problems.append("include cycle: " + " -> ".join(cycle))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node)
    for p in problems:
        print(p)
    print(f"{len(files)} files, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
