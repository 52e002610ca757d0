#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Randomised differential test of bravolt --check against check_model.

The cases are tune_diff's lists of music strings, with weight on the edges of
every command, and a share of strings of bytes at random; bravolt --check prints
what its interpreter skipped and ignored in them, check_model the same from the
notation's rules.  The lines (string, column and message) and the exit code (0
for none, 1 for any) must be equal.  A mismatch is shrunk as in tune_diff and
printed as a command line that reproduces it.

    check_diff.py --tool PATH-OF-BRAVOLT [--cases N] [--seed S] [--only I]

MODEL_CASES, MODEL_SEED and MODEL_LONG work as for the other differential tests.
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_model  # noqa: E402
import tune_diff  # noqa: E402
from shrink import diff_arguments  # noqa: E402
from tune_diff import MusicDiff  # noqa: E402

DEFAULT_CASES = 3000
DEFAULT_SEED = 20270103


def gen_case(rng):
    """tune_diff's case, or now and then strings of bytes at random (no 00h, which
    no argument holds), which are mostly findings."""
    if rng.random() < 0.15:
        return [[bytes(rng.randrange(1, 256) for _ in range(rng.randint(1, 30)))]
                for _ in range(rng.choice([1, 1, 2]))]
    return tune_diff.gen_case(rng)


class CheckDiff(MusicDiff):
    def run_model(self, strings):
        # The strings go behind "--"; a string of "-" alone reads the empty standard
        # input: no string at all, and the strings behind it move up in the count.
        kept = [s for s in strings if s != b"-"]
        found = check_model.lines(kept if strings else None)
        return found, 1 if found else 0


def main():
    a = diff_arguments(DEFAULT_CASES, DEFAULT_SEED)
    return CheckDiff(a.tool, [b"--check", b"--"], None, "check line", gen_case).run(a, "bravolt --check")


if __name__ == "__main__":
    sys.exit(main())
