# SPDX-License-Identifier: MIT
"""The test classes of a Python test file, one name a line, for CMake to register each
as a test of its own: the classes with a test_ method of their own or from a base
class in the same file. Read from the source (ast), so nothing is imported.

Usage: discover.py FILE
"""

import ast
import sys


def test_classes(source):
    tree = ast.parse(source)
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}

    def has_tests(node, seen=()):
        if any(isinstance(f, ast.FunctionDef) and f.name.startswith("test") for f in node.body):
            return True
        for base in node.bases:
            name = base.id if isinstance(base, ast.Name) else None
            if name in classes and name not in seen and has_tests(classes[name], seen + (node.name,)):
                return True
        return False

    return [name for name, node in classes.items() if has_tests(node)]


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        print("\n".join(test_classes(f.read())))
