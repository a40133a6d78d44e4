#!/usr/bin/env python3
"""The house's layers, checked on the game's sources.

src/ is in folders by layer, and a folder includes only from its own layer and
the layers below it. The table of layers is the guide's own (CONTRIBUTING.md,
"Layers": a row per layer, lowest first, `| N | `folder/` | ...`), read from
there, so the guide and this check cannot say different things. Faults:
  - a file of src/ outside the folders of the table, or a folder it lacks;
  - an include from a layer above the file's own;
  - an include of the game's own file not rooted at src/ ("game/match.h"),
    or of a file that is not there;
  - a system's side (module_posix.cpp, _linux, _x11, _enet, _win, _brak, and
    the seam header module_os.h) with no module of its name beside it;
  - a circle of includes between modules (a module is its header, its .cpp
    and its system sides; a circle between folders would need an include
    upwards, which is a fault already).

  layers.py GUIDE SRC   the cases of the table below, then the tree SRC
"""
import os
import re
import sys
import tempfile

SYSTEMS = ("posix", "linux", "x11", "enet", "win", "brak", "os")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layers_from_guide(path):
    """{folder: rank} from the guide's table of layers."""
    with open(path, encoding="utf-8") as f:
        rows = re.findall(r"^\| *(\d+) *\| *`(\w+)/` *\|", f.read(), re.M)
    return {folder: int(rank) for rank, folder in rows}


def module_of(name):
    """'display_x11.cpp' -> 'display': the module a file is part of."""
    stem = os.path.splitext(name)[0]
    base, _, suffix = stem.rpartition("_")
    return base if base and suffix in SYSTEMS else stem


def check(src, layers):
    """Every fault of the tree src/, one line each."""
    faults = []
    files = {}  # "folder/name" -> text
    for entry in sorted(os.listdir(src)):
        path = os.path.join(src, entry)
        if not os.path.isdir(path):
            faults.append(f"src/{entry}: not in a layer's folder")
            continue
        if entry not in layers:
            faults.append(f"src/{entry}/: a folder the guide's table of layers does not name")
            continue
        for name in sorted(os.listdir(path)):
            if os.path.isfile(os.path.join(path, name)):
                with open(os.path.join(path, name), encoding="utf-8", errors="replace") as f:
                    files[f"{entry}/{name}"] = f.read()
    by_name = {}
    for rel in files:
        by_name.setdefault(rel.split("/")[1], []).append(rel)

    edges = {}  # module -> modules it includes
    for rel, text in files.items():
        folder, name = rel.split("/")
        module = f"{folder}/{module_of(name)}"
        edges.setdefault(module, set())
        if module_of(name) != os.path.splitext(name)[0]:
            beside = {f"{folder}/{module_of(name)}{ext}" for ext in (".h", ".cpp")}
            if not beside & files.keys():
                faults.append(f"src/{rel}: a system's side with no module {module_of(name)} beside it")
        for inc in INCLUDE.findall(text):
            if "/" not in inc:
                if inc in by_name:
                    faults.append(f"src/{rel}: includes \"{inc}\": the game's own files are included "
                                  f"rooted at src/ (\"{by_name[inc][0]}\")")
                continue  # a generated file of the build folder
            target_folder = inc.split("/")[0]
            if target_folder not in layers:
                continue  # not the game's
            if inc not in files:
                faults.append(f"src/{rel}: includes \"{inc}\", which is not there")
                continue
            if layers[target_folder] > layers[folder]:
                faults.append(f"src/{rel}: includes \"{inc}\", from the layer {target_folder}/ "
                              f"above its own, {folder}/")
            target = f"{target_folder}/{module_of(inc.split('/')[1])}"
            if target != module:
                edges[module].add(target)
    faults += [f"a circle of includes: {' -> '.join(round_path(edges, c))}" for c in circles(edges)]
    return faults


def round_path(edges, group):
    """A way round a circle: from the group's first module along includes
    within the group back to it (the shortest, by a breadth-first search)."""
    start, inside = group[0], set(group)
    came = {start: None}
    queue = [start]
    while queue:
        v = queue.pop(0)
        for w in sorted(edges.get(v, ())):
            if w == start:
                path = [v]
                while came[path[-1]] is not None:
                    path.append(came[path[-1]])
                return path[::-1] + [start]
            if w in inside and w not in came:
                came[w] = v
                queue.append(w)
    return group + [start]


def circles(edges):
    """The strongly connected groups of more than one module, each as a path
    round it (Tarjan's algorithm)."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


# What the check must say of small trees: (case, files, a piece of the fault
# it must report, or None for none). Run before the real tree, so that a
# check that has stopped seeing a fault fails here.
CASES = [
    ("layers kept", {"base/a.h": "", "game/b.h": '#include "base/a.h"\n',
                     "game/b.cpp": '#include "game/b.h"\n#include "base/a.h"\n'}, None),
    ("an include from a layer above", {"shell/c.h": "", "game/b.cpp": '#include "shell/c.h"\n'},
     "above its own"),
    ("an include not rooted at src/", {"base/a.h": "", "game/b.cpp": '#include "a.h"\n'}, "rooted at src/"),
    ("a generated file of the build folder", {"platform/d.cpp": '#include "zorkovider.xpm"\n'}, None),
    ("an include of a file that is not there", {"game/b.cpp": '#include "base/zz.h"\n'}, "not there"),
    ("a circle in one folder", {"game/b.h": '#include "game/c.h"\n', "game/c.h": '#include "game/b.h"\n'},
     "circle"),
    ("a circle through a system's side", {"platform/d.h": '#include "platform/e.h"\n', "platform/e.h": "",
                                          "platform/e_x11.cpp": '#include "platform/d.h"\n'}, "circle"),
    ("a file outside the folders", {"x.cpp": ""}, "not in a layer's folder"),
    ("a folder the table lacks", {"misc/x.cpp": ""}, "does not name"),
    ("a system's side alone", {"platform/pad_linux.cpp": ""}, "no module pad"),
    ("a system's side beside its module", {"platform/pad.h": "",
                                           "platform/pad_linux.cpp": '#include "platform/pad.h"\n'}, None),
]


def self_test(layers):
    bad = 0
    for case, tree, expect in CASES:
        with tempfile.TemporaryDirectory() as top:
            for rel, text in tree.items():
                os.makedirs(os.path.join(top, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(top, rel), "w", encoding="utf-8") as f:
                    f.write(text)
            faults = check(top, layers)
        ok = not faults if expect is None else any(expect in f for f in faults)
        if not ok:
            bad += 1
            print(f"case '{case}': expected {expect or 'no fault'}, the check said {faults or 'nothing'}")
    return bad


def main():
    guide, src = sys.argv[1:3]
    layers = layers_from_guide(guide)
    if len(layers) < 2:
        print(f"{guide}: no table of layers found")
        return 1
    print("layers:", ", ".join(f"{n} {f}/" for f, n in sorted(layers.items(), key=lambda x: x[1])))
    if self_test(layers):
        return 1
    faults = check(src, layers)
    for f in faults:
        print(f)
    print(f"{len(CASES)} cases of the check, then src/: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
