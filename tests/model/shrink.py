# SPDX-License-Identifier: MIT
"""Shrinking and printing of failing cases for the differential tests, and their
common command line.

ddmin() is the classic delta-debugging reduction: it removes ever smaller
chunks of a list for as long as the case still fails, so that a mismatch found
on a random 40-key script over a 300-line file comes back as a handful of keys
over a few lines.  The caller's predicate runs both the tool and the model; a
budget keeps a shrink from running for minutes when each run is slow.
"""

import argparse
import os


def diff_arguments(default_cases, default_seed):
    """The command line of a differential test: --tool (required), --cases and --seed
    (MODEL_CASES and MODEL_SEED give other defaults, MODEL_LONG ten times the cases),
    --only one case by its index."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    cases = default_cases * (10 if os.environ.get("MODEL_LONG") else 1)
    ap.add_argument("--cases", type=int, default=int(os.environ.get("MODEL_CASES", cases)))
    ap.add_argument("--seed", type=int, default=int(os.environ.get("MODEL_SEED", default_seed)))
    ap.add_argument("--only", type=int, default=None)
    return ap.parse_args()


class Budget:
    """Counts predicate runs; once spent, every further test reports False."""

    def __init__(self, runs):
        self.left = runs

    def spend(self):
        if self.left <= 0:
            return False
        self.left -= 1
        return True


def ddmin(items, fails, budget):
    """A smaller list for which fails(list) still holds (items must fail)."""
    items = list(items)
    n = 2
    while len(items) >= 2:
        chunk = max(1, len(items) // n)
        reduced = False
        for start in range(0, len(items), chunk):
            trial = items[:start] + items[start + chunk:]
            if not budget.spend():
                return items
            if fails(trial):
                items = trial
                n = max(n - 1, 2)
                reduced = True
                break
        if not reduced:
            if chunk == 1:
                break
            n = min(len(items), n * 2)
    if len(items) == 1 and budget.spend() and fails([]):
        items = []
    return items


def shell_quote(b):
    """A bash word for the bytes b: plain quotes, or $'...' with \\xHH escapes."""
    if b and all(0x21 <= c <= 0x7E and c not in b"'\\" for c in b):
        return "'" + b.decode("ascii") + "'"
    return "$'" + "".join(chr(c) if 0x20 <= c <= 0x7E and c not in b"'\\"
                          else "\\x%02x" % c for c in b) + "'"
