#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every source file of the tree carries the licence's SPDX line near its top.

Usage: spdx.py SOURCE_DIR     lists the source files without the line (status 1)
       spdx.py --self-test    the rules on small trees of their own

Source files are those git tracks (or, outside a checkout, those on disk) that are
C++ code or headers, CMake, Python, shell, assembly, linker scripts, manual pages,
JavaScript, HTML or CSS, and any other file that starts with #!. Data (sample texts,
fixtures, corpora, JSON) carries no comment and is left alone.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

TOP_LINES = 5
# The identifier alone: "MIT", then at most the end of a block comment.
LINE = re.compile(r'SPDX-License-Identifier: MIT(\s*\*/|\s*-->)?\s*$')
ANY_LINE = re.compile(r'SPDX-License-Identifier:')

SOURCE_SUFFIXES = {
    '.cpp', '.cc', '.cxx', '.c', '.h', '.hpp', '.hh', '.inc',  # C++
    '.cmake',                                                  # CMake
    '.py',                                                     # Python
    '.sh', '.bash',                                            # shell
    '.S', '.s', '.asm',                                        # assembly
    '.ld',                                                     # linker scripts
    '.js', '.mjs', '.cjs', '.html', '.htm', '.css',            # the browser
}
MAN_PAGE = re.compile(r'\.[1-9]$')
SKIPPED_DIRS = {'.git', 'out', 'node_modules', '__pycache__'}


def tracked_files(root):
    if os.path.exists(os.path.join(root, '.git')):
        listing = subprocess.run(['git', '-C', root, 'ls-files', '-z'], check=True,
                                 capture_output=True).stdout.decode()
        return sorted(p for p in listing.split('\0') if p)
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not d.startswith('build')]
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted(found)


def is_source(root, path):
    name = os.path.basename(path)
    if name.endswith('.in'):  # a template is what it becomes (version.h.in)
        name = name[:-3]
    if name == 'CMakeLists.txt' or os.path.splitext(name)[1] in SOURCE_SUFFIXES:
        return True
    if MAN_PAGE.search(name) and '/man' in '/' + path:
        return True
    try:
        with open(os.path.join(root, path), 'rb') as f:
            return f.read(2) == b'#!'
    except OSError:
        return False


def has_line(root, path):
    with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
        top = [f.readline() for _ in range(TOP_LINES)]
    identifiers = [l for l in top if ANY_LINE.search(l)]
    return len(identifiers) == 1 and LINE.search(identifiers[0].rstrip('\n')) is not None


def missing(root):
    return [p for p in tracked_files(root)
            if os.path.isfile(os.path.join(root, p)) and is_source(root, p)
            and not has_line(root, p)]


class Rules(unittest.TestCase):
    """Each case: a file's path and text, and whether the check accepts it."""
    CASES = [
        ('pager/page.cpp', '// SPDX-License-Identifier: MIT\n#include "x.h"\n', True),
        ('pager/page.cpp', '#include "x.h"\nint x;\n', False),
        ('pager/page.h', '// The page.\n#pragma once\n', False),
        ('platform/linux/process/version.h.in', '// SPDX-License-Identifier: MIT\n', True),
        ('platform/linux/process/version.h.in', 'const char* v = "@V@";\n', False),
        ('CMakeLists.txt', '# SPDX-License-Identifier: MIT\nproject(x)\n', True),
        ('CMakeLists.txt', 'project(x)\n', False),
        ('packaging/install.cmake', 'include(GNUInstallDirs)\n', False),
        ('tests/a_test.py', '#!/usr/bin/env python3\n# SPDX-License-Identifier: MIT\n', True),
        ('tests/a.sh', '#!/bin/sh\necho\n', False),
        ('scripts/run', '#!/usr/bin/env bash\n# SPDX-License-Identifier: MIT\n', True),
        ('scripts/run', '#!/usr/bin/env bash\nexec true\n', False),
        ('platform/dos/start.S', '# SPDX-License-Identifier: MIT\n', True),
        ('platform/dos/start.S', '.code16\n', False),
        ('platform/dos/com.ld', '/* SPDX-License-Identifier: MIT */\nSECTIONS {}\n', True),
        ('platform/dos/com.ld', 'SECTIONS {}\n', False),
        ('man/dospager.1', '.\\" SPDX-License-Identifier: MIT\n.TH DOSPAGER 1\n', True),
        ('man/dospager.1', '.TH DOSPAGER 1\n', False),
        ('web/app.js', '// SPDX-License-Identifier: MIT\n', True),
        ('web/index.html', '<!-- SPDX-License-Identifier: MIT -->\n<html>\n', True),
        ('web/index.html', '<html>\n', False),
        ('web/style.css', 'body {}\n', False),
        # Near the top, and this licence alone.
        ('pager/page.cpp', '\n' * TOP_LINES + '// SPDX-License-Identifier: MIT\n', False),
        ('pager/page.cpp', '// SPDX-License-Identifier: MIT OR Apache-2.0\n', False),
        ('pager/page.cpp', '// SPDX-License-Identifier: GPL-2.0-only\n', False),
        ('pager/page.cpp', '// SPDX-License-Identifier: MIT\n// SPDX-License-Identifier: GPL-2.0-only\n', False),
        # Data carries no line.
        ('samples/welcome.txt', 'Welcome\r\n', True),
        ('fuzz/corpus/pager/empty-file', '', True),
        ('tests/dos/fixtures/LINES.TXT', 'x\r\n', True),
        ('CMakePresets.json', '{}\n', True),
        ('docs/install.md', '# Installing\n', True),
    ]

    def test_cases(self):
        for path, text, accepted in self.CASES:
            with self.subTest(path=path, text=text), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), 'w') as f:
                    f.write(text)
                self.assertEqual(missing(root) == [], accepted)

    def test_files_git_does_not_track_are_left_out(self):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(['git', 'init', '-q', root], check=True)
            for name in ('tracked.cpp', 'untracked.cpp'):
                with open(os.path.join(root, name), 'w') as f:
                    f.write('int x;\n')
            subprocess.run(['git', '-C', root, 'add', 'tracked.cpp'], check=True)
            self.assertEqual(missing(root), ['tracked.cpp'])


def main():
    if sys.argv[1:] == ['--self-test']:
        unittest.main(argv=[sys.argv[0], '-v'])
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    lacking = missing(sys.argv[1])
    for path in lacking:
        print(f'{path}: no "SPDX-License-Identifier: MIT" in its first {TOP_LINES} lines')
    if lacking:
        print(f'{len(lacking)} source file(s) without the licence line', file=sys.stderr)
        sys.exit(1)
    print('every source file carries the licence line')


if __name__ == '__main__':
    main()
