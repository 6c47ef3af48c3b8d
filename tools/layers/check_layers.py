#!/usr/bin/env python3
"""Fails when a library includes a header of a library that it does not link.

The rule is what CMake builds: each `kestrion_library(NAME DIRS folders... LINKS
libraries...)` call of the root CMakeLists.txt gives a library its folders and the
libraries it links. A library may include its own headers and those of every library
it reaches through its links; two libraries that both link only a third (the host and
the engine, say) are siblings and include nothing of each other. Link names that are
no library of the tree (packages, resources) are not followed. A quoted include is
looked up beside the file, under the root and under app/Installer-f (the include
folders); a header that lies in no library's folder (tests, tools, generated files)
is not judged.

Usage: check_layers.py ROOT   (exit 0 when every include stays within what the file's
library links; 1 with one line per offending include; 2 when the CMake file names no
library or names one that cannot be read)
"""
import os
import re
import sys


def cmake_libraries(path):
    """{library: (folders, links)} from the kestrion_library calls of the file."""
    text = "\n".join(line.split("#", 1)[0] for line in open(path, encoding="utf-8"))
    libraries = {}
    for call in re.finditer(r"\bkestrion_library\s*\(([^)]*)\)", text):
        words = call.group(1).split()
        if not words:
            continue
        name, lists, current = words[0], {"DIRS": [], "LINKS": []}, None
        for word in words[1:]:
            if word in lists:
                current = word
            elif current is None or word.startswith("${"):
                raise ValueError(f"kestrion_library({name} ...): cannot read \"{word}\"")
            else:
                lists[current].append(word.rstrip("/"))
        if name in libraries:
            raise ValueError(f"kestrion_library({name} ...) appears twice")
        libraries[name] = (lists["DIRS"], lists["LINKS"])
    return libraries


def reachable(libraries):
    """{library: the libraries it may include from, itself among them}."""
    out = {}
    for lib in libraries:
        seen, todo = {lib}, [lib]
        while todo:
            for link in libraries[todo.pop()][1]:
                if link in libraries and link not in seen:
                    seen.add(link)
                    todo.append(link)
        out[lib] = seen
    return out


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    try:
        libraries = cmake_libraries(os.path.join(root, "CMakeLists.txt"))
    except (OSError, ValueError) as e:
        print(f"check_layers: {e}")
        return 2
    if not libraries:
        print("check_layers: no kestrion_library call in the root CMakeLists.txt")
        return 2
    allowed = reachable(libraries)
    library_of_folder = {}
    for lib, (folders, _) in libraries.items():
        for f in folders:
            library_of_folder[f] = lib

    def library_of(path):
        """The library whose folder holds the file (its own folder, not a sub-folder)."""
        return library_of_folder.get(os.path.dirname(os.path.relpath(path, root)))

    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    bad = []
    for folder in sorted(library_of_folder):
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            if not name.endswith((".cpp", ".h", ".c")):
                continue
            path = os.path.join(base, name)
            own = library_of(path)
            for number, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
                m = include.match(line)
                if not m:
                    continue
                for where in (base, root, os.path.join(root, "app/Installer-f")):
                    target = os.path.join(where, m.group(1))
                    if os.path.isfile(target):
                        break
                else:
                    continue
                theirs = library_of(target)
                if theirs and theirs not in allowed[own]:
                    bad.append(f"{os.path.relpath(path, root)}:{number}: {own} includes "
                               f"{os.path.relpath(target, root)} of {theirs}, a library it does not link")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
