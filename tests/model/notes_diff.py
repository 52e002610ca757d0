#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Randomised differential test of bravolt --notes against notes_model.

The cases are tune_diff's: lists of music strings with weight on the edges of
every command, played in order with one play state.  bravolt --notes lists
their notes, rests and pauses; notes_model lists them from the notation's
rules.  The listings (header, every column, the spacing) and the exit code
must be equal.  A mismatch is shrunk as in tune_diff and printed as a command
line that reproduces it.

    notes_diff.py --tool PATH-OF-BRAVOLT [--cases N] [--seed S] [--only I]

MODEL_CASES, MODEL_SEED and MODEL_LONG work as for the other differential tests.
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import notes_model  # noqa: E402
from shrink import diff_arguments  # noqa: E402
from tune_diff import MusicDiff  # noqa: E402

DEFAULT_CASES = 2000
DEFAULT_SEED = 20261223


def main():
    a = diff_arguments(DEFAULT_CASES, DEFAULT_SEED)
    # The strings go behind "--"; a string of "-" reads the empty standard input: no
    # string, and so no line, as the model's "-".
    return MusicDiff(a.tool, [b"--notes", b"--"], notes_model.listing, "listing line").run(a, "bravolt --notes")


if __name__ == "__main__":
    sys.exit(main())
