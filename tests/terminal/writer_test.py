# SPDX-License-Identifier: MIT
"""The Linux pager's screen writer in a real terminal (tmux): after random sequences
of keys, the screen that tmux holds equals, cell for cell with glyphs and colours,
the video memory that the simulated PC (pager-sim) shows for the same keys; and the
bytes of a one-line move are what a scroll needs.

The writer sends only what changed, by cursor motions, deleted and inserted lines,
repeats and erasures, so a wrong guess about the terminal's state would show as a
cell that differs from video memory at some later key. The cases run on terminals
that take different ways through it: wider than the grid (lines inserted in the
terminal's own colours, repeats), exactly as wide without background colour erase,
the 40-column grid, and monochrome.

Usage: writer_test.py PAGER PAGER_SIM [unittest arguments]
"""

import os
import random
import subprocess
import sys
import tempfile
import time
import unittest

from pbtest import pc
from pbtest.pc import glyph
from pbtest.screen import pc_look, row_text
from pbtest.tmux import ProgramPane

PAGER = None
PAGER_SIM = None
ROWS = 25

# The keys of the key loop: tmux's name, the capability and the bytes tmux sends for it
# (the cursor keys in the application mode that the pager sets; the pager knows both
# forms of those), and the bytes pager-sim takes (00h and the PC scan code).
SENT = {
    "PageDown": ("knp", "\\E[6~"), "PageUp": ("kpp", "\\E[5~"), "Home": ("khome", "\\E[1~"),
    "End": ("kend", "\\E[4~"), "Down": None, "Up": None, "Right": None, "Left": None,
}
PC_NAME = {"PageDown": "PgDn", "PageUp": "PgUp"}
KEYS = {name: pc.extended(PC_NAME.get(name, name))
        for name in ["PageDown", "PageUp", "Down", "Up", "Home", "End", "Right", "Left"]}
# Moves by a line come more often, since they are the ones that move rows.
KEY_WEIGHTS = {"PageDown": 3, "PageUp": 2, "Down": 6, "Up": 5, "Home": 1, "End": 1, "Right": 2, "Left": 2}


def fixture(seed):
    """A text of 140 lines of 0 to 130 characters: words, some code page 437 bytes
    above 7Fh, runs of one character (for repeats), a few equal lines (rows that
    look alike in other places) and blank lines. CR LF line ends."""
    rng = random.Random(seed)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"\x82t\x82", b"\xcd\xcd\xcd", b"caf\x82", b"--------",
             b"        ", b"x" * 12, b"\xb0\xb1\xb2\xdb"]
    lines = []
    for n in range(140):
        if n % 17 == 5:
            lines.append(b"")
        elif n % 23 == 7:
            lines.append(b"the same line again")
        else:
            text = b"%03d" % n
            while len(text) < rng.randint(0, 130):
                text += b" " + rng.choice(words)
            lines.append(text)
    return b"".join(line + b"\r\n" for line in lines)


def expected_screen(display, path, keys, columns):
    """Video memory as pager-sim leaves it after `keys`: rows of (byte, attribute)."""
    with tempfile.TemporaryDirectory() as d:
        dump = os.path.join(d, "dump")
        subprocess.run([PAGER_SIM, "--display=" + display, "--dump=" + dump, path],
                       input=b"".join(KEYS[k] for k in keys), stdout=subprocess.DEVNULL, check=True, timeout=10)
        with open(dump, "rb") as f:
            data = f.read()
    cells = [(data[i], data[i + 1]) for i in range(0, len(data), 2)]
    return [cells[r * columns:(r + 1) * columns] for r in range(ROWS)]


def described_keys(term, terminfo):
    """The keys that the pager takes from the bytes tmux sends for them: those the
    terminal's description gives the key, and those whose bytes it gives no key at
    all, which the pager knows as the common forms (its cursor keys are always
    known). vt220's description gives tmux's Home and End to Find and Select."""
    env = dict(os.environ, TERMINFO=terminfo) if terminfo else None
    source = subprocess.run(["infocmp", "-1", "-x", term], stdout=subprocess.PIPE, check=True, env=env).stdout.decode()
    capabilities = dict(line.strip().rstrip(",").split("=", 1) for line in source.splitlines()
                        if line.startswith("\t") and "=" in line)
    keys = {value for name, value in capabilities.items() if name.startswith("k")}
    return [key for key, sent in SENT.items()
            if sent is None or capabilities.get(sent[0]) == sent[1] or sent[1] not in keys]


def shows_blank(byte, attribute, colours):
    """Whether the cell shows no character: a blank byte, or monochrome black on black."""
    return glyph(byte) == " " or (colours == 0 and attribute & 0x77 == 0)


class WriterCase(unittest.TestCase):
    # name, terminal width and height, TERM, pager-sim display, grid columns,
    # colours as pc_look counts them
    TERMINALS = [
        ("wider than the grid", 100, 30, "xterm-256color", "cga", 80, 16),
        ("as wide as the grid, no background colour erase", 80, 25, "pager-test-nobce", "cga", 80, 16),
        ("the 40-column grid", 60, 26, "tmux-256color", "cga40", 40, 16),
        ("monochrome", 90, 25, "vt220", "mono", 80, 0),
    ]

    def open(self, width, height, term):
        t = ProgramPane(PAGER, width, height)
        self.addCleanup(t.close)
        env = {"TERM": term}
        if term == "pager-test-nobce":
            env["TERMINFO"] = self.no_bce_description(t)
        return t, env

    def no_bce_description(self, t):
        """xterm-256color without bce, compiled into the test's directory."""
        described = t.path("terminfo")
        source = subprocess.run(["infocmp", "-1", "-x", "xterm-256color"], stdout=subprocess.PIPE, check=True).stdout
        source = source.replace(b"xterm-256color|", b"pager-test-nobce|", 1)
        source = b"".join(line for line in source.splitlines(True) if line.strip() != b"bce,")
        t.write("nobce.src", source)
        subprocess.run(["tic", "-x", "-o", described, t.path("nobce.src")], check=True)
        return described

    def mismatches(self, screen, expected, colours):
        """Cells that do not look as video memory says. A blank shows no foreground,
        bold or blink, so for blanks only the background, reverse video and
        underlining count (an erased cell has no foreground of its own)."""
        found = []
        for r, row in enumerate(expected):
            for c, (byte, attribute) in enumerate(row):
                cell = screen[r][c]
                want = pc_look(attribute, colours)
                if shows_blank(byte, attribute, colours):
                    ok = cell.char == " " and (cell.look()[1], cell.look()[4], cell.look()[5]) == (want[1], want[4], want[5])
                else:
                    ok = cell.char == glyph(byte) and cell.look() == want
                if not ok:
                    found.append("row %d column %d: %r, expected %r in %02Xh" % (r, c, cell, glyph(byte), attribute))
        return found

    def wait_for_memory(self, t, expected, colours, what):
        try:
            t.wait_for(what, lambda s: not self.mismatches(s, expected, colours))
        except AssertionError as failure:
            problems = self.mismatches(t.screen(), expected, colours)
            raise AssertionError("%s\nfirst differences:\n%s" % (failure, "\n".join(problems[:8]))) from None


class RandomKeys(WriterCase):
    def test_screen_equals_video_memory(self):
        for name, width, height, term, display, columns, colours in self.TERMINALS:
            for seed in (1, 2):
                with self.subTest(name, seed=seed):
                    rng = random.Random(seed * 1000 + width)
                    t, env = self.open(width, height, term)
                    path = t.write("text.txt", fixture(seed))
                    t.run(path, env=env)
                    keys = []
                    self.wait_for_memory(t, expected_screen(display, path, keys, columns), colours, "the first page")
                    names = described_keys(term, env.get("TERMINFO"))
                    for step in range(10):
                        batch = rng.choices(names, weights=[KEY_WEIGHTS[k] for k in names], k=rng.randint(1, 3))
                        t.keys(*batch)
                        keys += batch
                        self.wait_for_memory(t, expected_screen(display, path, keys, columns), colours,
                                             "the screen after %s" % " ".join(keys))
                    t.keys("Escape")
                    self.assertEqual(t.exit_code(), 0)


class ScrollBytes(WriterCase):
    """On a terminal of exactly 80 x 25 that erases with the background colour (the
    benchmark's): a move by one line deletes the row that leaves and inserts the one
    that comes, which arrives blank in the text's colours, so only its characters are
    written; nothing else. tmux does not report the colour of erased cells at a
    row's end, so here the rows are read as text."""

    LINES = [b"Line %02d %s" % (n, b"of the numbered fixture" if n % 2 else b"short") for n in range(1, 61)]

    def settled_output(self, t):
        """The raw output once tmux's recording of it has caught up (it is written to
        the file a moment after the screen changes)."""
        previous = None
        for _ in range(50):
            data = t.raw()
            if data == previous:
                return data
            previous = data
            time.sleep(0.05)
        return previous

    def test_down_and_up_move_the_rows(self):
        t = ProgramPane(PAGER, 80, 25)
        self.addCleanup(t.close)
        t.run(t.write("sixty.txt", b"".join(line + b"\r\n" for line in self.LINES)), env={"TERM": "xterm-256color"})
        t.wait_for_text(22, "Line 22 ")
        steps = [
            ("Down", b"\x1b[H\x1b[M\x1b[23d\x1b[L" + self.LINES[22], 1),
            ("Down", b"\x1b[H\x1b[M\x1b[23d\x1b[L" + self.LINES[23], 2),
            ("Up", b"\r\x1b[M\x1b[H\x1b[L" + self.LINES[0], 1),
        ]
        for key, sent, top in steps:
            before = len(self.settled_output(t))
            t.keys(key)
            screen = t.wait_for("the page after %s" % key,
                                lambda s: [row_text(r).rstrip() for r in s[:23]] ==
                                [line.decode() for line in ([b""] + self.LINES)[top:top + 23]])
            self.assertEqual(self.settled_output(t)[before:], sent, "the bytes for %s" % key)
            self.assertEqual([row_text(r).strip() for r in screen[23:25]], ["", ""], "the status rows")
        t.keys("Escape")
        self.assertEqual(t.exit_code(), 0)


# ---- Bursts of keys ----------------------------------------------------------------

# The bytes tmux sends for each key while the pager has the keypad in application
# mode: Home and End in tmux's own form, which the pager knows whatever TERM says.
BURST_BYTES = {"PageDown": b"\x1b[6~", "PageUp": b"\x1b[5~", "Home": b"\x1b[1~", "End": b"\x1b[4~",
               "Down": b"\x1bOB", "Up": b"\x1bOA", "Right": b"\x1bOC", "Left": b"\x1bOD"}


def burst_keys(rng, count):
    names = list(BURST_BYTES)
    return rng.choices(names, weights=[KEY_WEIGHTS[k] for k in names], k=count)


def cut(rng, data, average):
    """`data` cut into pieces of about `average` bytes at random places, half of the
    cuts right behind an Esc (the case that once quit the pager), half anywhere,
    inside a sequence or between two."""
    count = max(2, len(data) // average)
    behind_esc = [i + 1 for i, b in enumerate(data[:-1]) if b == 0x1B]
    cuts = set(rng.sample(behind_esc, count // 2)) | {rng.randrange(1, len(data)) for _ in range(count - count // 2)}
    edges = [0] + sorted(cuts) + [len(data)]
    return [data[a:b] for a, b in zip(edges, edges[1:]) if b > a]


class KeyBursts(WriterCase):
    """Thousands of keys as a paste, a key macro or a slow link delivers them: a few
    large writes, each cut at an arbitrary byte, 20 to 60 ms apart. An Esc at the end
    of a piece is the start of a key whose rest comes with the next piece: the pager
    ends on the screen that pager-sim shows for the same keys. A real Esc in a burst,
    followed by a pause, quits there, once the long wait for the rest has passed."""

    def send(self, t, pieces, rng):
        for piece in pieces:
            t.paste(piece)
            time.sleep(rng.uniform(0.02, 0.06))

    def test_burst_ends_on_the_screen_of_pager_sim(self):
        for seed in (1, 2, 3, 4):
            with self.subTest(seed=seed):
                rng = random.Random(seed)
                t, env = self.open(80, 25, "tmux-256color")
                path = t.write("text.txt", fixture(seed))
                t.run(path, env=env)
                self.wait_for_memory(t, expected_screen("cga", path, [], 80), 16, "the first page")
                keys = burst_keys(rng, 2500)
                pieces = cut(rng, b"".join(BURST_BYTES[k] for k in keys), 400)
                self.assertTrue(any(p.endswith(b"\x1b") for p in pieces[:-1]))
                self.send(t, pieces, rng)
                self.wait_for_memory(t, expected_screen("cga", path, keys, 80), 16,
                                     "the screen after %d keys in %d pieces" % (len(keys), len(pieces)))
                self.assertTrue(t.running(), "the pager ended during the burst")
                t.keys("Escape")
                self.assertEqual(t.exit_code(), 0)

    def test_real_esc_in_a_burst_quits_there(self):
        # The Esc ends a piece behind other keys, so it waits the long delay (300 ms,
        # or four times ESCDELAY) before it quits. With ESCDELAY=250 that is a second,
        # long enough to read the screen meanwhile: the keys in front of the Esc, no
        # more.
        for name, env, long_wait, look in [("default delays", {}, 0.3, False),
                                           ("ESCDELAY=250", {"ESCDELAY": "250"}, 1.0, True)]:
            with self.subTest(name):
                rng = random.Random(name)
                t, term_env = self.open(80, 25, "tmux-256color")
                path = t.write("text.txt", fixture(5))
                t.run(path, env=dict(term_env, **env))
                self.wait_for_memory(t, expected_screen("cga", path, [], 80), 16, "the first page")
                keys = burst_keys(rng, 600)
                pieces = cut(rng, b"".join(BURST_BYTES[k] for k in keys), 400)
                pieces[-1] += b"\x1b"
                self.send(t, pieces[:-1], rng)
                sent = time.monotonic()
                t.paste(pieces[-1])
                if look:
                    self.wait_for_memory(t, expected_screen("cga", path, keys, 80), 16, "the screen at the Esc")
                self.assertEqual(t.exit_code(timeout=long_wait + 5), 0)
                waited = time.monotonic() - sent
                self.assertGreaterEqual(waited, long_wait, "the Esc quit before the long wait had passed")


if __name__ == "__main__":
    PAGER = sys.argv.pop(1)
    PAGER_SIM = sys.argv.pop(1)
    unittest.main()
