#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Randomised differential test of tune-trace against tune_model.

Every case is a list of music strings, played in order with one play state.
tune-trace prints the platform operations; tune_model lists the same
operations from the notation's rules.  The lines and the exit code must be
equal.  On a mismatch the case is shrunk (strings, then their commands, then
their bytes) and printed as a command line that reproduces it.

    tune_diff.py --tool PATH [--cases N] [--seed S] [--only I]

MODEL_CASES, MODEL_SEED and MODEL_LONG (ten times the cases) work as for the
pager's differential test.
"""

import os
import random
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tune_model  # noqa: E402
from shrink import Budget, ddmin, diff_arguments, shell_quote  # noqa: E402

DEFAULT_CASES = 3000
DEFAULT_SEED = 20240612
SHRINK_RUNS = 800
SHRUNK_REPORTS = 4

SEPARATORS = b"!\"#$%&'()*+,-./"
BLANKS = b" \t\x01\x0a\x0d\x1f"
# Bytes that are neither blanks, digits, separators nor commands.
ODD_BYTES = b"\x7f\x80\x9f\xa0\xc1\xe3\xff:;=?@[\\]^_`{|}~XHxh"
JUNK = b"XHIJKQRSUVWYZxhz:;=?@[\\]^_`{|}~\x7f\x80\xb0\xe1\xff0123456789+-#"


def flip_case(rng, b):
    return bytes(c ^ 0x20 if 0x41 <= (c & 0xDF) <= 0x5A and rng.random() < 0.4
                 else c for c in b)


def gen_value(rng, kind):
    """A value with weight on the edges of the command that reads it."""
    edges = {
        "T": [0, 1, 31, 32, 33, 120, 170, 255, 256, 300, 999, 1200],
        "O": [0, 1, 3, 4, 6, 7, 8, 9, 10, 66],
        "L": [0, 1, 2, 4, 8, 16, 32, 63, 64, 65, 123, 1234],
        "N": [0, 1, 11, 12, 13, 83, 84, 85, 90, 96, 97, 260, 300],
        "P": [0, 1, 2, 3, 4, 7, 64, 100, 999],
        "note": [0, 1, 2, 3, 4, 8, 16, 64, 65, 99, 123],
    }[kind]
    r = rng.random()
    if r < 0.5:
        return rng.choice(edges)
    if kind == "N":
        return rng.randint(0, 300)
    if kind == "T":
        return rng.choice([rng.randint(0, 60), rng.randint(60, 999)])
    return rng.randint(0, 1500 if r > 0.95 else 99)


def gen_number(rng, kind):
    """Digits of a number (1 to 4 of them), with blanks and a separator."""
    r = rng.random()
    if r < 0.12:
        return b""                                  # no number at all
    if r < 0.17:
        return bytes([rng.choice(SEPARATORS)])      # a separator in its place
    digits = str(gen_value(rng, kind)).encode()
    if rng.random() < 0.1:
        digits = b"0" * rng.randint(1, 2) + digits  # leading zeros
    digits = digits[:4] if rng.random() < 0.9 else digits
    out = bytearray()
    for i, d in enumerate(digits):
        if i and rng.random() < 0.08:
            out += bytes([rng.choice(BLANKS)])       # blanks between digits
        if rng.random() < 0.03:
            out.append(rng.choice(ODD_BYTES))        # ends the number early
        out.append(d)
    if rng.random() < 0.2:
        out.append(rng.choice(SEPARATORS))
    if rng.random() < 0.1:
        out = bytes([rng.choice(BLANKS)]) + out      # blanks before digits
    return bytes(out)


def gen_token(rng):
    r = rng.random()
    if r < 0.42:
        letter = bytes([rng.choice(b"ABCDEFG")])
        s = rng.random()
        sign = (b"#" if s < 0.12 else b"+" if s < 0.22 else b"-" if s < 0.34
                else b" #" if s < 0.37 else b"--" if s < 0.40 else
                b"+-" if s < 0.42 else b"")
        length = gen_number(rng, "note") if rng.random() < 0.5 else b""
        tok = letter + sign + length
    elif r < 0.5:
        tok = b"N" + gen_number(rng, "N")
    elif r < 0.57:
        tok = b"P" + gen_number(rng, "P")
    elif r < 0.64:
        tok = b"T" + gen_number(rng, "T")
    elif r < 0.71:
        tok = b"O" + gen_number(rng, "O")
    elif r < 0.77:
        tok = b"L" + gen_number(rng, "L")
    elif r < 0.84:
        m = rng.choice([b"L", b"N", b"S", b"L", b"N", b"S", b" L", b"\tS",
                        b"B", b"C", b"1", b"", b"M"])
        tok = b"M" + m
    elif r < 0.9:
        tok = rng.choice([b"<", b">", b">>", b"<<"])
    elif r < 0.95:
        tok = bytes([rng.choice(BLANKS)]) * rng.randint(1, 3)
    else:
        tok = bytes([rng.choice(JUNK)])
    return flip_case(rng, tok)


def gen_string(rng):
    r = rng.random()
    if r < 0.06:
        return [b""]
    n = rng.choice([rng.randint(1, 4), rng.randint(3, 15), rng.randint(10, 40)])
    tokens = []
    for _ in range(n):
        tokens.append(gen_token(rng))
        if rng.random() < 0.3:
            tokens.append(b" ")
    return tokens


def gen_case(rng):
    """A list of strings, each a list of tokens (bytes, never holding 00h)."""
    strings = [gen_string(rng) for _ in range(rng.choice([1, 1, 2, 3, 5]))]
    if rng.random() < 0.03:
        # A string that begins like an option is still a music string.
        strings[0] = [rng.choice([b"-", b"--", b"-C", b"--help", b"-h"])] + \
            strings[0]
    return strings


def flatten(case):
    return [b"".join(tokens) for tokens in case]


class MusicDiff:
    """A program that takes music strings, run after `options`, against a model
    that gives the lines it must print for them (None: the built-in tune)."""

    def __init__(self, tool, options, model, lines_are, generate=None):
        self.tool = os.path.abspath(tool)
        self.options = options
        self.model = model
        self.lines_are = lines_are  # what a line of the output is, for the report
        self.generate = generate or gen_case  # rng -> a case

    def run_tool(self, strings):
        p = subprocess.run([os.fsencode(self.tool)] + self.options + strings, capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=60)
        return p.stdout.decode("latin-1").splitlines(), p.returncode, p.stderr

    def run_model(self, strings):
        return self.model(strings or None), 0  # no strings: the built-in tune

    def mismatch(self, strings):
        lines, code, _ = self.run_tool(strings)
        return (lines, code) != self.run_model(strings)

    def shrink(self, case):
        """The case made smaller: its strings, then their tokens, then their bytes."""
        budget = Budget(SHRINK_RUNS)

        def fails(c):
            # No strings at all would mean the built-in tune: never shrink to it.
            return bool(c) and self.mismatch(flatten(c))

        case = ddmin(case, fails, budget)
        for i in range(len(case)):
            case[i] = ddmin(case[i], lambda t: fails(case[:i] + [t] + case[i + 1:]), budget)
        for i in range(len(case)):
            s = list(b"".join(case[i]))
            s = ddmin(s, lambda b: fails(case[:i] + [[bytes(b)]] + case[i + 1:]), budget)
            case[i] = [bytes(s)]
        return case

    def report(self, case, index, seed):
        print("MISMATCH in case %d (seed %d; rerun with --only %d)" % (index, seed, index))
        strings = flatten(self.shrink(case))
        lines, code, err = self.run_tool(strings)
        model_lines, model_code = self.run_model(strings)
        print("  strings: %r" % strings)
        words = [os.fsencode(self.tool)] + self.options + strings
        print("  reproduce: %s" % " ".join(shell_quote(w) for w in words))
        if code != model_code:
            print("  exit code: tool %d, model %d; stderr %r" % (code, model_code, err[:200]))
        first = next((i for i in range(max(len(lines), len(model_lines)))
                      if lines[i:i + 1] != model_lines[i:i + 1]), None)
        if first is not None:
            lo = max(0, first - 3)
            print("  first difference at %s %d:" % (self.lines_are, first + 1))
            print("    tool : %s" % " | ".join(lines[lo:first + 4]))
            print("    model: %s" % " | ".join(model_lines[lo:first + 4]))
        sys.stdout.flush()

    def run(self, a, name):
        """The built-in tune and the generated cases; the exit code of the test."""
        failures = []
        if self.mismatch([]):
            failures.append("built-in tune")
            print("MISMATCH on the built-in tune (no strings)")
        lines = 0
        indices = [a.only] if a.only is not None else range(a.cases)
        for i in indices:
            case = self.generate(random.Random("%d/%d" % (a.seed, i)))
            strings = flatten(case)
            lines += len(self.run_model(strings)[0])
            if self.mismatch(strings):
                failures.append(i)
                if len(failures) <= SHRUNK_REPORTS:
                    self.report(case, i, a.seed)
        print("%s vs model: %d generated cases (%d lines) and the built-in tune, seed %d, %d mismatching"
              % (name, len(indices), lines, a.seed, len(failures)))
        if failures:
            print("mismatching cases: %s" % failures)
        return 1 if failures else 0


def main():
    a = diff_arguments(DEFAULT_CASES, DEFAULT_SEED)
    # No "--": strings that begin like an option are music strings to tune-trace too.
    return MusicDiff(a.tool, [], tune_model.trace, "trace line").run(a, "tune-trace")


if __name__ == "__main__":
    sys.exit(main())
