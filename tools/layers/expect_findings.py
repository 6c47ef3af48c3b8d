#!/usr/bin/env python3
"""Runs check_layers.py on a fixture tree and passes only when it fails with exactly
the given offending includes, one line each: a checker that fails for another reason
(an unreadable CMake file, a lawful include taken for an offence) fails this too.

Usage: expect_findings.py ROOT LINE...
"""
import os
import subprocess
import sys


def main():
    root, expected = sys.argv[1], sys.argv[2:]
    checker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")
    run = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
    found = run.stdout.splitlines()
    if run.returncode == 1 and found == expected:
        return 0
    print(f"check_layers.py {root} answered {run.returncode} with:")
    for line in found + run.stderr.splitlines():
        print("  " + line)
    print("expected 1 with:")
    for line in expected:
        print("  " + line)
    return 1


if __name__ == "__main__":
    sys.exit(main())
