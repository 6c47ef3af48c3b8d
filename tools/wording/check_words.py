#!/usr/bin/env python3
"""Fails when the code, its tests, resources, file names or a commit message use the
words of the documents the program is built from: those words belong in those
documents and in the issues. The words are kept encoded so that this file does not
trip its own check.

Usage:
  check_words.py tree ROOT      every file git tracks under ROOT (every file but build
                                folders when ROOT is not a checkout), names and text
  check_words.py message FILE   a commit message (lines starting with # are git's own)
  check_words.py self-test      shows that both find a word planted in a temporary tree
Exit 0 when nothing is found; 1 with one line per finding otherwise.
"""
import base64
import os
import re
import subprocess
import sys
import tempfile

WORDS = [re.compile(base64.b64decode(w).decode(), re.IGNORECASE) for w in (
    "c3BlY2lmaWNhdGlvbg==",            # the documents' own name
    "XGJwZXIgc3BlY1xi",                # the short form of "as they say"
    "XGJQYXJ0cz8gWzAtOV0rXC5bMC05XSs=",  # their section numbers
)]


def findings(text):
    return [w.pattern for w in WORDS if w.search(text)]


def tracked_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=True).stdout
        return [p for p in out.decode("utf-8", "replace").split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for folder, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if d != ".git" and not d.startswith("build")]
            files += [os.path.relpath(os.path.join(folder, n), root) for n in names]
        return files


def check_tree(root):
    found = []
    for rel in tracked_files(root):
        if findings(rel):
            found.append(f"{rel}: its name")
        path = os.path.join(root, rel)
        if not os.path.isfile(path) or os.path.islink(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        if b"\0" in data[:8192]:
            continue  # images, fonts, archives
        for n, line in enumerate(data.decode("utf-8", "replace").splitlines(), 1):
            if findings(line):
                found.append(f"{rel}:{n}: {line.strip()[:120]}")
    return found


def check_message(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = [l for l in f.read().splitlines() if not l.startswith("#")]
    return [f"commit message: {l.strip()[:120]}" for l in lines if findings(l)]


def self_test():
    word = base64.b64decode("c3BlY2lmaWNhdGlvbg==").decode()
    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "tree")
        os.mkdir(root)
        with open(os.path.join(root, "clean.cpp"), "w") as f:
            f.write("// Nothing to find here.\n")
        with open(os.path.join(root, "planted.cpp"), "w") as f:
            f.write(f"int a;\n// As the {word.title()} says.\n")
        msg = os.path.join(scratch, "message")
        with open(msg, "w") as f:
            f.write(f"# A line of git's own: {word}\nA change as its {word} says\n")
        tree, message = check_tree(root), check_message(msg)
    ok = len(tree) == 1 and tree[0].startswith("planted.cpp:2:") and len(message) == 1
    if not ok:
        print("self-test: expected one finding in planted.cpp:2 and one in the message, got", tree, message)
    return 0 if ok else 1


def main(argv):
    if len(argv) == 2 and argv[1] == "self-test":
        return self_test()
    if len(argv) != 3 or argv[1] not in ("tree", "message"):
        print(__doc__, file=sys.stderr)
        return 2
    found = check_tree(argv[2]) if argv[1] == "tree" else check_message(argv[2])
    for line in found:
        print(line)
    if found:
        print("These words belong in the design documents and the issues; say it in the code's own terms.",
              file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
