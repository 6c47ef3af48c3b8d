#!/usr/bin/env python3
"""Fails when a library includes a header of a library above it.

The rule is the README's layout table: its rows that name one library for a list of
folders, in order from the lowest library to the highest, down to the first row that
names none. A quoted include is looked up under the repository and under
app/Installer-f (the two include folders); a header that lies in no library's folder
(tests, tools, generated files) is not judged.

Usage: check_layers.py ROOT   (exit 0 when every include points at the file's own
library or one below it; 1 with one line per offending include otherwise)
"""
import os
import re
import sys


def library_order(readme):
    """[(library, [folders])] from the layout table, lowest first."""
    rows, in_table = [], False
    for line in open(readme, encoding="utf-8"):
        if line.startswith("## "):
            in_table = line.strip() == "## Layout"
            continue
        if not in_table or not line.startswith("|"):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or cells[0] in ("folder", "") or set(cells[0]) <= set("-"):
            continue
        lib = re.fullmatch(r"`([a-z_]+)`", cells[1])
        if not lib:
            break  # the first row that names no library ends the libraries
        rows.append((lib.group(1), [f.strip().rstrip("/") for f in cells[0].split(",")]))
    return rows


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    order = library_order(os.path.join(root, "README.md"))
    if not order:
        print("check_layers: no library rows in the README's layout table")
        return 1
    rank_of_folder = {}
    for rank, (lib, folders) in enumerate(order):
        for f in folders:
            rank_of_folder[f] = (rank, lib)

    def library_of(path):
        """The library whose folder holds the file (its own folder, not a sub-folder)."""
        return rank_of_folder.get(os.path.dirname(os.path.relpath(path, root)))

    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    bad = []
    for folder in rank_of_folder:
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
                if theirs and theirs[0] > own[0]:
                    bad.append(f"{os.path.relpath(path, root)}:{number}: {own[1]} includes "
                               f"{os.path.relpath(target, root)} of {theirs[1]}, a library above it")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
