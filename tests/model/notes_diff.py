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
import random
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import notes_model  # noqa: E402
from shrink import Budget, ddmin, diff_arguments, shell_quote  # noqa: E402
from tune_diff import flatten, gen_case  # noqa: E402

DEFAULT_CASES = 2000
DEFAULT_SEED = 20261223
SHRINK_RUNS = 800
SHRUNK_REPORTS = 4


def run_tool(tool, strings):
    """bravolt --notes with the strings behind "--" (a string of "-" reads the
    empty standard input: no string, and so no line, as the model's "-")."""
    p = subprocess.run([os.fsencode(tool), b"--notes", b"--"] + strings, capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=60)
    return p.stdout.decode("latin-1").splitlines(), p.returncode, p.stderr


def run_model(strings):
    return notes_model.listing(strings), 0


def mismatch(tool, strings):
    lines, code, _ = run_tool(tool, strings)
    return (lines, code) != run_model(strings)


def shrink(tool, case):
    budget = Budget(SHRINK_RUNS)

    def fails(c):
        # No strings at all would mean the built-in tune: never shrink to it.
        return bool(c) and mismatch(tool, flatten(c))

    case = ddmin(case, fails, budget)
    for i in range(len(case)):
        case[i] = ddmin(case[i], lambda t: fails(case[:i] + [t] + case[i + 1:]), budget)
    return case


def report(tool, case, index, seed):
    print("MISMATCH in case %d (seed %d; rerun with --only %d)" % (index, seed, index))
    strings = flatten(shrink(tool, case))
    lines, code, err = run_tool(tool, strings)
    model_lines, model_code = run_model(strings)
    print("  strings: %r" % strings)
    print("  reproduce: %s --notes -- %s" % (tool, " ".join(shell_quote(s) for s in strings)))
    if code != model_code:
        print("  exit code: tool %d, model %d; stderr %r" % (code, model_code, err[:200]))
    first = next((i for i in range(max(len(lines), len(model_lines)))
                  if lines[i:i + 1] != model_lines[i:i + 1]), None)
    if first is not None:
        print("  first difference at listing line %d:" % (first + 1))
        print("    tool : %r" % lines[first:first + 1])
        print("    model: %r" % model_lines[first:first + 1])
    sys.stdout.flush()


def main():
    a = diff_arguments(DEFAULT_CASES, DEFAULT_SEED)
    tool = os.path.abspath(a.tool)
    failures = []
    lines, code, _ = run_tool(tool, [])
    if (lines, code) != run_model(None):
        failures.append("built-in tune")
        print("MISMATCH on the built-in tune (no strings)")
    notes = 0
    indices = [a.only] if a.only is not None else range(a.cases)
    for i in indices:
        case = gen_case(random.Random("%d/%d" % (a.seed, i)))
        strings = flatten(case)
        notes += len(run_model(strings)[0]) - 1
        if mismatch(tool, strings):
            failures.append(i)
            if len(failures) <= SHRUNK_REPORTS:
                report(tool, case, i, a.seed)
    print("bravolt --notes vs model: %d generated cases (%d lines) and the built-in tune, "
          "seed %d, %d mismatching" % (len(indices), notes, a.seed, len(failures)))
    if failures:
        print("mismatching cases: %s" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
