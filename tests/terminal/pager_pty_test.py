# SPDX-License-Identifier: MIT
"""The Linux pager on a pseudo-terminal that answers as a terminal would
(pbtest.pseudo_terminal): what it asks with its first page and how it leaves the
terminal's modes (DECRQM), the progressive keyboard protocol (its flag pushed and
popped, the keys it sends), and the wait after a lone Esc (ESCDELAY).

Usage: pager_pty_test.py PAGER [unittest arguments, e.g. a test class]
"""

import os
import signal
import sys
import tempfile
import time
import unittest

from pbtest.pseudo_terminal import AnsweringTerminal

PAGER = None

LINES = [b"Line %02d of the numbered text" % n for n in range(1, 61)]
TEXT = b"".join(line + b"\r\n" for line in LINES)

# The private modes xterm-256color's strings change (alternate screen, cursor keys,
# cursor shown and blinking) and the pager's alternate scroll.
MODES = (1049, 1, 25, 12, 1007)


class PtyCase(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.path = os.path.join(folder.name, "text.txt")
        with open(self.path, "wb") as f:
            f.write(TEXT)

    def start(self, env=None, **answers):
        environment = {k: v for k, v in os.environ.items() if k not in ("ESCDELAY", "NO_COLOR", "DOSPAGER")}
        environment.update(TERM="xterm-256color", LANG="C.UTF-8")
        environment.update(env or {})
        t = AnsweringTerminal([PAGER, self.path], environment, **answers)
        self.addCleanup(t.close)
        t.first_page_at = t.wait_for(b"Line 22")
        return t

    def quit(self, t, key=b"\x1b", status=0):
        at = t.send(key)
        code, ended = t.wait_exit()
        self.assertEqual(code, status)
        return ended - at


class ModesAsFound(PtyCase):
    def test_each_mode_as_it_was_found(self):
        # The terminal tells each mode's state: every one is as it was at the end,
        # those the description's strings leave otherwise too (alternate scroll,
        # cursor keys and blinking that were on).
        for name, found in [
            ("modes on", {1049: 2, 1: 1, 25: 1, 12: 1, 1007: 1}),
            ("modes off", {1049: 2, 1: 2, 25: 1, 12: 2, 1007: 2}),
            ("alternate scroll on", {1049: 2, 1: 2, 25: 1, 12: 2, 1007: 1}),
            ("cursor hidden", {1049: 2, 1: 2, 25: 2, 12: 2, 1007: 2}),
        ]:
            with self.subTest(name):
                t = self.start(modes=found)
                asked = [number for kind, number in t.questions if kind == "mode"]
                self.assertEqual(sorted(asked), sorted(MODES))
                # The questions come first, before anything changes a mode.
                first_change = min(t.output.find(b"\x1b[?1049h"), t.output.find(b"\x1b[?1h"))
                for mode in MODES:
                    self.assertLess(t.output.find(b"\x1b[?%d$p" % mode), first_change)
                self.assertLess(t.output.find(b"\x1b[c"), first_change)
                t.pump(0.1)
                self.quit(t)
                self.assertEqual({m: t.modes[m] for m in MODES}, found)

    def test_terminal_that_does_not_tell(self):
        # No answer to DECRQM (tmux's way), or no answer at all: the modes are left as
        # the description's strings leave them, alternate scroll off, as ever.
        description = {1049: 2, 1: 2, 25: 1, 12: 2, 1007: 2}
        for name, answers in [("device attributes only", {}), ("no answers at all", {"attributes": None})]:
            with self.subTest(name):
                t = self.start(**answers)
                t.modes.update({1007: 1, 1: 1, 12: 1})  # as the terminal had them, unasked
                t.pump(0.15)
                took = self.quit(t)
                self.assertEqual({m: t.modes[m] for m in MODES}, description)
                self.assertLess(took, 0.5)
                tail = bytes(t.output[t.output.rfind(b"\x1b[?1007l"):])
                self.assertTrue(tail.endswith(b"\x1b[?1049l\x1b[23;0;0t"), tail)

    def test_quit_before_the_answers(self):
        # Esc at once after the first page, before the answers came: the end waits for
        # them a moment, takes them, and still leaves each mode as it was found.
        found = {1049: 2, 1: 1, 25: 1, 12: 1, 1007: 1}
        t = self.start(modes=found, delay=0.04)
        took = self.quit(t)
        self.assertLess(took, 0.5)
        self.assertEqual({m: t.modes[m] for m in MODES}, found)

    def test_esc_just_before_the_answers(self):
        # Esc pressed just as the answers come, in the same read: the Esc still quits,
        # and the answers behind it still count.
        found = {1049: 2, 1: 1, 25: 1, 12: 1, 1007: 1}
        t = self.start(modes=found, delay=60)  # the terminal's own answers never come
        answers = b"".join(b"\x1b[?%d;%d$y" % (number, found[number]) for kind, number in t.questions if kind == "mode")
        took = self.quit(t, b"\x1b" + answers + b"\x1b[?62;c")
        self.assertLess(took, 0.5)
        self.assertEqual({m: t.modes[m] for m in MODES}, found)

    def test_first_page_comes_before_the_answers(self):
        t = self.start(modes={1049: 2, 1: 2, 25: 1, 12: 2, 1007: 1}, flags=0, delay=0.3)
        asked_at = t.arrivals[0][0]
        self.assertLess(t.first_page_at - asked_at, 0.25, "the first page waited for the answers")
        self.assertFalse(t.stack, "the protocol's flag was pushed before the terminal answered")
        t.wait_for(b"\x1b[>1u")
        self.quit(t, b"\x1b[27u")
        self.assertEqual(t.modes[1007], 1)


class KeyboardProtocol(PtyCase):
    """A terminal with the progressive keyboard protocol (kitty's answers: flags 0,
    then the device attributes): the "disambiguate" flag is pushed once it answered
    and popped before the alternate screen is left; the keys come in its forms."""

    def start_with_protocol(self, **kw):
        t = self.start(flags=0, **kw)
        t.wait_for(b"\x1b[>1u")
        self.assertEqual(t.stack, [1])
        return t

    def moved(self, t, key, text):
        since = len(t.output)
        t.send(key)
        t.wait_for(text, since)

    def test_keys_and_esc(self):
        # The keys in the protocol's forms move the page (each text waited for is new
        # on its row, so that the screen writer sends it whole); Esc as ESC [ 27 u
        # quits at once.
        t = self.start_with_protocol()
        self.moved(t, b"\x1b[6~", b"Line 23")              # PgDn
        self.moved(t, b"\x1b[57423u", b"Top of File")      # the keypad's Home
        self.moved(t, b"\x1b[F", b"End of File")           # End
        self.moved(t, b"\x1b[1;5H\x1b[H", b"Top of File")  # Ctrl-Home, no key of the pager's, then Home
        self.moved(t, b"\x1b[57410u", b"Search:")          # the keypad's /
        t.send(b"Line 3")
        self.moved(t, b"\r", b"Line 30")                   # Enter, legacy in the protocol too
        took = self.quit(t, b"\x1b[27u")
        self.assertLess(took, 0.2)
        self.assertEqual(t.stack, [])
        self.assertLess(t.output.rfind(b"\x1b[<u"), t.output.rfind(b"\x1b[?1049l"), "popped after the screen was left")

    def test_ctrl_c_of_the_protocol_interrupts(self):
        # Ctrl-C arrives as ESC [ 99 ; 5 u, no signal from the line discipline: the
        # pager sends SIGINT itself and dies of it, the flag popped.
        t = self.start_with_protocol()
        self.quit(t, b"\x1b[99;5u", status=-signal.SIGINT)
        self.assertEqual(t.stack, [])
        self.assertEqual(t.modes.get(1049), 2)

    def test_lone_esc_waits_the_long_delay(self):
        # With the protocol the Esc key is ESC [ 27 u: a lone Esc begins a sequence,
        # and quits only once the long wait has passed.
        t = self.start_with_protocol()
        t.pump(0.1)
        took = self.quit(t)
        self.assertGreaterEqual(took, 0.3)
        self.assertLess(took, 2.0)

    def test_no_protocol_without_its_answer(self):
        t = self.start(flags=None)
        t.pump(0.1)
        self.assertNotIn(b"\x1b[>1u", t.output)
        self.assertLess(self.quit(t), 0.2)
        self.assertNotIn(b"\x1b[<u", t.output)


class EscapeDelay(PtyCase):
    def test_lone_esc_after_a_pause(self):
        # A lone Esc after a pause waits the short delay, ESCDELAY's when it is set.
        for escdelay, least, most in [(None, 0.015, 0.2), ("400", 0.4, 1.5), ("0", 0.0, 0.1), ("junk", 0.015, 0.2)]:
            with self.subTest(escdelay=escdelay):
                t = self.start(env={"ESCDELAY": escdelay} if escdelay else None)
                t.pump(0.2)
                took = self.quit(t)
                self.assertGreaterEqual(took, least)
                self.assertLess(took, most)


if __name__ == "__main__":
    PAGER = sys.argv.pop(1)
    unittest.main()
