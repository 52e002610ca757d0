"""The Linux pager in a real terminal (tmux), driven as a user drives it: what the
screen shows, cell by cell with glyphs and colours, after each key; the messages
and exit codes; and the terminal it leaves behind, at every kind of end.

Usage: pager_terminal_test.py PAGER [unittest arguments, e.g. a test name]
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from tmux_terminal import DEFAULT_LOOK, PagerTerminal, glyph, pc_look, row_text

PAGER = None

TOP_BANNER = bytes([0xCD] * 3) + b" Top of File " + bytes([0xCD] * 3) + b" [Esc=Quit PgUp/PgDn]"
END_BANNER = bytes([0xCD] * 3) + b"   End of File  " + bytes([0xCD] * 3)
GRID_ROWS = 25
TEXT_ROWS = 23


def crlf_file(lines):
    """A text file of these lines (bytes), each ended by CR LF."""
    return b"".join(line + b"\r\n" for line in lines)


def numbered_lines(count, words=None):
    """Lines "Line 01 ..." to count; `words` puts extra text on some lines."""
    words = words or {}
    return [b"Line %02d %s" % (n, words.get(n, b"of the numbered fixture")) for n in range(1, count + 1)]


def expected_page(lines, top, offset, columns):
    """The text area as the pager draws it for a file of plain lines (no end markers,
    none longer than the screen): banner, lines and end banner in 71h from row `top`
    of that list, the first `offset` characters left out; end blanks in 07h below.
    A list of rows, each a list of (byte, attribute)."""
    framed = [TOP_BANNER] + lines + [END_BANNER]
    rows = []
    for r in range(TEXT_ROWS):
        if top + r < len(framed):
            shown = framed[top + r][offset:offset + columns]
            rows.append([(b, 0x71) for b in shown] + [(0x20, 0x71)] * (columns - len(shown)))
        else:
            rows.append([(0x20, 0x07)] * columns)
    return rows


class TerminalCase(unittest.TestCase):
    """Opens a PagerTerminal per test and closes it afterwards."""

    def open(self, width=100, height=30, term="tmux-256color"):
        t = PagerTerminal(PAGER, width, height, term)
        self.addCleanup(t.close)
        return t

    def mismatches(self, screen, rows, colours=16, first_row=0):
        """Cells of `screen` that differ from the expected rows of (byte, attribute)."""
        found = []
        for r, row in enumerate(rows):
            for c, (byte, attribute) in enumerate(row):
                cell = screen[first_row + r][c]
                if cell.char != glyph(byte) or cell.look() != pc_look(attribute, colours):
                    found.append("row %d column %d: %r, expected %r in %02Xh %r" % (
                        first_row + r, c, cell, glyph(byte), attribute, pc_look(attribute, colours)))
        return found

    def wait_for_cells(self, t, what, rows, colours=16, first_row=0, timeout=5.0):
        try:
            return t.wait_for(what, lambda s: not self.mismatches(s, rows, colours, first_row), timeout)
        except AssertionError as failure:
            problems = self.mismatches(t.screen(), rows, colours, first_row)
            raise AssertionError("%s\nfirst differences:\n%s" % (failure, "\n".join(problems[:8]))) from None

    def wait_for_page(self, t, lines, top, offset=0, columns=80, colours=16, what="the page"):
        return self.wait_for_cells(t, "%s (line %d on top, offset %d)" % (what, top, offset),
                                   expected_page(lines, top, offset, columns), colours)

    def assert_terminal_given_back(self, t):
        """After the pager's end: normal screen with what it held before, cooked mode
        as before, cursor visible, keypad and alternate scroll off."""
        state = t.state()
        self.assertEqual(state["alternate_on"], "0", "still in the alternate screen")
        self.assertEqual(state["cursor_flag"], "1", "cursor left hidden")
        self.assertEqual(state["keypad_cursor_flag"], "0", "cursor keys left in application mode")
        self.assertEqual(state["keypad_flag"], "0", "keypad left in application mode")
        self.assertEqual(state["mouse_any_flag"], "0", "mouse reporting left on")
        self.assertEqual(t.output("stty.after"), t.output("stty.before"), "terminal modes changed")
        screen = t.screen()
        self.assertEqual(row_text(screen[0]).rstrip(), "before")
        self.assertEqual(row_text(screen[1]).rstrip(), "after")
        raw = t.raw_output()
        self.assertLess(raw.rfind(b"\x1b[?1007h"), raw.rfind(b"\x1b[?1007l"), "alternate scroll left on")


class FirstPage(TerminalCase):
    def test_page_text_colours_and_surroundings(self):
        # Lines shorter than the screen, a line of exactly 80 characters and a longer
        # one: each row light grey to column 79, the terminal's own colours beyond.
        lines = numbered_lines(30)
        lines[4] = b"x" * 80
        lines[5] = b"y" * 79 + b"Z" + b"cut off"
        t = self.open(width=100, height=30)
        t.start(t.write_file("page.txt", crlf_file(lines)))
        expected = expected_page(lines, 0, 0, 80)
        expected[6] = [(ord("y"), 0x71)] * 79 + [(ord("Z"), 0x71)]
        screen = self.wait_for_cells(t, "the first page", expected)
        for r in range(GRID_ROWS):
            self.assertEqual([c.look() for c in screen[r][80:]], [DEFAULT_LOOK] * 20, "right of the grid, row %d" % r)
        self.assertEqual(self.mismatches(screen, [[(0x20, 0x07)] * 80] * 2, first_row=23), [], "status rows")
        for r in range(GRID_ROWS, 30):
            self.assertEqual([c.look() for c in screen[r]], [DEFAULT_LOOK] * 100, "below the grid, row %d" % r)
        self.assertEqual(t.state()["cursor_flag"], "0", "cursor shown while viewing")
        self.assertEqual(t.output("stdout"), b"", "the screen went to standard output")

    def test_short_file_ends_with_banner_and_black_rows(self):
        lines = [b"ab", b"cd"]
        t = self.open()
        t.start(t.write_file("two.txt", crlf_file(lines)))
        self.wait_for_page(t, lines, 0)

    def test_every_byte_is_a_glyph(self):
        # Control codes, DEL, the upper half, 00h and FFh: each shows as its code page
        # 437 glyph, and none reaches the terminal as a control (an Esc sent raw
        # would start an escape sequence and garble the row).
        special = bytes([0x01, 0x02, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0E, 0x1B, 0x1C, 0x7F, 0x80, 0x82,
                         0x9B, 0xB0, 0xB1, 0xB2, 0xC9, 0xCD, 0xBB, 0xDB, 0xE0, 0xE1, 0xFB, 0xFE, 0x00, 0xFF]) + b"end"
        lines = [b"before", special, b"after", b"\x1b[31mnot red\x1b[0m"]
        t = self.open()
        t.start(t.write_file("bytes.txt", crlf_file(lines)))
        self.wait_for_page(t, lines, 0)
        self.assertNotIn(b"\x1b[31m", t.raw_output())

    def test_display_kinds(self):
        # The display kind follows the terminal: 80 columns with colours, 40 columns
        # on a terminal of 40 to 79 columns, monochrome without colours; eight colours
        # give bright foregrounds as bold.
        lines = [b"ab", b"cd"]
        kinds = [
            ("80 columns, 256 colours", 100, "tmux-256color", 80, 16),
            ("80 columns, 8 colours", 80, "screen", 80, 8),
            ("40 columns", 79, "tmux-256color", 40, 16),
            ("40 columns at the smallest width", 40, "screen", 40, 8),
            ("monochrome", 90, "vt100", 80, 0),
        ]
        for name, width, term, columns, colours in kinds:
            with self.subTest(name):
                t = self.open(width=width, height=25, term=term)
                t.start(t.write_file("two.txt", crlf_file(lines)))
                self.wait_for_page(t, lines, 0, columns=columns, colours=colours)
                screen = t.screen()
                self.assertEqual([c.look() for c in screen[0][columns:]], [DEFAULT_LOOK] * (width - columns))
                t.keys("Escape")
                self.assertEqual(t.exit_code(), 0)



class Refusals(TerminalCase):
    """Terminals the pager cannot use: a one-line message on standard error, exit
    code 1, and not a byte written to the terminal."""

    def test_unusable_terminals(self):
        cases = [
            ("too narrow", 39, 30, {}, r"the terminal has 39 columns and 30 rows; .*at least 40 columns and 25 rows"),
            ("too short", 100, 24, {}, r"the terminal has 100 columns and 24 rows; .*at least 40 columns and 25 rows"),
            ("unknown type", 100, 30, {"TERM": "no-such-terminal"}, r"unknown terminal type 'no-such-terminal'"),
            ("TERM unset", 100, 30, {"TERM": None}, r"TERM is not set: the terminal type is unknown"),
            ("no cursor addressing", 100, 30, {"TERM": "dumb"}, r"the terminal type 'dumb' cannot place the cursor"),
        ]
        for name, width, height, env, message in cases:
            with self.subTest(name):
                t = self.open(width=width, height=height)
                t.start(t.write_file("two.txt", crlf_file([b"ab"])), env=env)
                self.assertEqual(t.exit_code(), 1)
                self.assertRegex(t.output("stderr").decode(), r"^pager: %s\n$" % message)
                self.assertEqual(t.output("stdout"), b"")
                self.assertEqual(t.raw_output(), b"before\r\nafter\r\n", "the terminal was written to")
                self.assertEqual(t.output("stty.after"), t.output("stty.before"))

    def test_no_controlling_terminal(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "two.txt")
            with open(path, "wb") as f:
                f.write(crlf_file([b"ab"]))
            result = subprocess.run([PAGER, path], stdin=subprocess.DEVNULL, capture_output=True,
                                    start_new_session=True, timeout=10)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, b"pager: no terminal to show the screen on (/dev/tty cannot be opened)\n")


class Sources(TerminalCase):
    """Files that are not regular files: the read takes them whole, however the
    bytes come in."""

    LINES = numbered_lines(40)

    def test_pipes_and_fifos(self):
        sources = [
            ("standard input from a pipe", 'cat "$DIR/forty.txt" | "$PAGER" /dev/stdin'),
            ("a pipe that delivers in parts",
             '{ head -c 700 "$DIR/forty.txt"; sleep 0.3; tail -c +701 "$DIR/forty.txt"; } | "$PAGER" /dev/stdin'),
            ("process substitution", 'bash -c \'"$PAGER" <(cat "$DIR/forty.txt")\''),
            ("a named pipe written later",
             'mkfifo "$DIR/fifo"; { sleep 0.3; cat "$DIR/forty.txt" > "$DIR/fifo"; } & "$PAGER" "$DIR/fifo"'),
        ]
        for name, shell in sources:
            with self.subTest(name):
                t = self.open()
                t.write_file("forty.txt", crlf_file(self.LINES))
                t.start(shell=shell)
                self.wait_for_page(t, self.LINES, 0, what="the first page")
                t.keys("End")
                self.wait_for_page(t, self.LINES, len(self.LINES) + 2 - TEXT_ROWS, what="the last page")
                t.keys("Escape")
                self.assertEqual(t.exit_code(), 0)


class FailedOpen(TerminalCase):
    def test_missing_file(self):
        name = os.path.basename(PAGER)
        for what, args, stderr in [
                ("missing file", ["/nonexistent/file.txt"], "/nonexistent/file.txt: No such file or directory"),
                ("a directory", ["/"], "/: Is a directory")]:
            with self.subTest(what):
                t = self.open()
                t.start(*args)
                self.assertEqual(t.exit_code(), 1)
                self.assertEqual(t.output("stdout"), b"FILE NOT FOUND!!      \r\n")
                self.assertEqual(t.output("stderr").decode(), "%s: %s\n" % (name, stderr))
                self.assertEqual(t.raw_output(), b"before\r\nafter\r\n", "the terminal was written to")
                self.assertTerminalUntouched(t)

    def assertTerminalUntouched(self, t):
        self.assertEqual(t.output("stty.after"), t.output("stty.before"))
        state = t.state()
        self.assertEqual((state["alternate_on"], state["cursor_flag"], state["keypad_cursor_flag"]), ("0", "1", "0"))


class KeyLoop(TerminalCase):
    LINES = numbered_lines(60)  # a framed text of 62 lines

    def start_pager(self, **kw):
        t = self.open(**kw)
        t.start(t.write_file("sixty.txt", crlf_file(self.LINES)))
        self.wait_for_page(t, self.LINES, 0, what="the first page")
        return t

    def test_moves_and_esc(self):
        t = self.start_pager()
        last_top = len(self.LINES) + 2 - TEXT_ROWS
        steps = [
            ("PageDown", 23, 0),
            ("PageDown", 46, 0),
            ("PageUp", 23, 0),
            ("Down", 24, 0),
            ("End", last_top, 0),
            ("Up", last_top - 1, 0),
            ("Right", last_top - 1, 1),
            ("Right", last_top - 1, 2),
            ("Left", last_top - 1, 1),
            ("Home", 0, 0),
            ("Up", 0, 0),
        ]
        for key, top, offset in steps:
            t.keys(key)
            self.wait_for_page(t, self.LINES, top, offset, what="after " + key)
        t.keys("Escape")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(t.output("stdout"), b"")
        self.assert_terminal_given_back(t)

    def test_esc_blanks_the_screen(self):
        # On a terminal without an alternate screen what the pager showed last stays
        # in view: after Esc, the whole grid blank in 07h, the cursor visible below.
        t = self.open(width=100, height=30, term="tmux-256color")
        described = t.path("terminfo")
        source = subprocess.run(["infocmp", "-1", "-x", "tmux-256color"], stdout=subprocess.PIPE, check=True).stdout
        source = source.replace(b"tmux-256color|", b"pager-test-noalt|", 1)
        source = b"".join(line for line in source.splitlines(True)
                          if not line.strip().startswith((b"smcup=", b"rmcup=")))
        t.write_file("noalt.src", source)
        subprocess.run(["tic", "-x", "-o", described, t.path("noalt.src")], check=True)
        t.start(t.write_file("sixty.txt", crlf_file(self.LINES)), env={"TERMINFO": described, "TERM": "pager-test-noalt"})
        self.wait_for_page(t, self.LINES, 0, what="the first page")
        t.keys("Escape")
        self.assertEqual(t.exit_code(), 0)
        # The pager left the cursor on the bottom row; the wrapper's "after" and its
        # line end there scrolled the screen up by one row.
        screen = t.screen()
        self.assertEqual(self.mismatches(screen, [[(0x20, 0x07)] * 80] * (GRID_ROWS - 1)), [], "the grid after Esc")
        self.assertEqual(row_text(screen[28]).rstrip(), "after")
        self.assertEqual(t.state()["cursor_flag"], "1")
        self.assertEqual(t.output("stty.after"), t.output("stty.before"))

    def test_mouse_wheel_arrives_as_cursor_keys(self):
        # Alternate scroll mode is on while the pager runs; the wheel then sends Up and
        # Down in the cursor-key mode the pager set.
        t = self.start_pager()
        raw = t.raw_output()
        self.assertIn(b"\x1b[?1007h", raw)
        self.assertNotIn(b"\x1b[?1000h", raw)
        self.assertNotIn(b"\x1b[?1002h", raw)
        self.assertNotIn(b"\x1b[?1006h", raw)
        self.assertEqual(t.state()["mouse_any_flag"], "0")
        t.send_bytes(b"\x1bOB\x1bOB\x1bOB")
        self.wait_for_page(t, self.LINES, 3, what="three wheel steps down")
        t.send_bytes(b"\x1bOA")
        self.wait_for_page(t, self.LINES, 2, what="one wheel step up")

    def test_unknown_sequences_are_no_esc(self):
        t = self.start_pager()
        unknown = [
            b"\x1b[1;99Q",          # a key of some other terminal
            b"\x1b[200~pasted\x1b[201~",  # a bracketed paste
            b"\x1b]11;?\x07",       # an operating system command
            b"\x1b[[A",             # the Linux console's F1
            b"\x1bOz",
            b"\x1b\x1b[A",          # Alt-Up of rxvt
        ]
        for sequence in unknown:
            t.send_bytes(sequence)
        time.sleep(0.3)
        self.assertTrue(t.running(), "an unknown sequence ended the pager")
        t.keys("PageDown")
        self.wait_for_page(t, self.LINES, 23, what="PgDn after the unknown sequences")
        t.keys("Escape")
        self.assertEqual(t.exit_code(), 0)

    def test_esc_acts_alone(self):
        t = self.start_pager()
        started = time.time()
        t.keys("Escape")
        self.assertEqual(t.exit_code(), 0)
        self.assertLess(time.time() - started, 5)
        self.assert_terminal_given_back(t)

    def test_ctrl_c_while_waiting_for_a_key(self):
        t = self.start_pager()
        t.keys("PageDown")
        self.wait_for_page(t, self.LINES, 23)
        t.keys("C-c")
        self.assertEqual(t.exit_code(), 130)
        self.assert_terminal_given_back(t)

    def test_signals(self):
        for number in [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGINT]:
            with self.subTest(signal.Signals(number).name):
                t = self.start_pager()
                t.signal(number)
                self.assertEqual(t.exit_code(), 128 + number)
                self.assert_terminal_given_back(t)

    def test_ctrl_backslash(self):
        t = self.start_pager()
        t.keys("C-\\")
        self.assertEqual(t.exit_code(), 128 + signal.SIGQUIT)
        self.assert_terminal_given_back(t)

    def test_suspend_and_continue(self):
        # Ctrl-Z gives the terminal back while the pager is stopped; fg continues it,
        # and it takes the terminal again and repaints the page it showed. An
        # interactive shell runs it, since only job control can stop and continue it.
        t = self.open()
        t.write_file("sixty.txt", crlf_file(self.LINES))
        t.start(shell='PS1="$ " bash --norc --noprofile -i > /dev/tty 2>&1')
        t.wait_for_text(1, "$ ")
        t.type('"$PAGER" "$DIR/sixty.txt"')
        t.keys("Enter")
        self.wait_for_page(t, self.LINES, 0, what="the first page")
        t.keys("PageDown")
        self.wait_for_page(t, self.LINES, 23)
        t.keys("C-z")
        t.wait_for("the shell's report of the stop", lambda s: any("Stopped" in row_text(r) for r in s))
        state = t.state()
        self.assertEqual((state["alternate_on"], state["cursor_flag"], state["keypad_cursor_flag"]), ("0", "1", "0"))
        self.assertEqual(row_text(t.screen()[0]).rstrip(), "before")
        t.type("fg")
        t.keys("Enter")
        self.wait_for_page(t, self.LINES, 23, what="the page repainted")
        self.assertEqual(t.state()["alternate_on"], "1")
        t.keys("Down")
        self.wait_for_page(t, self.LINES, 24, what="Down after continuing")
        t.keys("Escape")
        t.wait_for_state("the normal screen", lambda s: s["alternate_on"] == "0" and s["cursor_flag"] == "1")
        t.type("echo $?")
        t.keys("Enter")
        t.wait_for("the exit status", lambda s: any(row_text(r).rstrip() == "0" for r in s))

    def test_resize_repaints_what_fits(self):
        t = self.start_pager(width=100, height=30)
        t.keys("PageDown")
        self.wait_for_page(t, self.LINES, 23)
        t.tmux("resize-window", "-t", "pager", "-x", "50", "-y", "20")
        t.width, t.height = 50, 20
        page = expected_page(self.LINES, 23, 0, 80)
        self.wait_for_cells(t, "the part that fits", [row[:50] for row in page[:20]])
        t.tmux("resize-window", "-t", "pager", "-x", "120", "-y", "40")
        t.width, t.height = 120, 40
        screen = self.wait_for_page(t, self.LINES, 23, what="the whole page again")
        self.assertEqual(self.mismatches(screen, [[(0x20, 0x07)] * 80] * 2, first_row=23), [])
        for r in range(40):
            tail = screen[r][80:] if r < GRID_ROWS else screen[r]
            self.assertEqual([c.look() for c in tail], [DEFAULT_LOOK] * len(tail), "outside the grid, row %d" % r)
        t.keys("Down")
        self.wait_for_page(t, self.LINES, 24, what="Down after the resize")


class Search(TerminalCase):
    LINES = numbered_lines(60, {
        30: b"a needle in the hay",
        35: b"NEEDLE in capitals",
        44: b"Mixed Needle twice: needle",
        50: b"caf\x82 with e acute",
    })

    def start_pager(self):
        t = self.open()
        t.start(t.write_file("hay.txt", crlf_file(self.LINES)))
        self.wait_for_page(t, self.LINES, 0, what="the first page")
        return t

    def prompt(self, t):
        """Types / and waits until the line input waits, its cursor visible behind the
        prompt (keys typed before that are dropped as typed ahead)."""
        t.keys("/")
        t.wait_for_text(23, "Search:")
        t.wait_for_text(24, "(F10 will repeat this search)")
        t.wait_for_state("the cursor behind the prompt",
                         lambda s: (s["cursor_flag"], s["cursor_y"], s["cursor_x"]) == ("1", "23", "7"))

    def status_rows(self, row23, row24):
        """Rows 23 and 24 as (byte, attribute) lists: the given texts, then blanks."""
        rows = []
        for parts in (row23, row24):
            row = [(b, attribute) for text, attribute in parts for b in text]
            rows.append(row + [(0x20, 0x07)] * (80 - len(row)))
        return rows

    def test_prompt_echo_and_found(self):
        t = self.start_pager()
        self.prompt(t)
        t.type("needlx")
        t.keys("BSpace")
        t.type("e")
        expected = self.status_rows([(b"Search:", 0x70), (b"needle", 0x07)], [(b"(F10 will repeat this search)", 0x0E)])
        self.wait_for_cells(t, "the prompt with the echo", expected, first_row=23)
        state = t.state()
        self.assertEqual((state["cursor_flag"], state["cursor_y"], state["cursor_x"]), ("1", "23", "13"),
                         "the cursor is not visible behind the echo")
        t.keys("Enter")
        self.wait_for_page(t, self.LINES, 30, what="the page from the first match")
        self.wait_for_cells(t, "blank status rows", self.status_rows([], []), first_row=23)
        self.assertEqual(t.state()["cursor_flag"], "0", "the cursor stayed visible")

        # F10 repeats: the match in capitals, then the line with two matches, then no more.
        t.keys("F10")
        self.wait_for_page(t, self.LINES, 35, what="F10's first repeat")
        t.keys("F10")
        self.wait_for_page(t, self.LINES, 44, what="F10's second repeat")
        t.keys("F10")
        not_found = self.status_rows([], [(b"Not Found!", 0x0F)])
        self.wait_for_cells(t, "Not Found! in bright white", not_found, first_row=23)
        self.wait_for_page(t, self.LINES, 44, what="the page kept")
        t.keys("x")  # an ignored key: the message goes, the page stays
        self.wait_for_cells(t, "the message gone", self.status_rows([], []), first_row=23)
        self.wait_for_page(t, self.LINES, 44)
        t.keys("Escape")
        self.assertEqual(t.exit_code(), 0)
        self.assert_terminal_given_back(t)

    def test_not_found_vanishes_at_next_key(self):
        t = self.start_pager()
        self.prompt(t)
        t.type("haystack")
        t.keys("Enter")
        not_found = self.status_rows([], [(b"Not Found!", 0x0F)])
        self.wait_for_cells(t, "Not Found!", not_found, first_row=23)
        self.wait_for_page(t, self.LINES, 0, what="the page kept")
        # "Searching" reached the terminal, blinking, after the prompt and before the
        # search's outcome.
        raw = t.raw_output()
        prompt = raw.rfind(b"(F10 will repeat this search)")
        searching = raw.rfind(b"Searching")
        self.assertGreater(searching, prompt, "Searching was not shown during the search")
        self.assertLess(searching, raw.rfind(b"Not Found!"))
        self.assertRegex(raw[prompt:searching], rb"\x1b\[(\d*;)*5(;\d*)*m[^\x1b]*(\x1b\[[\d;]*m)*$", "not blinking")
        t.keys("PageDown")
        self.wait_for_page(t, self.LINES, 23, what="PgDn after the message")
        self.wait_for_cells(t, "the message gone", self.status_rows([], []), first_row=23)

    def test_typed_character_of_code_page_437(self):
        # é arrives as UTF-8 and becomes 82h, the byte the file holds.
        t = self.start_pager()
        self.prompt(t)
        t.type("CAFé")
        expected = self.status_rows([(b"Search:", 0x70), (b"CAF\x82", 0x07)], [(b"(F10 will repeat this search)", 0x0E)])
        self.wait_for_cells(t, "the echo of é", expected, first_row=23)
        t.type("€")  # not in code page 437: refused
        t.keys("Enter")
        self.wait_for_page(t, self.LINES, 50, what="the line with café")

    def test_line_input_takes_31_characters(self):
        t = self.start_pager()
        self.prompt(t)
        t.type("z" * 32)
        t.keys("Up", "F1")  # keys that are no characters are ignored while typing
        expected = self.status_rows([(b"Search:", 0x70), (b"z" * 31, 0x07)], [(b"(F10 will repeat this search)", 0x0E)])
        self.wait_for_cells(t, "31 characters echoed", expected, first_row=23)
        t.keys("BSpace")
        expected[0][7 + 30] = (0x20, 0x07)
        self.wait_for_cells(t, "one taken back", expected, first_row=23)
        t.keys("Enter")
        self.wait_for_cells(t, "Not Found!", self.status_rows([], [(b"Not Found!", 0x0F)]), first_row=23)

    def test_typed_ahead_keys_are_dropped(self):
        # Keys sent together with / arrive before the line input starts: dropped.
        t = self.start_pager()
        t.type("/needle")
        t.wait_for_state("the line input", lambda s: (s["cursor_flag"], s["cursor_y"]) == ("1", "23"))
        t.type("NEEDLE")
        t.keys("Enter")
        self.wait_for_page(t, self.LINES, 30, what="the page from the first match")

    def test_ctrl_c_while_typing(self):
        t = self.start_pager()
        self.prompt(t)
        t.type("nee")
        t.wait_for_text(23, "Search:nee")
        t.keys("C-c")
        self.assertEqual(t.exit_code(), 130)
        self.assert_terminal_given_back(t)


if __name__ == "__main__":
    PAGER = sys.argv.pop(1)
    unittest.main()
