#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks of the models against worked examples of the pager and the tune.

The differential tests only show that pager-sim and tune-trace agree with the
models; these cases pin the models themselves to known results (layouts,
line steps, pages, searches, traces), so that a model and a tool cannot drift
off together unnoticed.
"""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pager_model as pm  # noqa: E402
import check_model as cm  # noqa: E402
import notes_model as nm  # noqa: E402
import tune_model as tm  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pbtest import pc  # noqa: E402  (plain data of the PC, not the code under test)

PGUP, PGDN, UP, DOWN = (pc.extended(k) for k in ("PgUp", "PgDn", "Up", "Down"))
RIGHT, LEFT, HOME, END, F10 = (b"\x00\x4d", b"\x00\x4b", b"\x00\x47",
                               b"\x00\x4f", b"\x00\x44")
END_BANNER_TEXT = b"\xcd\xcd\xcd   End of File  \xcd\xcd\xcd"
TOP_BANNER_TEXT = pm.TOP_BANNER[:40]


class PagerCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="model-selftest-")

    def tearDown(self):
        self.dir.cleanup()

    def pager(self, data, keys=b"", display="vga", paragraphs=4096):
        with open(os.path.join(self.dir.name, "f"), "wb") as f:
            f.write(data)
        p = pm.Pager(display, 5, paragraphs, b"f", keys, cwd=self.dir.name)
        self.result = p.run()
        return p

    def row(self, r, cols=80):
        dump = self.result[0]
        return dump[2 * r * cols:2 * (r + 1) * cols:2]

    def attrs(self, r, cols=80):
        dump = self.result[0]
        return dump[2 * r * cols + 1:2 * (r + 1) * cols:2]


class TextBuffer(PagerCase):
    def test_two_line_layout(self):
        p = self.pager(b"ab\r\ncd\r\n")
        self.assertEqual(p.buf[41:48], b"ab\r\ncd\r")
        self.assertEqual(p.buf[48:70], END_BANNER_TEXT)
        self.assertEqual(p.buf[70:73], b"\r\x1a\x1a")
        self.assertEqual(p.end_marker_offset, 72)
        self.assertEqual(p.buf[:41], pm.TOP_BANNER)

    def test_end_of_file_table(self):
        # (the file ends with, what stands in front of the end banner)
        table = [(b"x\r\n", b"x\r"), (b"x\r\n\x1a", b"x\r"), (b"x\r", b"x\r"),
                 (b"x\r\x1a", b"x\r"), (b"x\n", b"x\r"), (b"x\n\x1a", b"x\r"),
                 (b"x", b"x\r"), (b"x\x1a", b"x\r"),
                 (b"x\r\n\x1a\x1a", b"x\r\n\x1a\r"), (b"x\r\r\n", b"x\r\r"),
                 (b"x\x1a\n", b"x\x1a\r"), (b"\r\n", b"\r")]
        for data, front in table:
            with self.subTest(data=data):
                p = self.pager(data)
                self.assertEqual(p.buf[41:-22 - 3], front)
                self.assertEqual(p.buf[-25:], pm.END_BANNER)

    def test_files_that_vanish_get_the_end_banner_at_41(self):
        for data in (b"", b"\n", b"\x1a", b"\n\x1a"):
            with self.subTest(data=data):
                p = self.pager(data)
                self.assertEqual(p.end_marker_offset, 65)
                self.assertEqual(p.buf[41:], pm.END_BANNER)

    def test_read_count_follows_the_capacity(self):
        p = self.pager(b"a" * 70000)
        self.assertEqual(len(p.buf), 65536)
        self.assertEqual(p.end_marker_offset, 65535)
        self.assertEqual(p.buf[41:65510], b"a" * 65469)
        p = self.pager(b"a" * 100, paragraphs=5)   # 80 bytes, 13 read
        self.assertEqual(p.buf[41:55], b"a" * 13 + b"\r")
        self.assertEqual(p.end_marker_offset, 79)

    def test_failures_and_the_version_check(self):
        for tail in (b"", b"   ", b"missing"):
            with self.subTest(tail=tail):
                dump, out, code = pm.run(tail=tail, cwd=self.dir.name)
                self.assertEqual((out, code), (b"FILE NOT FOUND!!      \r\n", 1))
                self.assertEqual(dump, b"\x20\x07" * 2000)
        dump, out, code = pm.run(dos=1, tail=b"missing", display="cga40")
        self.assertEqual((out, code, len(dump)),
                         (b"Must use DOS 2 or later release\r\n", 0, 2000))


class LineStepping(PagerCase):
    def test_sample_table(self):
        p = self.pager(b"ab\r\ncd\r\n")
        f, b = p.step_forward, p.step_back
        table = [(f(0, 1), 41), (f(0, 2), 45), (f(0, 3), 48), (f(0, 4), 71),
                 (f(0, 5), 48), (f(0, 23), 48), (f(48, 1), 71), (f(71, 1), 48),
                 (f(71, 23), 48), (b(72, 1), 48), (b(71, 1), 48),
                 (b(72, 2), 45), (b(72, 3), 41), (b(72, 4), 0), (b(72, 23), 0),
                 (b(41, 1), 0), (b(46, 0), 45), (b(45, 0), 45), (b(44, 0), 45),
                 (b(43, 0), 41), (b(0, 7), 0)]
        for i, (got, want) in enumerate(table):
            with self.subTest(row=i):
                self.assertEqual(got, want)

    def test_leading_lf_and_end_marker_in_a_line(self):
        p = self.pager(b"\nab\r\n")
        self.assertEqual((p.step_forward(0, 1), p.step_back(42, 1)), (42, 0))
        p = self.pager(b"l1\r\nl\x1a2\r\nl3\r\n")
        self.assertEqual(p.step_forward(45, 1), 41)   # moves up one line
        self.assertEqual(p.step_forward(0, 23), 41)


class PageDrawing(PagerCase):
    def test_two_lines_at_offset_0_and_5(self):
        self.pager(b"ab\r\ncd\r\n")
        self.assertEqual(self.row(0), TOP_BANNER_TEXT + b" " * 40)
        self.assertEqual(self.row(3), END_BANNER_TEXT + b" " * 58)
        self.assertEqual(self.attrs(3), b"\x71" * 80)
        self.assertEqual(self.attrs(4), b"\x07" * 80)
        self.pager(b"ab\r\ncd\r\n", RIGHT * 5)
        self.assertEqual(self.row(0), TOP_BANNER_TEXT[5:] + b" " * 45)
        self.assertEqual(self.row(1), b" " * 80)
        self.assertEqual(self.attrs(1), b"\x71" * 80)
        self.assertEqual(self.row(3), END_BANNER_TEXT[5:] + b" " * 63)

    def test_end_markers_inside_lines(self):
        self.pager(b"ab\x1acd\r\nef\r\n")
        self.assertEqual([self.row(r)[:2] for r in (1, 2, 3)],
                         [b"ab", b"cd", b"ef"])
        # An 85-character line with a 1Ah in its rest: the page ends there,
        # with end blanks below.
        self.pager(b"y" * 85 + b"\x1a\r\nz\r\n")
        self.assertEqual(self.row(1), b"y" * 80)
        self.assertEqual(self.attrs(2), b"\x07" * 80)

    def test_forty_columns_and_lf_only_files(self):
        self.pager(b"a\nb\n", display="cga40")
        self.assertEqual(self.row(0, 40), TOP_BANNER_TEXT)
        self.assertEqual(self.row(1, 40), b"a\nb" + b" " * 37)
        self.assertEqual(self.row(2, 40), END_BANNER_TEXT + b" " * 18)


class KeyLoop(PagerCase):
    THIRTY = b"".join(b"line %02d\r\n" % i for i in range(1, 31))

    def top_row(self, keys):
        p = self.pager(self.THIRTY, keys)
        return p.page_top, self.row(0)[:8], self.row(8)[:3], self.row(22)[:8]

    def test_thirty_line_sample(self):
        banner = END_BANNER_TEXT[:8]
        table = [
            (b"", b"\xcd\xcd\xcd Top ", b"lin", b"line 22 "),
            (PGDN, b"line 23 ", b"\xcd\xcd\xcd", b" " * 8),
            (PGDN * 2, banner, b"   ", b" " * 8),
            (PGDN * 3, banner, b"   ", b" " * 8),
            (PGDN * 2 + DOWN, banner, b"   ", b" " * 8),
            (PGDN * 2 + DOWN + UP + UP, b"line 30 ", b"   ", b" " * 8),
            (END, b"line 09 ", b"lin", banner),
            (END + PGDN, b"line 09 ", b"lin", banner),
            (END + PGDN + PGDN, banner, b"   ", b" " * 8),
            (END + PGUP, b"\xcd\xcd\xcd Top ", b"lin", b"line 22 "),
        ]
        for keys, row0, row8, row22 in table:
            with self.subTest(keys=keys):
                self.assertEqual(self.top_row(keys)[1:], (row0, row8, row22))

    def test_horizontal_offset(self):
        p = self.pager(self.THIRTY, RIGHT + RIGHT + LEFT)
        self.assertEqual(p.hoffset, 1)
        p = self.pager(self.THIRTY, RIGHT + HOME + LEFT)
        self.assertEqual((p.page_top, p.hoffset), (0, 0))


class Search(PagerCase):
    TEXT = (b"one\r\nTwo word\r\nthree\r\nfour WORD word\r\nfive\r\n"
            b"six Word\r\nseven\r\n")

    def test_walking_matches_with_f10(self):
        tops = []
        for keys in (b"/word\r", b"/word\r" + F10, b"/word\r" + F10 * 2,
                     b"/word\r" + F10 * 3):
            p = self.pager(self.TEXT, keys)
            tops.append((self.row(0)[:4], self.row(24)[:10]))
        self.assertEqual(tops, [(b"Two ", b" " * 10), (b"four", b" " * 10),
                                (b"six ", b" " * 10),
                                (b"six ", b"Not Found!")])
        self.assertEqual(self.attrs(24)[:10], b"\x0f" * 10)

    def test_top_line_and_folding(self):
        # From the top the first text line is searched; once it is the top
        # line, a text found only there is not found again.
        p = self.pager(b"abc\r\nx\r\n", b"/ABC\r")
        self.assertEqual((p.page_top, self.row(24)[:10]), (41, b" " * 10))
        p = self.pager(b"abc\r\nx\r\n", b"/ABC\r/abc\r")
        self.assertEqual((p.page_top, self.row(24)[:10]), (41, b"Not Found!"))
        p = self.pager(b"abc\r\nx\r\n", b"/abc\r/\r" + F10)
        self.assertEqual((p.page_top, p.search_text), (41, b""))
        p = self.pager(b"a\x82b\r\n", b"/A\x90B\r")
        self.assertEqual(self.row(24)[:10], b"Not Found!")
        p = self.pager(b"x\r\ny\r\n", b"/end OF file\r")
        self.assertEqual(self.row(0)[:8], END_BANNER_TEXT[:8])

    def test_prompt_and_echo_while_typing(self):
        self.pager(b"x\r\n", b"/ab\x08c")
        self.assertEqual(self.row(23)[:10], b"Search:ac ")
        self.assertEqual(self.attrs(23)[:9], b"\x70" * 7 + b"\x07\x07")
        self.assertEqual(self.row(24)[:29], pm.TEXT_HINT)


class Tune(unittest.TestCase):
    def sounds(self, text):
        return tm.trace([text])

    def test_worked_examples(self):
        c = ["divisor 1140", "on", "wait 448", "off", "wait 64"]
        d = ["divisor 1015", "on", "wait 448", "off", "wait 64"]
        table = [
            (b"C", c), (b"c", c), (b"C,4", c), (b"C #", c), (b"C65", c),
            (b"C 8", ["divisor 1140", "on", "wait 224", "off", "wait 32"]),
            (b"C64", ["divisor 1140", "on", "wait 28", "off", "wait 4"]),
            (b"E+", ["divisor 853", "on", "wait 448", "off", "wait 64"]),
            (b"O0C-", ["divisor 19552", "on", "wait 448", "off", "wait 64"]),
            (b"T1200C", c), (b"MC D", d), (b"MB", []), (b"L0L65L123", []),
            (b"N97N260", []), (b"P", ["off"]), (b"P0", ["off"]),
            (b"P4", ["off", "wait 512"]),
            (b"N0", ["wait 448", "off", "wait 64"]),
            (b"NC", ["wait 448", "off", "wait 64"] + c),
            (b"ML C D", ["divisor 1140", "on", "wait 512", "divisor 1015",
                         "on", "wait 512"]),
            (b"ML C P4 D", ["divisor 1140", "on", "wait 512", "off",
                            "wait 512", "divisor 1015", "on", "wait 512"]),
            (b"O C", c), (b"O,C", c), (b"O7C", c),
            (b"T31C", c), (b"T300C", ["divisor 1140", "on", "wait 178", "off",
                                      "wait 26"]),
        ]
        for text, ops in table:
            with self.subTest(text=text):
                self.assertEqual(self.sounds(text), ["setup"] + ops + ["off"])
        self.assertEqual(tm.trace([b""]), ["setup"])
        self.assertEqual(tm.trace([b"L8", b"C"])[1:3], ["off", "divisor 1140"])

    def test_the_tune(self):
        t = tm.trace()
        waits = sum(int(x.split()[1]) for x in t if x.startswith("wait"))
        divisors = [int(x.split()[1]) for x in t if x.startswith("divisor")]
        self.assertEqual((waits, len(divisors)), (34560, 152))
        self.assertEqual(divisors[:7], [2031, 1809, 1708, 1521, 1355, 1708,
                                        1355])
        before = tm.trace([tm.TUNE_SETUP, tm.PHRASE_B])
        after_b = tm.trace([tm.TUNE_SETUP, tm.PHRASE_B, tm.PHRASE_C])
        after_b_d = tm.trace([tm.TUNE_SETUP, tm.PHRASE_B, tm.PHRASE_D])
        self.assertEqual(after_b[len(before)], "divisor 1355")
        self.assertEqual(after_b[len(before) + 5:len(before) + 7],
                         ["divisor 1208", "on"])
        self.assertEqual(after_b, after_b_d)
        self.assertEqual(tm.trace([tm.TUNE_SETUP]), ["setup", "off"])


class Notes(unittest.TestCase):
    """The listing's model against notes worked out by hand: T120 has a whole note
    of 2,048 units; octave 2's A is 440 Hz, MIDI note 69; octave 4 begins with the
    C of 1,046 Hz, MIDI 84."""

    def fields(self, *strings):
        return [(ln["name"], ln["length"], ln["sound"], ln["silent"], ln["hz"], ln["midi"])
                for ln in nm.lines(list(strings))]

    def test_worked_examples(self):
        table = [
            ((b"O2 A",), [("A2", "1/4", 448, 64, 440, 69)]),
            ((b"C# D- C+ E+ F-",), [("C#4", "1/4", 448, 64, 1108, 85), ("Db4", "1/4", 448, 64, 1108, 85),
                                    ("C#4", "1/4", 448, 64, 1108, 85), ("E#4", "1/4", 448, 64, 1397, 89),
                                    ("Fb4", "1/4", 448, 64, 1318, 88)]),
            ((b"O6 B# O0 C-",), [("B#6", "1/4", 448, 64, 8372, 120), ("Cb0", "1/4", 448, 64, 61, 35)]),
            ((b"N1 N50 N84 N85 N97",), [("C0", "1/4", 448, 64, 65, 36), ("C#4", "1/4", 448, 64, 1108, 85),
                                        ("B6", "1/4", 448, 64, 7902, 119), ("rest", "1/4", 0, 512, 0, None)]),
            ((b"T32 C1 MS L8 D",), [("C4", "1/1", 6720, 960, 1046, 84), ("D4", "1/8", 720, 240, 1174, 86)]),
            # A held tone goes on through a rest: all of a legato one, the sounding
            # part of another; a pause and a string's end silence it.
            ((b"ML C N0 MN N0 N0",), [("C4", "1/4", 512, 0, 1046, 84), ("rest", "1/4", 512, 0, 0, None),
                                      ("rest", "1/4", 448, 64, 0, None), ("rest", "1/4", 0, 512, 0, None)]),
            ((b"ML C P8 N0",), [("C4", "1/4", 512, 0, 1046, 84), ("pause", "1/8", 0, 256, 0, None),
                                ("rest", "1/4", 0, 512, 0, None)]),
            ((b"MLC", b"N0"), [("C4", "1/4", 512, 0, 1046, 84), ("rest", "1/4", 0, 512, 0, None)]),
            ((b"P P0 P4",), [("pause", "0", 0, 0, 0, None), ("pause", "0", 0, 0, 0, None),
                             ("pause", "1/4", 0, 512, 0, None)]),
            # The notation has no dotted notes: a dot behind a length is a separator.
            ((b"C4. C. L8. D",), [("C4", "1/4", 448, 64, 1046, 84), ("C4", "1/4", 448, 64, 1046, 84),
                                  ("D4", "1/8", 224, 32, 1174, 86)]),
        ]
        for strings, want in table:
            with self.subTest(strings=strings):
                self.assertEqual(self.fields(*strings), want)

    def test_the_tune_and_its_clock(self):
        tune = nm.lines()
        self.assertEqual(len(tune), 152)
        end = tune[-1]["start"] + tune[-1]["sound"] + tune[-1]["silent"]
        self.assertEqual(end, 34560)
        self.assertEqual(nm.clock(end), "0:35.152")
        self.assertEqual((nm.clock(0), nm.clock(180), nm.clock(59000)), ("0:00.000", "0:00.183", "1:00.011"))
        self.assertEqual(nm.listing()[1], "0:00.000  0       D3    1/8    135   45     587   74   170   staccato")
        self.assertEqual(nm.listing([b""]), [nm.HEADER])


class Check(unittest.TestCase):
    """The findings of check_model: the places of the notation's own examples."""

    def test_worked_examples(self):
        digit = "skipped: a digit where no number is read"
        table = [
            ([b"T1200C"], ["string 1:5: '0' " + digit]),
            ([b"C,4"], ["string 1:3: '4' " + digit]),
            ([b"L1234"], ["string 1:1: L 123 is not 1 to 64: the length stays",
                          "string 1:5: '4' " + digit]),
            ([b"MCD"], ["string 1:1: M takes 'C', which is not L, N or S: the "
                        "articulation stays"]),
            ([b"O7C"], ["string 1:1: O 7 is above 6: the octave stays"]),
            ([b"O C"], ["string 1:1: O without a number: the octave stays"]),
            ([b">>>C"], ["string 1:3: > in octave 6, the highest: the octave "
                         "stays"]),
            ([b"O0<"], ["string 1:3: < in octave 0, the lowest: the octave stays"]),
            ([b"C #"], ["string 1:3: '#' skipped: a sign goes directly behind its "
                        "note letter"]),
            ([b"C--"], ["string 1:3: '-' skipped: a note takes one sign"]),
            ([b"C4."], ["string 1:3: '.' skipped: there are no dotted notes"]),
            ([b"C65"], ["string 1:1: length 65 is not 1 to 64: the note takes the "
                        "current length"]),
            ([b"T31", b"X"], ["string 1:1: T 31 is below 32: the tempo stays",
                              "string 2:1: 'X' skipped: no command"]),
            ([b"N97N85"], ["string 1:1: N 97 is above 96: no note, no rest",
                           "string 1:4: N 85 is above 84: a rest"]),
            ([b"P P0"], ["string 1:1: P without a number: no pause",
                         "string 1:3: P 0: no pause"]),
            ([b"h\x7f'\x80"], ["string 1:1: 'H' skipped: no command",
                               "string 1:2: $'\\x7F' skipped: no command",
                               "string 1:3: ''\\''' skipped: no command",
                               "string 1:4: $'\\x80' skipped: no command"]),
            ([b"CM"], ["string 1:2: M at the end of the string: the articulation "
                       "stays"]),
        ]
        for strings, found in table:
            with self.subTest(strings=strings):
                self.assertEqual(cm.lines(strings), found)

    def test_nothing_to_say(self):
        for text in (b"", b"C8 L8,C T1 2 0 O 3C ML MN MS N0 N NC P4 c#4 D-8 E+",
                     b"O6B# O0C- T32 T999 L64 L1 N84 N1", b"C,D C4,"):
            with self.subTest(text=text):
                self.assertEqual(cm.lines([text]), [])
        self.assertEqual(cm.lines(), [])   # the built-in tune


if __name__ == "__main__":
    unittest.main()
