# SPDX-License-Identifier: MIT
"""The Linux pager in a real terminal (tmux), driven as a user drives it: what the
screen shows, cell by cell with glyphs and colours, after each key; the messages
and exit codes; and the terminal it leaves behind, at every kind of end. Hostile
input too: files and names that cannot be opened or that are not ordinary text,
devices that never end, a file of terminal escape sequences, odd standard outputs,
no terminal or too small a one, resizes, and signals while viewing and while the
search text is typed.

Every run happens in a tmux pane of its own (pbtest.tmux) under `timeout`, so a
hang is a failure and not a stuck test.

Usage: pager_terminal_test.py PAGER [unittest arguments, e.g. a test class]
"""

import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from pbtest.checks import TerminalChecks
from pbtest.pc import glyph, glyphs
from pbtest.screen import DEFAULT_LOOK, pc_look, row_text
from pbtest.tmux import ProgramPane
from pbtest.unprivileged import unprivileged

PAGER = None

# The longest any one run of the pager may take before it counts as a hang; a
# pane's command lines run it under that limit as $RUN_PAGER.
RUN_LIMIT_SECONDS = 20

TOP_BANNER = bytes([0xCD] * 3) + b" Top of File " + bytes([0xCD] * 3) + b" [Esc=Quit PgUp/PgDn]"
END_BANNER = bytes([0xCD] * 3) + b"   End of File  " + bytes([0xCD] * 3)
TOP_BANNER_TEXT = glyphs(TOP_BANNER)
END_BANNER_TEXT = glyphs(END_BANNER)
NOT_FOUND = b"FILE NOT FOUND!!      \r\n"
NOT_FOUND_ON_TERMINAL = b"FILE NOT FOUND!!      \r\r\n"  # the terminal adds a CR to the LF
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


class TerminalCase(TerminalChecks, unittest.TestCase):
    """Opens a pane per test and closes it afterwards."""

    def open(self, width=100, height=30, term="tmux-256color"):
        t = ProgramPane(PAGER, width, height, term, limit=RUN_LIMIT_SECONDS)
        self.addCleanup(t.close)
        return t

    def pane(self, width=80, height=25):
        return self.open(width, height)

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
        """After the pager's end: the terminal as it was found, and the normal screen
        with what it held before."""
        self.assert_terminal_as_found(t)
        self.assert_screen_restored(t)

    def view(self, p, args, first_row=TOP_BANNER_TEXT):
        """Starts the pager on `args` (shell words) and waits for its first page."""
        p.start('$RUN_PAGER %s > "$DIR/stdout" 2> "$DIR/stderr"' % args)
        return p.wait_for_text(0, first_row)

    def quit(self, p, stderr=b""):
        p.keys("Escape")
        self.assertEqual(p.exit_code(), 0)
        self.assertEqual(p.read("stdout"), b"")
        self.assertEqual(p.read("stderr"), stderr)
        self.assert_terminal_as_found(p)


class FirstPage(TerminalCase):
    def test_page_text_colours_and_surroundings(self):
        # Lines shorter than the screen, a line of exactly 80 characters and a longer
        # one: each row light grey to column 79, the terminal's own colours beyond.
        lines = numbered_lines(30)
        lines[4] = b"x" * 80
        lines[5] = b"y" * 79 + b"Z" + b"cut off"
        t = self.open(width=100, height=30)
        t.run(t.write("page.txt", crlf_file(lines)))
        expected = expected_page(lines, 0, 0, 80)
        expected[6] = [(ord("y"), 0x71)] * 79 + [(ord("Z"), 0x71)]
        screen = self.wait_for_cells(t, "the first page", expected)
        for r in range(GRID_ROWS):
            self.assertEqual([c.look() for c in screen[r][80:]], [DEFAULT_LOOK] * 20, "right of the grid, row %d" % r)
        self.assertEqual(self.mismatches(screen, [[(0x20, 0x07)] * 80] * 2, first_row=23), [], "status rows")
        for r in range(GRID_ROWS, 30):
            self.assertEqual([c.look() for c in screen[r]], [DEFAULT_LOOK] * 100, "below the grid, row %d" % r)
        self.assertEqual(t.state()["cursor_flag"], "0", "cursor shown while viewing")
        self.assertEqual(t.read("stdout"), b"", "the screen went to standard output")

    def test_short_file_ends_with_banner_and_black_rows(self):
        lines = [b"ab", b"cd"]
        t = self.open()
        t.run(t.write("two.txt", crlf_file(lines)))
        self.wait_for_page(t, lines, 0)

    def test_every_byte_is_a_glyph(self):
        # Control codes, DEL, the upper half, 00h and FFh: each shows as its code page
        # 437 glyph, and none reaches the terminal as a control (an Esc sent raw
        # would start an escape sequence and garble the row).
        special = bytes([0x01, 0x02, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0E, 0x1B, 0x1C, 0x7F, 0x80, 0x82,
                         0x9B, 0xB0, 0xB1, 0xB2, 0xC9, 0xCD, 0xBB, 0xDB, 0xE0, 0xE1, 0xFB, 0xFE, 0x00, 0xFF]) + b"end"
        lines = [b"before", special, b"after", b"\x1b[31mnot red\x1b[0m"]
        t = self.open()
        t.run(t.write("bytes.txt", crlf_file(lines)))
        self.wait_for_page(t, lines, 0)
        self.assertNotIn(b"\x1b[31m", t.raw_holding(b"not red"))

    def test_display_kinds(self):
        # The display kind follows the terminal: 80 columns with colours, 40 columns
        # on a terminal of 40 to 79 columns, monochrome without colours; eight colours
        # give bright foregrounds as bold. NO_COLOR set and not empty asks for the
        # monochrome display on any terminal; set but empty it asks for nothing.
        lines = [b"ab", b"cd"]
        kinds = [
            ("80 columns, 256 colours", 100, "tmux-256color", 80, 16, {}),
            ("80 columns, 8 colours", 80, "screen", 80, 8, {}),
            ("40 columns", 79, "tmux-256color", 40, 16, {}),
            ("40 columns at the smallest width", 40, "screen", 40, 8, {}),
            ("monochrome", 90, "vt100", 80, 0, {}),
            ("NO_COLOR on 256 colours", 100, "tmux-256color", 80, 0, {"NO_COLOR": "1"}),
            ("NO_COLOR on 8 colours", 80, "screen", 80, 0, {"NO_COLOR": "yes"}),
            ("NO_COLOR empty", 100, "tmux-256color", 80, 16, {"NO_COLOR": ""}),
        ]
        for name, width, term, columns, colours, env in kinds:
            with self.subTest(name):
                t = self.open(width=width, height=25, term=term)
                t.run(t.write("two.txt", crlf_file(lines)), env=env)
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
            ("too narrow", 39, 30, {}, r"the terminal has 39 columns and 30 rows; .*at least 40 columns and 24 rows"),
            ("too short", 100, 23, {}, r"the terminal has 100 columns and 23 rows; .*at least 40 columns and 24 rows"),
            ("one column short", 39, 24, {}, r"the terminal has 39 columns and 24 rows; .*at least 40 columns and 24 rows"),
            ("one row short", 80, 23, {}, r"the terminal has 80 columns and 23 rows; .*at least 40 columns and 24 rows"),
            ("tiny", 10, 5, {}, r"the terminal has 10 columns and 5 rows; .*at least 40 columns and 24 rows"),
            ("one cell", 1, 1, {}, r"the terminal has 1 column and 1 row; .*at least 40 columns and 24 rows"),
            ("one column", 1, 30, {}, r"the terminal has 1 column and 30 rows; .*at least 40 columns and 24 rows"),
            ("one row", 100, 1, {}, r"the terminal has 100 columns and 1 row; .*at least 40 columns and 24 rows"),
            ("unknown type", 100, 30, {"TERM": "no-such-terminal"}, r"unknown terminal type 'no-such-terminal'"),
            ("TERM unset", 100, 30, {"TERM": None}, r"TERM is not set: the terminal type is unknown"),
            ("no cursor addressing", 100, 30, {"TERM": "dumb"}, r"the terminal type 'dumb' cannot place the cursor"),
        ]
        for name, width, height, env, message in cases:
            with self.subTest(name):
                t = self.open(width=width, height=height)
                t.run(t.write("two.txt", crlf_file([b"ab"])), env=env)
                self.assertEqual(t.exit_code(), 1)
                self.assertRegex(t.read("stderr").decode(), r"^pager: %s\n$" % message)
                self.assertEqual(t.read("stdout"), b"")
                self.assert_terminal_as_found(t, untouched=True)

    def test_no_controlling_terminal(self):
        # Whether or not the file opens, the missing terminal is said last; a file
        # that cannot be opened is named before it.
        no_terminal = "pager: no terminal to show the screen on (/dev/tty cannot be opened)\n"
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "two.txt")
            with open(path, "wb") as f:
                f.write(crlf_file([b"ab"]))
            missing = os.path.join(d, "missing.txt")
            for name, stderr in [(path, no_terminal),
                                 (missing, "pager: %s: No such file or directory\n" % missing + no_terminal)]:
                with self.subTest(os.path.basename(name)):
                    result = subprocess.run(["timeout", str(RUN_LIMIT_SECONDS), PAGER, name],
                                            stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.stderr.decode(), stderr)


class Sources(TerminalCase):
    """Files that are not regular files: the read takes them whole, however the
    bytes come in. Devices that never end, pipes, huge files and long lines: the
    pager reads at most 65,469 bytes, shows them, moves, searches and quits with
    exit code 0."""

    LINES = numbered_lines(40)

    def test_pipes_and_fifos(self):
        sources = [
            ("standard input from a pipe", 'cat "$DIR/forty.txt" | "$PAGER" /dev/stdin'),
            ("a pipe that delivers in parts",
             '{ head -c 700 "$DIR/forty.txt"; sleep 0.3; tail -c +701 "$DIR/forty.txt"; } | "$PAGER" /dev/stdin'),
            ("process substitution", 'bash -c \'"$PAGER" <(cat "$DIR/forty.txt")\''),
            ("a named pipe written later",
             'mkfifo "$DIR/fifo"; { sleep 0.3; cat "$DIR/forty.txt" > "$DIR/fifo"; } & "$PAGER" "$DIR/fifo"'),
            # No FILE and standard input not a terminal, or FILE -: standard input,
            # with the keys from the terminal.
            ("a pipe, as ls | dospager", 'cat "$DIR/forty.txt" | "$PAGER"'),
            ("- from a pipe", 'cat "$DIR/forty.txt" | "$PAGER" -'),
            ("- from a file", '"$PAGER" - < "$DIR/forty.txt"'),
            ("a file on standard input", '"$PAGER" < "$DIR/forty.txt"'),
            ("Unix text from a pipe", 'tr -d "\\r" < "$DIR/forty.txt" | "$PAGER" -u'),
        ]
        for name, shell in sources:
            with self.subTest(name):
                t = self.open()
                t.write("forty.txt", crlf_file(self.LINES))
                t.run(shell=shell)
                self.wait_for_page(t, self.LINES, 0, what="the first page")
                t.keys("End")
                self.wait_for_page(t, self.LINES, len(self.LINES) + 2 - TEXT_ROWS, what="the last page")
                self.quit(t)

    def test_endless_devices(self):
        # After the terminal is given back, standard error says that the text was cut.
        for device in ["/dev/zero", "/dev/urandom"]:
            with self.subTest(device):
                p = self.pane()
                self.view(p, device)
                p.keys("End", "PageDown", "Down", "PageUp", "Right", "Home")
                p.wait_for_text(0, TOP_BANNER_TEXT)
                p.keys("/")
                p.wait_for_text(23, "Search:")
                p.type("zq")
                p.keys("Enter")
                p.wait_for_rows("the search's end", lambda rows: rows[24].startswith("Not Found!") or
                           not rows[23].startswith("Search:"))
                self.quit(p, stderr=b"pager: %s: showed the first 65,469 of more bytes\n" % device.encode())

    def test_dev_zero_is_one_line_of_65469_blanks(self):
        p = self.pane()
        self.view(p, "/dev/zero")
        p.wait_for_text(2, END_BANNER_TEXT)
        p.keys("End")  # fewer than 23 lines: the same page
        p.wait_for_text(2, END_BANNER_TEXT)
        self.quit(p, stderr=b"pager: /dev/zero: showed the first 65,469 of more bytes\n")

    def test_fifo_with_a_writer(self):
        # The writer opens first and writes in two parts with a pause between them;
        # the page shows once it has closed the pipe, with both parts.
        p = self.pane()
        fifo = p.path("fifo")
        os.mkfifo(fifo)
        writer = FifoWriter(fifo, [b"first part\r\n", b"second part\r\n"], pause=0.4)
        self.addCleanup(writer.finish)
        self.view(p, "fifo")
        p.wait_for_text(2, "second part")
        self.quit(p)

    def test_fifo_whose_writer_never_closes(self):
        # The pager waits for the rest of the file before it takes the terminal; Ctrl-C
        # ends the wait with 130, and the terminal was never touched.
        p = self.pane()
        fifo = p.path("fifo")
        os.mkfifo(fifo)
        writer = FifoWriter(fifo, [b"some text\r\n"], hold=True)
        self.addCleanup(writer.finish)
        p.start('$RUN_PAGER fifo > "$DIR/stdout" 2> "$DIR/stderr"')
        writer.opened.wait(5)
        time.sleep(0.5)
        self.assertFalse(p.ended(), "the pager ended while the writer held the pipe open")
        p.keys("C-c")
        self.assertEqual(p.exit_code(), 130)
        self.assert_terminal_as_found(p, untouched=True, echo=b"^C")

    def test_fifo_without_a_writer(self):
        # Nobody writes: the open waits for a writer, as cat's does, before the
        # terminal is taken; a writer that comes late is read whole. Without one,
        # Ctrl-C ends the wait (see the FIFO whose writer never closes).
        p = self.pane()
        fifo = p.path("fifo")
        os.mkfifo(fifo)
        p.start('$RUN_PAGER fifo > "$DIR/stdout" 2> "$DIR/stderr"')
        time.sleep(0.5)
        self.assertFalse(p.ended(), "the pager did not wait for a writer")
        self.assertEqual(p.rows()[1].strip(), "", "the pager showed something before a writer came")
        writer = FifoWriter(fifo, [b"late text\r\n"])
        self.addCleanup(writer.finish)
        p.wait_for_text(1, "late text")
        self.quit(p)

    def test_stop_and_continue_while_waiting_for_the_fifo(self):
        # Ctrl-Z and fg while the pager waits for a named pipe, before it takes the
        # terminal: in the open, which waits for a writer, and in the read, which
        # waits for the rest of the text. The wait goes on, as cat's does, and the
        # text shows whole. An interactive shell runs it, for the job control.
        for moment in ["the open", "the read"]:
            with self.subTest(moment):
                t = self.open()
                fifo = t.path("fifo")
                os.mkfifo(fifo)
                parts = [b"first part\r\n", b"second part\r\n"]
                t.run_job_shell()
                gate = threading.Event()
                writer = None
                if moment == "the read":
                    writer = FifoWriter(fifo, parts, gate=gate)
                    self.addCleanup(writer.finish)
                t.type('"$PAGER" "$DIR/fifo"')
                t.keys("Enter")
                if writer is not None:
                    self.assertTrue(writer.opened.wait(5), "the pager did not open the FIFO")
                wait_until_asleep(t.pid())
                t.stop_and_continue()
                if writer is None:
                    writer = FifoWriter(fifo, parts)
                    self.addCleanup(writer.finish)
                else:
                    gate.set()
                t.wait_for_text(1, "first part")
                t.wait_for_text(2, "second part")
                t.keys("Escape")
                t.wait_for_state("the normal screen", lambda s: s["alternate_on"] == "0" and s["cursor_flag"] == "1")
                t.type('echo "status $?"')
                t.keys("Enter")
                t.wait_for("the exit status", lambda s: any(row_text(r).rstrip() == "status 0" for r in s))
                shown = "\n".join(t.rows())
                self.assertNotIn("Interrupted", shown)
                self.assertNotIn("FILE NOT FOUND", shown)

    def test_ten_megabytes(self):
        # Only the first 65,469 bytes are read: End shows the cut last line above the
        # end banner; the search finds nothing behind the cut.
        p = self.pane()
        line = b"Line %06d of a long file, forty bytes\r\n"
        with open(p.path("big.txt"), "wb") as f:
            for n in range(10 * 1024 * 1024 // len(line % 0)):
                f.write(line % n)
        self.view(p, "big.txt")
        p.keys("End")
        rows = p.wait_for_text(22, END_BANNER_TEXT)
        cut = 65469 % len(line % 0)
        self.assertEqual(rows[21].rstrip(), (line % (65469 // len(line % 0)))[:cut].decode())
        p.keys("/")
        p.wait_for_text(23, "Search:")
        p.type("Line 002000")
        p.keys("Home", "Enter")
        p.keys("Home")
        p.wait_for_text(0, TOP_BANNER_TEXT)
        p.keys("/")
        p.wait_for_text(23, "Search:")
        p.type("Line 002000")
        p.keys("Enter")
        p.wait_for_text(24, "Not Found!")
        size = os.path.getsize(p.path("big.txt"))
        self.quit(p, stderr=b"pager: big.txt: showed the first 65,469 of %s bytes\n" % ("{:,}".format(size)).encode())

    def test_cut_text_is_said(self):
        # A text longer than the 65,469 bytes the pager reads: after the terminal is
        # given back, standard error says how much was shown of how much, of a file
        # by its size, of a pipe or a device "of more"; the exit status stays 0. A
        # text that fits exactly, however it comes, is not cut. A pipe that gives more
        # only after the page is up is asked again at the end.
        cases = [
            ("a file of 1 MiB", '$RUN_PAGER mib.txt', "pager: mib.txt: showed the first 65,469 of 1,048,576 bytes\n"),
            ("a file one byte too long", '$RUN_PAGER over.txt', "pager: over.txt: showed the first 65,469 of 65,470 bytes\n"),
            ("a file that fits exactly", '$RUN_PAGER exact.txt', ""),
            ("a pipe", 'cat mib.txt | $RUN_PAGER', "pager: standard input: showed the first 65,469 of more bytes\n"),
            ("a pipe one byte too long", 'cat over.txt | $RUN_PAGER -', "pager: standard input: showed the first 65,469 of more bytes\n"),
            ("a pipe that fits exactly", 'cat exact.txt | $RUN_PAGER', ""),
            ("a named pipe", 'bash -c \'$RUN_PAGER <(cat mib.txt)\'', "pager: /dev/fd/63: showed the first 65,469 of more bytes\n"),
            ("a pipe that goes on later",
             '{ cat exact.txt; sleep 0.6; echo more; } | $RUN_PAGER', "pager: standard input: showed the first 65,469 of more bytes\n"),
        ]
        line = b"%05d of the text that is cut\r\n"
        text = b"".join(line % n for n in range(1048576 // len(line % 0) + 1))[:1048576]
        for name, command, stderr in cases:
            with self.subTest(name):
                p = self.pane()
                p.write("mib.txt", text)
                p.write("over.txt", text[:65470])
                p.write("exact.txt", text[:65469])
                p.start('{ %s; } > "$DIR/stdout" 2> "$DIR/stderr"' % command)
                p.wait_for_text(1, "00000 of the text")
                time.sleep(1.0 if "later" in name else 0)
                self.quit(p, stderr=stderr.encode())

    def test_read_error_is_said(self):
        # /proc/self/mem cannot be read from its start (EIO): the page shows what was
        # read, nothing, and after the terminal is given back standard error says why,
        # at the end by Esc with exit status 1, at the end by Ctrl-C too.
        for key, status in [("Escape", 1), ("C-c", 130)]:
            with self.subTest(key):
                p = self.pane()
                self.view(p, "/proc/self/mem")
                p.wait_for_text(1, END_BANNER_TEXT)
                p.keys(key)
                self.assertEqual(p.exit_code(), status)
                self.assertEqual(p.read("stdout"), b"")
                self.assertEqual(p.read("stderr"), b"pager: /proc/self/mem: Input/output error\n")
                self.assert_terminal_given_back(p)

    def test_line_of_65000_characters(self):
        p = self.pane()
        long_line = b"".join(b"%05d....|" % n for n in range(6500))
        assert len(long_line) == 65000
        p.write("long.txt", long_line + b"\r\nthe next line\r\n")
        self.view(p, "long.txt")
        p.wait_for_text(1, "00000....|00001....|")
        p.keys(*["Right"] * 10)
        p.wait_for_text(1, "00001....|00002....|")
        p.wait_for_text(2, "ine")  # "the next line" from its eleventh character
        p.keys("/")
        p.wait_for_text(23, "Search:")
        p.type("06499")
        p.keys("Enter")
        p.wait_for_text(0, "00001....|")  # the long line is the top line, still scrolled
        p.keys("End", "Down")
        self.quit(p)

    def test_every_byte(self):
        # Bytes 00h to FFh in order: the CR at 0Dh ends the first line; the end
        # marker 1Ah inside the second ends its row, and the rest of that line shows
        # on the next row, cut at 80 columns. Every other byte is its glyph.
        p = self.pane()
        p.write("bytes.bin", bytes(range(256)))
        self.view(p, "bytes.bin")
        rows = p.wait_for_text(4, END_BANNER_TEXT)
        self.assertEqual(rows[1].rstrip(), " ☺☻♥♦♣♠•◘○◙♂♀")
        self.assertEqual(rows[2].rstrip(), "♫☼►◄↕‼¶§▬↨↑↓")
        self.assertEqual(rows[3], "".join(glyph(b) for b in range(0x1B, 0x1B + 80)))
        self.quit(p)

    def test_every_byte_but_the_line_end_and_end_marker(self):
        # The other 254 bytes as one line, scrolled through sideways: each column
        # shows the glyph of its byte.
        p = self.pane()
        data = bytes(b for b in range(256) if b not in (0x0D, 0x1A))
        p.write("glyphs.bin", data + b"\r\n")
        self.view(p, "glyphs.bin")
        glyphs = "".join(glyph(b) for b in data)
        for offset in [0, 60, 120, 180, 240]:
            if offset:
                p.keys(*["Right"] * 60)
            p.wait_for_text(1, glyphs[offset:offset + 80].rstrip())
        self.quit(p)


class KeyLoop(TerminalCase):
    LINES = numbered_lines(60)  # a framed text of 62 lines

    def start_pager(self, **kw):
        t = self.open(**kw)
        t.run(t.write("sixty.txt", crlf_file(self.LINES)))
        self.wait_for_page(t, self.LINES, 0, what="the first page")
        return t

    def test_moves_and_esc(self):
        # tmux sends ESC [ 1 ~ and ESC [ 4 ~ for Home and End whatever TERM says inside
        # it, the forms that tmux-256color names and xterm-256color does not.
        for term in ("tmux-256color", "xterm-256color"):
            with self.subTest(term):
                self.check_moves_and_esc(self.start_pager(term=term))

    def check_moves_and_esc(self, t):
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
        self.assertEqual(t.read("stdout"), b"")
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
        t.write("noalt.src", source)
        subprocess.run(["tic", "-x", "-o", described, t.path("noalt.src")], check=True)
        t.run(t.write("sixty.txt", crlf_file(self.LINES)), env={"TERMINFO": described, "TERM": "pager-test-noalt"})
        self.wait_for_page(t, self.LINES, 0, what="the first page")
        t.keys("Escape")
        self.assertEqual(t.exit_code(), 0)
        # The pager left the cursor on the bottom row; the wrapper's "after" and its
        # line end there scrolled the screen up by one row.
        screen = t.screen()
        self.assertEqual(self.mismatches(screen, [[(0x20, 0x07)] * 80] * (GRID_ROWS - 1)), [], "the grid after Esc")
        self.assertEqual(row_text(screen[28]).rstrip(), "after")
        self.assertEqual(t.state()["cursor_flag"], "1")
        self.assertEqual(t.read("stty.after"), t.read("stty.before"))

    def test_mouse_wheel_arrives_as_cursor_keys(self):
        # Alternate scroll mode is on while the pager runs; the wheel then sends Up and
        # Down in the cursor-key mode the pager set.
        t = self.start_pager()
        raw = t.raw_holding(b"\x1b[?1007h")
        self.assertIn(b"\x1b[?1007h", raw)
        self.assertNotIn(b"\x1b[?1000h", raw)
        self.assertNotIn(b"\x1b[?1002h", raw)
        self.assertNotIn(b"\x1b[?1006h", raw)
        self.assertEqual(t.state()["mouse_any_flag"], "0")
        t.send_bytes(b"\x1bOB\x1bOB\x1bOB")
        self.wait_for_page(t, self.LINES, 3, what="three wheel steps down")
        t.send_bytes(b"\x1bOA")
        self.wait_for_page(t, self.LINES, 2, what="one wheel step up")

    def test_mouse_reports_are_read_whole(self):
        # Where something else left mouse reporting on, the wheel comes as reports:
        # each is read whole, the wheel moving by lines, a button doing nothing. In the
        # old form ESC [ M and three bytes, a byte of the report can be any character:
        # at column 15 it is a slash, which as a key would open the search prompt.
        t = self.start_pager()
        reports = [
            (b"\x1b[Ma!!", 1),                      # the old form's wheel down
            (b"\x1b[<65;15;1M", 2),                 # SGR's wheel down
            (b"\x1b[Ma/!\x1b[Ma/!", 4),             # two at column 15, in one write
            (b"\x1b[M /!\x1b[M#/!\x1b[B", 5),       # button 1 pressed and released there, then Down
            (b"\x1b[M`/!", 4),                      # the old form's wheel up at column 15
            (b"\x1b[<64;15;1M", 3),                 # SGR's wheel up
        ]
        for sent, top in reports:
            t.send_bytes(sent)
            self.wait_for_page(t, self.LINES, top, what="after %r" % sent)
            self.assertEqual(t.rows()[23].strip(), "", "the status rows after %r" % sent)
        t.keys("Escape")
        self.assertEqual(t.exit_code(), 0)

    def test_ctrl_l_repaints_what_the_pager_shows(self):
        # Something else writes to the terminal: a cleared screen, text in colours, a
        # scrolling region of a few rows, the cursor keys' normal mode. Ctrl-L paints
        # the page whole again from what the pager shows, with its settings, so that
        # a move by one line after it scrolls the whole text area; at the search
        # prompt the prompt, its echo and the cursor come back, and the typing goes
        # on.
        t = self.start_pager()
        t.keys("PageDown")
        self.wait_for_page(t, self.LINES, 23)
        tty = t.tmux("display", "-p", "-t", "pane", "#{pane_tty}").strip()

        def scribble(mark):
            with open(tty, "wb") as terminal:
                terminal.write(b"\x1b[2J\x1b[5;10r\x1b[?1l\x1b[H\x1b[31;44m%s\x1b[12;3Hmore %s" % (mark, mark))
            t.wait_for_rows("the scribble", lambda rows: rows[11].startswith("  more " + mark.decode()))

        scribble(b"garbage")
        t.keys("C-l")
        self.wait_for_page(t, self.LINES, 23, what="the page repainted")
        self.assertEqual(self.mismatches(t.screen(), [[(0x20, 0x07)] * 80] * 2, first_row=23), [], "status rows")
        t.keys("Down")
        self.wait_for_page(t, self.LINES, 24, what="Down after the repaint")
        t.keys("/")
        t.wait_for_text(24, "(F10 will repeat this search)")
        t.type("Line 4")
        t.wait_for_text(23, "Search:Line 4")
        scribble(b"noise")
        t.keys("C-l")
        t.wait_for_text(23, "Search:Line 4")
        t.wait_for_text(24, "(F10 will repeat this search)")
        self.wait_for_page(t, self.LINES, 24, what="the page behind the prompt")
        t.wait_for_state("the cursor behind the echo",
                         lambda s: (s["cursor_flag"], s["cursor_y"], s["cursor_x"]) == ("1", "23", "13"))
        t.type("5")
        t.keys("Enter")
        self.wait_for_page(t, self.LINES, 45, what="the page from the match")
        t.keys("Escape")
        self.assertEqual(t.exit_code(), 0)
        self.assert_terminal_given_back(t)

    def test_keys_in_other_forms(self):
        # The forms other terminals send, and the keyboard protocol's, move the page
        # as the keys do; a modified key the pager has no use for moves nothing.
        t = self.start_pager(term="xterm-256color")
        last_top = len(self.LINES) + 2 - TEXT_ROWS
        steps = [
            (b"\x1b[6;2~", 23, 0),        # Shift-PgDn, xterm's form: PgDn, as on the PC
            (b"\x1b[57422u", 46, 0),      # the protocol's keypad PgDn
            (b"\x1b[7~", 0, 0),           # rxvt's Home
            (b"\x1b[57420u", 1, 0),       # the keypad's Down
            (b"\x1b[1;5B\x1b[C", 1, 1),   # Ctrl-Down (nothing), then Right
            (b"\x1b[8~", last_top, 1),    # rxvt's End
            (b"\x1b[5;2~", last_top - 23, 1),  # Shift-PgUp
            (b"\x1bOH", 0, 0),            # Home in the cursor keys' application form
        ]
        for sent, top, offset in steps:
            t.send_bytes(sent)
            self.wait_for_page(t, self.LINES, top, offset, what="after %r" % sent)
        t.send_bytes(b"\x1b[27u")           # Esc of the keyboard protocol
        self.assertEqual(t.exit_code(), 0)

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

    def test_suspend_and_continue(self):
        # Ctrl-Z gives the terminal back while the pager is stopped; fg continues it,
        # and it takes the terminal again and repaints the page it showed. An
        # interactive shell runs it, since only job control can stop and continue it.
        t = self.open()
        t.write("sixty.txt", crlf_file(self.LINES))
        t.run_job_shell()
        t.type('"$PAGER" "$DIR/sixty.txt"')
        t.keys("Enter")
        self.wait_for_page(t, self.LINES, 0, what="the first page")
        t.keys("PageDown")
        self.wait_for_page(t, self.LINES, 23)

        def given_back():
            state = t.state()
            self.assertEqual((state["alternate_on"], state["cursor_flag"], state["keypad_cursor_flag"]), ("0", "1", "0"))
            self.assertEqual(row_text(t.screen()[0]).rstrip(), "before")
        t.stop_and_continue(while_stopped=given_back)
        self.wait_for_page(t, self.LINES, 23, what="the page repainted")
        self.assertEqual(t.state()["alternate_on"], "1")
        t.keys("Down")
        self.wait_for_page(t, self.LINES, 24, what="Down after continuing")
        t.keys("Escape")
        t.wait_for_state("the normal screen", lambda s: s["alternate_on"] == "0" and s["cursor_flag"] == "1")
        t.type("echo $?")
        t.keys("Enter")
        t.wait_for("the exit status", lambda s: any(row_text(r).rstrip() == "0" for r in s))

    def test_long_mode_capabilities(self):
        # A description of our own whose alternate screen and keypad strings are long
        # (125 and 53 bytes, padded with attribute resets): the bytes that take the
        # terminal again after Ctrl-Z hold both whole, and nothing else of the
        # session's is harmed (the Esc's wait for more bytes works and ends with 0).
        t = self.open()
        described = t.path("terminfo")
        source = subprocess.run(["infocmp", "-1", "-x", "tmux-256color"], stdout=subprocess.PIPE, check=True).stdout
        source = source.replace(b"tmux-256color|", b"pager-test-long|", 1)
        long_smcup = b"\\E[?1049h" + b"\\E[m" * 39
        long_smkx = b"\\E[?1h\\E=" + b"\\E[m" * 15
        source = b"".join(b"\tsmcup=%s,\n" % long_smcup if line.strip().startswith(b"smcup=") else
                          b"\tsmkx=%s,\n" % long_smkx if line.strip().startswith(b"smkx=") else line
                          for line in source.splitlines(True))
        t.write("long.src", source)
        subprocess.run(["tic", "-x", "-o", described, t.path("long.src")], check=True)
        t.write("sixty.txt", crlf_file(self.LINES))
        t.run_job_shell(env={"TERMINFO": described, "TERM": "pager-test-long"})
        t.type('"$PAGER" "$DIR/sixty.txt"')
        t.keys("Enter")
        self.wait_for_page(t, self.LINES, 0, what="the first page")
        t.keys("Down")
        self.wait_for_page(t, self.LINES, 1)
        before = t.stop_and_continue(while_stopped=lambda: len(t.raw()))
        self.wait_for_page(t, self.LINES, 1, what="the page repainted")
        entered = (long_smcup + long_smkx + b"\\E[?1007h").replace(b"\\E", b"\x1b")
        self.assertIn(entered, t.raw_holding(entered, since=before)[before:], "the bytes that take the terminal again")
        t.keys("Down")
        self.wait_for_page(t, self.LINES, 2, what="Down after continuing")
        t.keys("Escape")
        t.wait_for_state("the normal screen", lambda s: s["alternate_on"] == "0" and s["cursor_flag"] == "1")
        t.type('echo "status $?"')
        t.keys("Enter")
        t.wait_for("the exit status", lambda s: any(row_text(r).rstrip() == "status 0" for r in s))

    def test_resize_repaints_what_fits(self):
        t = self.start_pager(width=100, height=30)
        t.keys("PageDown")
        self.wait_for_page(t, self.LINES, 23)
        t.resize(50, 20)
        page = expected_page(self.LINES, 23, 0, 80)
        self.wait_for_cells(t, "the part that fits", [row[:50] for row in page[:20]])
        t.resize(120, 40)
        self.wait_for_page(t, self.LINES, 23, what="the whole page again")
        # The status rows come after the page in the repaint: waited for, not taken
        # from the screen that showed the page.
        screen = self.wait_for_cells(t, "the blank status rows", [[(0x20, 0x07)] * 80] * 2, first_row=23)
        self.assertEqual(self.mismatches(screen, expected_page(self.LINES, 23, 0, 80)), [])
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
        t.run(t.write("hay.txt", crlf_file(self.LINES)))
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
        raw = t.raw_holding(b"Not Found!")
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

    def test_searching_shows_before_the_search_ends(self):
        # A search through 64 KiB that finds nothing: "Searching" reaches the terminal
        # before "Not Found!" takes its place, in every display kind (in 40 columns and
        # in monochrome the messages are written straight to video memory).
        lines = [b"%05d the quick brown fox jumps over the lazy dog" % i for i in range(1300)]
        kinds = [("80 columns", 100, "tmux-256color"), ("40 columns", 60, "tmux-256color"), ("monochrome", 90, "vt100")]
        for name, width, term in kinds:
            with self.subTest(name):
                t = self.open(width=width, height=25, term=term)
                path = t.write("big.txt", crlf_file(lines))
                self.assertGreaterEqual(os.path.getsize(path), 65536)
                t.run(path)
                t.wait_for_text(1, "00000 the quick")
                t.keys("/")
                t.wait_for_text(23, "Search:")
                t.type("zebra")
                t.keys("Enter")
                t.wait_for_text(24, "Not Found!")
                raw = t.raw_holding(b"Not Found!")
                searching = raw.find(b"Searching")
                self.assertGreaterEqual(searching, 0, "Searching never reached the terminal")
                self.assertLess(searching, raw.rfind(b"Not Found!"))

    def test_mouse_report_while_typing(self):
        # A wheel step while the search text is typed is no character: the three bytes
        # behind the old form's ESC [ M are the report's, not the text's.
        t = self.start_pager()
        self.prompt(t)
        t.type("need")
        t.send_bytes(b"\x1b[M`!!\x1b[<65;15;1M\x1b[M /!")
        t.type("le")
        expected = self.status_rows([(b"Search:", 0x70), (b"needle", 0x07)], [(b"(F10 will repeat this search)", 0x0E)])
        self.wait_for_cells(t, "the echo without the reports", expected, first_row=23)
        t.keys("Enter")
        self.wait_for_page(t, self.LINES, 30, what="the page from the first match")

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

    def test_text_sent_with_the_slash_is_kept(self):
        # / with the search text and Enter in one write, as a paste sends them: every
        # byte behind the / is the line's. Keys before the / still act as keys.
        for name, burst, top in [("the text and Enter", b"/needle\r", 30),
                                 ("keys before the slash", b"\x1b[6~/capitals\r", 35),
                                 ("a rubout in the burst", b"/needlx\x7fe\r", 30)]:
            with self.subTest(name):
                t = self.start_pager()
                t.send_bytes(burst)
                self.wait_for_page(t, self.LINES, top, what="the page from the match")
                self.wait_for_cells(t, "blank status rows", self.status_rows([], []), first_row=23)

# ---- Names and files that cannot be opened ---------------------------------------

class FailedOpens(TerminalCase):
    """Every file that cannot be opened: "FILE NOT FOUND!!" on standard output, the
    name and the reason on standard error, exit code 1, and not a byte written to
    the terminal."""

    def test_table(self):
        long_name = "a" * 4096
        cases = [
            # name, shell words after the pager, set-up in the pane's directory, the
            # name and reason on standard error
            ("missing file", "no-such-file.txt", None, "no-such-file.txt: No such file or directory"),
            ("a missing directory", "/nonexistent/file.txt", None, "/nonexistent/file.txt: No such file or directory"),
            ("empty name (an empty argument)", '""', None, "'': No such file or directory"),
            ("a name of blanks", '"   "', None, "'   ': No such file or directory"),
            ("a directory", '"$DIR"', None, "{dir}: Is a directory"),
            ("the root directory", "/", None, "/: Is a directory"),
            ("a file without read permission", "locked.txt", "locked", "locked.txt: Permission denied"),
            ("a name of 4,096 characters", long_name, None, long_name + ": File name too long"),
            ("a name that loops (symbolic links)", "loop", "loop", "loop: Too many levels of symbolic links"),
            ("a name made of escape sequences", "\"$(printf '\\033]2;TITLE\\007\\033c')\"", None,
             "$'\\e]2;TITLE\\a\\ec': No such file or directory"),
        ]
        for name, args, setup, reason in cases:
            with self.subTest(name):
                p = self.pane()
                command = '$RUN_PAGER %s > "$DIR/stdout" 2> "$DIR/stderr"' % args
                if setup == "locked":
                    p.write("locked.txt", b"secret\r\n")
                    os.chmod(p.path("locked.txt"), 0)
                    command = unprivileged(p, command)
                elif setup == "loop":
                    os.symlink("loop", p.path("loop"))
                p.start(command)
                self.assertEqual(p.exit_code(), 1)
                self.assertEqual(p.read("stdout"), NOT_FOUND)
                self.assertEqual(p.read("stderr").decode(),
                                 "%s: %s\n" % (os.path.basename(PAGER), reason.replace("{dir}", p.dir)))
                self.assert_terminal_as_found(p, untouched=True)

    def test_unprivileged_run_reads_a_readable_file(self):
        # The check of the locked file above is meaningful only if the same dropped
        # privileges can open an ordinary file: this one opens and shows.
        p = self.pane()
        p.write("open.txt", b"readable\r\n")
        p.start(unprivileged(p, '$RUN_PAGER open.txt > "$DIR/stdout" 2> "$DIR/stderr"'))
        p.wait_for_text(1, "readable")
        self.quit(p)

    def test_long_name_is_not_cut(self):
        # A name longer than the 127 bytes of a DOS command tail is not cut there: the
        # file named by its first 127 bytes is not opened.
        p = self.pane()
        p.write("b" * 127, b"the first 127\r\n")
        p.start('$RUN_PAGER %s > "$DIR/stdout" 2> "$DIR/stderr"' % ("b" * 200))
        self.assertEqual(p.exit_code(), 1)
        self.assertEqual(p.read("stdout"), NOT_FOUND)
        self.assertEqual(p.read("stderr").decode(),
                         "%s: %s: No such file or directory\n" % (os.path.basename(PAGER), "b" * 200))
        self.assert_terminal_as_found(p, untouched=True)


# ---- A writer for the FIFOs of Sources ---------------------------------------------

class FifoWriter:
    """Opens a FIFO for writing in a thread of its own (which waits for the reader),
    writes `parts` with `pause` seconds between them (or, with `gate`, once that event
    is set), and closes it, or with `hold` keeps it open until finish()."""

    def __init__(self, path, parts, pause=0.0, hold=False, gate=None):
        self.opened = threading.Event()
        self.release = threading.Event()
        self.gate = gate
        self.thread = threading.Thread(target=self.run, args=(path, parts, pause, hold), daemon=True)
        self.thread.start()

    def run(self, path, parts, pause, hold):
        try:
            fd = os.open(path, os.O_WRONLY)
        except OSError:
            return
        self.opened.set()
        try:
            for i, part in enumerate(parts):
                if i and self.gate is not None:
                    self.gate.wait(RUN_LIMIT_SECONDS + 10)
                elif i:
                    time.sleep(pause)
                os.write(fd, part)
            if hold:
                self.release.wait(RUN_LIMIT_SECONDS + 10)
        except OSError:
            pass
        finally:
            os.close(fd)

    def finish(self):
        self.release.set()
        if self.gate is not None:
            self.gate.set()
        if not self.opened.is_set():
            # Nobody opened the reading end: open it ourselves so the writer's open ends.
            try:
                fd = os.open(self.thread._args[0], os.O_RDONLY | os.O_NONBLOCK)
                os.close(fd)
            except OSError:
                pass
        self.thread.join(5)


# ---- Terminal escape sequences in the file -----------------------------------------

# Each line carries one sequence that would change the terminal if it reached it raw.
ESCAPE_LINES = [
    (b"title OSC 0: ", b"\x1b]0;OSC-0-TITLE\x07"),
    (b"title OSC 2: ", b"\x1b]2;OSC-2-TITLE\x1b\\"),
    (b"clipboard OSC 52: ", b"\x1b]52;c;aGVsbG8=\x07"),
    (b"cursor report CSI 6n: ", b"\x1b[6n"),
    (b"full reset: ", b"\x1bc"),
    (b"alternate screen off: ", b"\x1b[?1049l"),
    (b"hide the cursor: ", b"\x1b[?25l"),
    (b"mouse reporting on: ", b"\x1b[?1000h\x1b[?1006h"),
    (b"keypad mode: ", b"\x1b="),
    (b"insert mode: ", b"\x1b[4h"),
    (b"scroll region: ", b"\x1b[5;10r"),
    (b"clear the screen: ", b"\x1b[2J\x1b[H"),
    (b"colours: ", b"\x1b[41;33;5m"),
    (b"tmux pass-through: ", b"\x1bPtmux;\x1b\x1b]2;PASS\x07\x1b\\"),
    (b"8-bit CSI and OSC: ", b"\x9b6n\x9d2;C1-TITLE\x9c"),
    (b"bell: ", b"\x07\x07"),
]


class EscapeSequences(TerminalCase):
    """A file of terminal escape sequences: every byte shows as a glyph, not one
    reaches the terminal raw, and title, clipboard and modes stay as they were."""

    def test_file_of_escape_sequences(self):
        # On each display kind: 80-column colour, 40-column colour (a terminal of 60
        # columns) and monochrome (a terminal type without colours).
        for name, width, mono in [("80 columns", 80, False), ("40 columns", 60, False), ("monochrome", 80, True)]:
            with self.subTest(name):
                self.check_escape_sequences(width, mono)

    def check_escape_sequences(self, width, mono):
        columns = 40 if width < 80 else 80
        p = self.pane(width, 25)
        p.write("escapes.txt", b"".join(label + seq + b" end\r\n" for label, seq in ESCAPE_LINES))
        prefix = ""
        if mono:
            # The pane's own terminal type without its colours: the same keys, no colours.
            description = subprocess.run(["infocmp", "-x", "tmux-256color"], capture_output=True, check=True).stdout
            kept = [f for f in description.decode().replace("\n\t", " ").split(", ")
                    if not f.strip().startswith(("colors#", "pairs#", "setaf=", "setab=", "op="))]
            source = ", ".join(kept).replace("tmux-256color|", "tmux-mono|", 1)
            p.write("mono.src", source.encode())
            subprocess.run(["tic", "-x", "-o", p.path("terminfo"), p.path("mono.src")], check=True,
                           capture_output=True)
            prefix = 'TERMINFO="$DIR/terminfo" TERM=tmux-mono '
        p.start(prefix + '$RUN_PAGER escapes.txt > "$DIR/stdout" 2> "$DIR/stderr"')
        rows = p.wait_for_text(1, "title OSC 0: ←]0;OSC-0-TITLE• end"[:columns])
        for r, (label, seq) in enumerate(ESCAPE_LINES, start=1):
            shown = (label + seq + b" end").decode("cp437").replace("\x1b", glyph(0x1B)).replace("\x07", glyph(0x07))
            self.assertEqual(rows[r][:columns].rstrip(), shown[:columns].rstrip(), "row %d" % r)
        # Move, scroll sideways and search, so that every row is drawn a few times.
        p.keys("Down", "Right", "Right", "Left", "Left", "End", "Home")
        p.keys("/")
        p.wait_for_text(23, "Search:")
        p.type("osc 52")
        p.keys("Enter")
        p.wait_for_text(0, "clipboard OSC 52: ←]52;c;aGVsbG8=• end"[:columns])
        p.keys("Home")
        p.wait_for_text(0, TOP_BANNER_TEXT[:columns])
        self.assertEqual(p.modes()["pane_title"], p.modes_before["pane_title"])
        self.quit(p)
        # Not one of the file's sequences went out as it stands in the file, and the
        # pager itself writes no OSC and no bell.
        raw = p.raw_between()
        for label, seq in ESCAPE_LINES:
            self.assertNotIn(label + seq, raw, "%s reached the terminal raw" % label.decode())
        self.assertNotIn(b"\x1b]", raw, "an OSC reached the terminal")
        self.assertNotIn(b"\x07", raw, "a bell reached the terminal")
        self.assertNotIn(b"\x9b", raw, "an 8-bit CSI reached the terminal")


# ---- Standard output, the terminal and its size ---------------------------------------

class Outputs(TerminalCase):
    """The pager shows on /dev/tty whatever standard output is; its only message goes
    to standard output, and where that cannot take it the exit code stays."""

    def test_stdout_a_file(self):
        p = self.pane()
        p.write("two.txt", b"ab\r\ncd\r\n")
        self.view(p, "two.txt")
        self.quit(p)  # which checks that standard output got nothing

    def test_stdout_the_terminal(self):
        # The message of a failed open on the terminal itself, nothing else.
        p = self.pane()
        p.start('$RUN_PAGER missing.txt 2> "$DIR/stderr"')
        self.assertEqual(p.exit_code(), 1)
        self.assertEqual(p.raw_between(), NOT_FOUND_ON_TERMINAL)
        self.assert_terminal_as_found(p)

    def test_stdout_that_takes_nothing(self):
        # A full device takes nothing; closed, descriptor 1 is free and the terminal,
        # opened next, takes it, so the message shows on the terminal.
        for name, redirect, shown in [("a full device", "> /dev/full", b""),
                                      ("closed", ">&-", b"")]:
            with self.subTest(name):
                p = self.pane()
                p.start('$RUN_PAGER missing.txt %s 2> "$DIR/stderr"' % redirect)
                self.assertEqual(p.exit_code(), 1)
                self.assertEqual(p.read("stderr").decode(),
                                 "%s: missing.txt: No such file or directory\n" % os.path.basename(PAGER))
                self.assert_terminal_as_found(p, untouched=True, echo=shown)

    def test_stdout_a_pipe_nobody_reads(self):
        p = self.pane()
        p.start('{ sleep 0.2; $RUN_PAGER missing.txt 2> "$DIR/stderr"; echo $? > "$DIR/pager.rc"; } | true')
        p.exit_code()
        self.assertEqual(int(p.read("pager.rc")), 1)


class TerminalSizes(TerminalCase):
    """The smallest terminal works; a resize while viewing, even below the smallest
    size, only changes what is shown (too small a terminal: see Refusals)."""

    def test_smallest_size_works(self):
        p = self.pane(40, 24)
        p.write("two.txt", b"ab\r\n")
        self.view(p, "two.txt", first_row=TOP_BANNER_TEXT[:40])
        self.quit(p)

    def test_resize_while_viewing(self):
        p = self.pane(80, 25)
        p.write("lines.txt", b"".join(b"Line %d\r\n" % n for n in range(1, 61)))
        self.view(p, "lines.txt")
        for width, height in [(20, 8), (1, 1), (200, 60), (39, 24), (80, 25)]:
            p.resize(width, height)
            time.sleep(0.1)
            p.keys("Down")
        p.wait_for_text(0, "Line 5")
        p.keys("PageDown")
        p.wait_for_text(0, "Line 28")
        self.quit(p)


def wait_until_asleep(pid, timeout=5.0):
    """Waits until `pid` sleeps (state S in /proc: in a wait of the kernel's, such as
    an open or a read that waits for its data), and a moment more."""
    deadline = time.time() + timeout
    while True:
        with open("/proc/%d/stat" % pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "S":
                break
        if time.time() > deadline:
            raise AssertionError("process %d never waited" % pid)
        time.sleep(0.01)
    time.sleep(0.2)


def process_alive(pid):
    """Whether `pid` runs (a zombie that only waits for its parent does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# ---- Signals ------------------------------------------------------------------------------

# What bash prints for a program that a signal killed (none for SIGINT).
SHELL_REPORT = {signal.SIGINT: b"", signal.SIGQUIT: b"Quit", signal.SIGTERM: b"Terminated", signal.SIGHUP: b"Hangup"}

class Signals(TerminalCase):
    """Ctrl-C, Ctrl-\\ and the signals SIGINT, SIGQUIT, SIGTERM and SIGHUP, while
    viewing and while the search text is typed: exit code 128 + the signal, the
    terminal as it was found and the screen as it was before."""

    def test_table(self):
        ways = [("Ctrl-C", "C-c", signal.SIGINT), ("Ctrl-\\", "C-\\", signal.SIGQUIT)] + [
            (signal.Signals(n).name, None, n) for n in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP)]
        for name, key, number in ways:
            for moment in ["viewing", "typing the search text"]:
                with self.subTest("%s while %s" % (name, moment)):
                    p = self.pane()
                    p.write("lines.txt", b"".join(b"Line %d\r\n" % n for n in range(1, 61)))
                    self.view(p, "lines.txt")
                    p.keys("PageDown")
                    p.wait_for_text(0, "Line 23")
                    if moment != "viewing":
                        p.keys("/")
                        p.wait_for_text(23, "Search:")
                        p.type("Line 4")
                        p.wait_for_text(23, "Search:Line 4")
                    if key:
                        p.keys(key)
                    else:
                        p.signal(number)
                    self.assertEqual(p.exit_code(), 128 + number)
                    # The pager says nothing; the shell may report the signal that
                    # killed it.
                    self.assertIn(p.read("stderr"), [b"", b"%s\n" % SHELL_REPORT[number]])
                    self.assert_terminal_given_back(p)

    def test_shell_loop_stops_at_one_ctrl_c(self):
        # The pager dies of the signal after giving the terminal back, so the shell
        # ends the whole loop rather than going on to the next file.
        p = self.pane()
        for name in "abc":
            p.write("%s.txt" % name, crlf_file([b"file %s" % name.encode()]))
        p.start('PS1="$ " bash --norc --noprofile -i')
        p.wait_for_text(1, "$ ")
        p.type('for f in a b c; do $PAGER "$DIR/$f.txt"; done; echo "loop went on"')
        p.keys("Enter")
        p.wait_for_text(1, "file a")
        p.keys("C-c")
        p.wait_for_state("the normal screen", lambda s: s["alternate_on"] == "0")
        p.type("echo status $?")
        p.keys("Enter")
        p.wait_for("the status of the loop", lambda s: any(row_text(r).rstrip() == "status 130" for r in s))
        text = "\n".join(row_text(r) for r in p.screen())
        self.assertNotIn("loop went on", text.replace('echo "loop went on"', ""))
        self.assertNotIn(b"file b", p.raw_holding(b"status 130"))

    def test_terminal_hangs_up(self):
        # The pane is closed under the pager, while viewing and while typing the
        # search text: the pager ends within moments (on the hangup, or on the
        # terminal's end of input) rather than spinning or waiting for ever.
        for moment in ["viewing", "typing the search text"]:
            with self.subTest(moment):
                p = self.pane()
                p.write("lines.txt", b"".join(b"Line %d\r\n" % n for n in range(1, 61)))
                self.view(p, "lines.txt")
                if moment != "viewing":
                    p.keys("/")
                    p.wait_for_text(23, "Search:")
                pid = p.pid()
                p.kill_server()
                deadline = time.time() + 5
                while process_alive(pid):
                    self.assertLess(time.time(), deadline, "the pager outlived its terminal")
                    time.sleep(0.02)

    def test_paste_of_random_bytes(self):
        # 64 KiB of random bytes pasted into the running pager: keys, escape sequences
        # and a search text among them. Then Enter ends a search that may be open,
        # and Esc quits.
        p = self.pane()
        p.write("lines.txt", b"".join(b"Line %d\r\n" % n for n in range(1, 61)))
        # No break keys and no C2h: the terminal echoes what the pager leaves unread,
        # and C2h with the next byte is a C1 control (CSI, OSC) for a UTF-8 terminal.
        noise = bytes(b for b in os.urandom(65536 * 2) if b not in (0x03, 0x1C, 0x1A, 0x04, 0xC2))[:65536]
        p.write("noise.bin", noise)
        self.view(p, "lines.txt")
        p.paste(p.read("noise.bin"))
        time.sleep(1.0)
        # On a busy machine the pager may still be reading the paste, so that an Esc
        # sent too early lands inside an unfinished sequence of the noise: try again
        # for a while.
        deadline = time.time() + 15
        while not p.ended() and time.time() < deadline:
            p.keys("Enter")
            time.sleep(0.2)
            p.keys("Escape")
            time.sleep(0.5)
        self.assertEqual(p.exit_code(), 0)
        # An Esc among the noise may end the pager before it has read the whole
        # paste; the terminal then echoes the rest, as it echoes any type-ahead.
        self.assert_terminal_as_found(p, typed_ahead=True)


class TwentyFourRows(TerminalCase):
    """Terminals of 24 rows: the 23 text rows, and on the last row the prompt row
    while it holds anything, else the message row."""

    LINES = Search.LINES

    def status_row(self, parts, columns):
        row = [(b, attribute) for text, attribute in parts for b in text]
        return [row + [(0x20, 0x07)] * (columns - len(row))]

    def test_paging_and_search(self):
        for width in (80, 40):
            with self.subTest("%d x 24" % width):
                t = self.open(width=width, height=24)
                t.run(t.write("hay.txt", crlf_file(self.LINES)))
                self.wait_for_cells(t, "the first page", expected_page(self.LINES, 0, 0, width))
                t.keys("PageDown")
                self.wait_for_cells(t, "the second page", expected_page(self.LINES, 23, 0, width))
                t.keys("/")
                self.wait_for_cells(t, "the prompt", self.status_row([(b"Search:", 0x70)], width), first_row=23)
                t.type("haystack")
                self.wait_for_cells(t, "the prompt with the echo",
                                    self.status_row([(b"Search:", 0x70), (b"haystack", 0x07)], width), first_row=23)
                t.wait_for_state("the cursor behind the echo",
                                 lambda s: (s["cursor_flag"], s["cursor_y"], s["cursor_x"]) == ("1", "23", "15"))
                before = len(t.raw_holding(b"haystack"))
                t.keys("Enter")
                self.wait_for_cells(t, "Not Found!", self.status_row([(b"Not Found!", 0x0F)], width), first_row=23)
                self.assertEqual(t.state()["cursor_flag"], "0", "the cursor stayed visible")
                raw = t.raw_holding(b"Not Found!", since=before)
                self.assertLess(raw.rfind(b"Searching"), raw.rfind(b"Not Found!"))
                self.assertGreater(raw.rfind(b"Searching"), raw.rfind(b"haystack"), "Searching was not shown")
                t.keys("/")
                t.wait_for_text(23, "Search:")
                t.type("needle")
                t.keys("Enter")
                self.wait_for_cells(t, "the page from the first match", expected_page(self.LINES, 30, 0, width))
                self.wait_for_cells(t, "a blank last row", self.status_row([], width), first_row=23)
                t.keys("Escape")
                self.assertEqual(t.exit_code(), 0)
                self.assert_terminal_given_back(t)


if __name__ == "__main__":
    PAGER = sys.argv.pop(1)
    unittest.main()
