#!/usr/bin/env python3
"""compare-records.py A B: two JSON calculation records are the same text
but for numbers that differ in their last bits (relative 1e-13 at most):
same keys in the same order, same strings, same integers. Prints the
numbers that differ; exit status 1 when anything else differs."""
import json
import sys


def walk(a, b, where, differ):
    if isinstance(a, dict) and isinstance(b, dict):
        if list(a) != list(b):
            raise SystemExit(f"{where}: keys {list(a)} != {list(b)}")
        for key in a:
            walk(a[key], b[key], f"{where}.{key}", differ)
    elif isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            raise SystemExit(f"{where}: {len(a)} items != {len(b)}")
        for i, (x, y) in enumerate(zip(a, b)):
            walk(x, y, f"{where}[{i}]", differ)
    elif isinstance(a, float) and isinstance(b, float) and a != b:
        if abs(a - b) > 1e-13 * max(abs(a), abs(b)):
            raise SystemExit(f"{where}: {a!r} != {b!r}")
        differ.append(f"{where}: {a!r} / {b!r}")
    elif type(a) is not type(b) or (not isinstance(a, float) and a != b):
        raise SystemExit(f"{where}: {a!r} != {b!r}")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        a = json.load(f)
    with open(sys.argv[2], encoding="utf-8") as f:
        b = json.load(f)
    differ = []
    walk(a, b, "", differ)
    for line in differ:
        print("last bits differ:", line)


if __name__ == "__main__":
    main()
