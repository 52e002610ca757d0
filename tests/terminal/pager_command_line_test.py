# SPDX-License-Identifier: MIT
"""The Linux pager's command line, end to end in a real terminal (tmux), typed as a
user types it: --help, --version, usage errors, the reason of a failed open on
standard error, names of any length opened exactly, standard input, Unix text
(-u), and outside texts (TERM, file names, options) quoted in messages so that no
control byte reaches the terminal.

Usage: pager_command_line_test.py PAGER VERSION [unittest arguments]
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

from pager_terminal_test import END_BANNER, TEXT_ROWS, TOP_BANNER, crlf_file, expected_page, numbered_lines
from pbtest.pc import glyph
from pbtest.screen import pc_look
from pbtest.tmux import ProgramPane
from pbtest.unprivileged import unprivileged

PAGER = None
VERSION = None
NAME = None  # the program's name in its messages: the last part of PAGER

NOT_FOUND = b"FILE NOT FOUND!!      \r\n"
UNTOUCHED = b"before\r\nafter\r\n"  # the pane's output when the pager wrote nothing to it


class Case(unittest.TestCase):
    def open(self, width=100, height=30, term="tmux-256color"):
        t = ProgramPane(PAGER, width, height, term)
        self.addCleanup(t.close)
        return t

    def mismatches(self, screen, rows):
        found = []
        for r, row in enumerate(rows):
            for c, (byte, attribute) in enumerate(row):
                cell = screen[r][c]
                if cell.char != glyph(byte) or cell.look() != pc_look(attribute):
                    found.append("row %d column %d: %r, expected %r" % (r, c, cell, glyph(byte)))
        return found

    def wait_for_page(self, t, lines, top, offset=0, what="the page", blank_status=False):
        """Waits for the page (with `blank_status`, and the blank status rows below it:
        the whole frame, not a part of it still on its way); the screen."""
        rows = expected_page(lines, top, offset, 80) + ([[(0x20, 0x07)] * 80] * 2 if blank_status else [])
        try:
            return t.wait_for("%s (line %d on top)" % (what, top), lambda s: not self.mismatches(s, rows))
        except AssertionError as failure:
            raise AssertionError("%s\n%s" % (failure, "\n".join(self.mismatches(t.screen(), rows)[:8]))) from None

    def title(self, t):
        return t.modes()["pane_title"].strip()

    def assert_untouched(self, t):
        self.assertEqual(t.raw(), UNTOUCHED, "the terminal was written to")
        self.assertEqual(t.read("stty.after"), t.read("stty.before"))

    def quit(self, t):
        t.keys("Escape")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(t.read("stdout"), b"")
        self.assertEqual(t.read("stderr"), b"")


class Usage(Case):
    """--help, --version and mistakes on the command line: nothing on the terminal,
    the usage or one line naming the mistake, exit status 0 or 2."""

    def test_help_and_version(self):
        help_text = None
        for args in [["--help"], ["-h"], ["--he"], ["-uh", "file.txt"], ["a.txt", "b.txt", "--help"]]:
            with self.subTest(" ".join(args)):
                t = self.open()
                t.run(*args)
                self.assertEqual(t.exit_code(), 0)
                self.assertEqual(t.read("stderr"), b"")
                out = t.read("stdout").decode()
                self.assertTrue(out.startswith("Usage: %s [OPTION]... [--] [FILE]\n" % NAME), out)
                for word in ["--unix", "--help", "--version", "DOSPAGER", "Exit status"]:
                    self.assertIn(word, out)
                if help_text is not None:
                    self.assertEqual(out, help_text)
                help_text = out
                self.assert_untouched(t)
        t = self.open()
        t.run("--version", env={"DOSPAGER": "-u"})
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(t.read("stdout"), b"dospager %s\n" % VERSION.encode())
        self.assertEqual(t.read("stderr"), b"")
        self.assert_untouched(t)

    def test_mistakes(self):
        hint = "; try '%s --help'\n" % NAME
        cases = [
            # name, arguments, DOSPAGER, the line on standard error
            ("unknown long option", ["--bogus", "two.txt"], None, "unknown option '--bogus'" + hint),
            ("unknown short option", ["-x", "two.txt"], None, "unknown option '-x'" + hint),
            ("unknown letter in a bundle", ["-ux", "two.txt"], None, "unknown option '-x'" + hint),
            ("a value for an option", ["--unix=yes", "two.txt"], None, "option '--unix=yes' takes no value" + hint),
            ("two files", ["two.txt", "two.txt"], None, "one FILE at most, but also '{two}'" + hint),
            ("three files", ["two.txt", "b c", "d"], None, "one FILE at most, but also 'b c'" + hint),
            ("unknown option in DOSPAGER", ["two.txt"], "-u --bogus", "unknown option '--bogus' in DOSPAGER" + hint),
            ("a file in DOSPAGER", ["two.txt"], "-u two.txt", "DOSPAGER holds options only, not 'two.txt'" + hint),
        ]
        for name, args, variable, line in cases:
            with self.subTest(name):
                t = self.open()
                t.write("two.txt", crlf_file([b"ab"]))
                args = [t.path(a) if a == "two.txt" else a for a in args]
                line = line.replace("{two}", t.path("two.txt"))
                t.run(*args, env={"DOSPAGER": variable})
                self.assertEqual(t.exit_code(), 2)
                self.assertEqual(t.read("stderr").decode(), "%s: %s" % (NAME, line))
                self.assertEqual(t.read("stdout"), b"")
                self.assert_untouched(t)

    def test_no_file_and_standard_input_a_terminal(self):
        t = self.open()
        t.run(shell='"$PAGER" < /dev/tty')
        self.assertEqual(t.exit_code(), 2)
        self.assertEqual(t.read("stderr").decode(),
                         "%s: no FILE given, and standard input is a terminal\n"
                         "Usage: %s [OPTION]... [--] [FILE]\n"
                         "Try '%s --help' for more.\n" % (NAME, NAME, NAME))
        self.assertEqual(t.read("stdout"), b"")
        self.assert_untouched(t)

    def test_file_a_terminal(self):
        # A FILE that is a terminal would make the keyboard the text, read until
        # Ctrl-D: refused as a terminal on standard input is, whatever names it.
        usage = "Usage: %s [OPTION]... [--] [FILE]\nTry '%s --help' for more.\n" % (NAME, NAME)
        cases = [
            # name, shell command line, the first line's words behind the program's name
            ("the controlling terminal", '"$PAGER" /dev/tty', "FILE /dev/tty is a terminal"),
            ("the terminal by its own name", '"$PAGER" "$(tty)"', "FILE {tty} is a terminal"),
            ("standard input by name", '"$PAGER" /dev/stdin < /dev/tty', "FILE /dev/stdin is a terminal"),
            ("- with standard input a terminal", '"$PAGER" - < /dev/tty', "FILE -, standard input, is a terminal"),
            ("after -u and --", '"$PAGER" -u -- /dev/tty', "FILE /dev/tty is a terminal"),
            ("a link to it, with a blank in its name", 'ln -s /dev/tty "$DIR/my tty" && "$PAGER" "$DIR/my tty"',
             "FILE '{dir}/my tty' is a terminal"),
        ]
        for name, shell, line in cases:
            with self.subTest(name):
                t = self.open()
                t.run(shell=shell)
                self.assertEqual(t.exit_code(timeout=10), 2)
                tty = t.tmux("display", "-p", "-t", "pane", "#{pane_tty}").strip()
                line = line.replace("{tty}", tty).replace("{dir}", t.dir)
                self.assertEqual(t.read("stderr").decode(), "%s: %s\n%s" % (NAME, line, usage))
                self.assertEqual(t.read("stdout"), b"")
                self.assert_untouched(t)

    def test_double_dash_ends_the_options(self):
        # A file named like an option, given after --, opens.
        t = self.open()
        t.write("--help", crlf_file([b"named --help"]))
        t.run(shell='cd "$DIR" && "$PAGER" -- --help')
        t.wait_for_text(1, "named --help")
        self.quit(t)


class Reasons(Case):
    """A file that cannot be shown: the program's own message on standard output as
    on DOS, and one line "NAME: reason" on standard error; exit status 1 and the
    terminal untouched."""

    def test_table(self):
        cases = [
            # name, set-up, the FILE (relative to the pane's directory), reason
            ("missing file", None, "missing.txt", "No such file or directory"),
            ("a directory", "directory", "sub", "Is a directory"),
            ("no read permission", "locked", "locked.txt", "Permission denied"),
            ("symbolic link loop", "loop", "loop", "Too many levels of symbolic links"),
            ("a file taken for a directory", "file", "two.txt/x", "Not a directory"),
            ("an empty name", None, "", "No such file or directory"),
            ("a name of blanks", None, "   ", "No such file or directory"),
        ]
        for name, setup, file, reason in cases:
            with self.subTest(name):
                t = self.open()
                command = '"$PAGER" %s' % shlex.quote(file)
                if setup == "directory":
                    os.mkdir(t.path("sub"))
                elif setup == "locked":
                    os.chmod(t.dir, 0o711)  # searchable by the unprivileged user
                    t.write("locked.txt", b"secret\r\n")
                    os.chmod(t.path("locked.txt"), 0)
                    command = unprivileged(t, command)
                elif setup == "loop":
                    os.symlink("loop", t.path("loop"))
                elif setup == "file":
                    t.write("two.txt", b"ab\r\n")
                t.run(shell='cd "$DIR" && ' + command)
                self.assertEqual(t.exit_code(), 1)
                self.assertEqual(t.read("stdout"), NOT_FOUND)
                shown = file if re.fullmatch(r"[\w./-]+", file) else "'%s'" % file
                self.assertEqual(t.read("stderr").decode(), "%s: %s: %s\n" % (NAME, shown, reason))
                self.assert_untouched(t)

    def test_unprivileged_user_reads_a_readable_file(self):
        # The permission case above means something only if the same user can read a
        # readable file in that directory.
        t = self.open()
        os.chmod(t.dir, 0o711)
        t.write("open.txt", b"readable\r\n")
        os.chmod(t.path("open.txt"), 0o644)
        t.run(shell='cd "$DIR" && ' + unprivileged(t, '"$PAGER" open.txt'))
        t.wait_for_text(1, "readable")
        self.quit(t)

    def test_no_terminal_hides_no_missing_file(self):
        # Without a terminal the pager cannot start, but the file's own problem is
        # told first: both lines, exit status 1.
        with tempfile.TemporaryDirectory() as d:
            missing = os.path.join(d, "missing.txt")
            present = os.path.join(d, "present.txt")
            with open(present, "wb") as f:
                f.write(b"ab\r\n")
            for path, lines in [
                (missing, ["%s: %s: No such file or directory" % (NAME, missing),
                           "%s: no terminal to show the screen on (/dev/tty cannot be opened)" % NAME]),
                (present, ["%s: no terminal to show the screen on (/dev/tty cannot be opened)" % NAME]),
            ]:
                with self.subTest(os.path.basename(path)):
                    result = subprocess.run([PAGER, path], stdin=subprocess.DEVNULL, capture_output=True,
                                            start_new_session=True, timeout=10)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.stderr.decode().splitlines(), lines)


class ClosedStreams(Case):
    """Standard input, output or error closed by the caller (<&-, >&-, 2>&-): a stream
    the pager needs and finds closed is an error, as a file that cannot be read is;
    one it does not need may stay closed, and a file the pager opens never takes its
    number (the terminal would get what is meant for standard output or error)."""

    def test_table(self):
        closed_input = "%s: standard input: Bad file descriptor\n" % NAME
        write_error = "%s: write error: Bad file descriptor\n" % NAME
        missing = "%s: {dir}/missing.txt: No such file or directory\n" % NAME
        cases = [
            # name, shell command line, exit status (None: the page shows, Esc ends it
            # with 0), standard output, standard error
            ("no FILE, standard input closed", '"$PAGER" <&-', 1, NOT_FOUND, closed_input),
            ("-, standard input closed", '"$PAGER" - <&-', 1, NOT_FOUND, closed_input),
            ("-u and no FILE, all three closed", '"$PAGER" -u <&- >&- 2>&-', 1, b"", ""),
            ("a FILE, standard input closed", '"$PAGER" "$DIR/two.txt" <&-', None, b"", ""),
            ("a FILE, standard output closed", '"$PAGER" "$DIR/two.txt" >&-', None, b"", ""),
            ("a FILE, standard error closed", '"$PAGER" "$DIR/two.txt" 2>&-', None, b"", ""),
            ("a FILE, all three closed", '"$PAGER" "$DIR/two.txt" <&- >&- 2>&-', None, b"", ""),
            ("a missing FILE, standard output closed", '"$PAGER" "$DIR/missing.txt" >&-', 1, b"", missing),
            ("a missing FILE, standard error closed", '"$PAGER" "$DIR/missing.txt" 2>&-', 1, NOT_FOUND, ""),
            ("--help, standard output closed", '"$PAGER" --help >&-', 1, b"", write_error),
            ("--version, standard output closed", '"$PAGER" --version >&-', 1, b"", write_error),
        ]
        for name, shell, status, stdout, stderr in cases:
            with self.subTest(name):
                t = self.open()
                t.write("two.txt", crlf_file([b"ab"]))
                t.run(shell=shell)
                if status is None:
                    t.wait_for_text(1, "ab")
                    self.quit(t)
                    continue
                self.assertEqual(t.exit_code(timeout=10), status)
                self.assertEqual(t.read("stdout"), stdout)
                self.assertEqual(t.read("stderr").decode(), stderr.replace("{dir}", t.dir))
                self.assert_untouched(t)

    def test_text_cut_with_standard_error_closed(self):
        # The line that says the text was cut goes to standard error after the
        # terminal is given back; with standard error closed it goes nowhere, and
        # not to the terminal.
        t = self.open()
        t.run(shell='"$PAGER" /dev/zero 2>&-')
        t.wait_for_text(0, TOP_BANNER.decode("cp437"))
        self.quit(t)
        self.assertNotIn(b"showed the first", t.raw())


class LongNames(Case):
    """A FILE is opened whole, however long its name, and never another file."""

    def test_300_byte_path(self):
        t = self.open()
        directory = t.path("d" * 150)
        os.mkdir(directory)
        path = os.path.join(directory, "f" * (300 - len(directory) - 1) + ".txt")
        self.assertGreaterEqual(len(path), 300)
        with open(path, "wb") as f:
            f.write(crlf_file([b"the file of the 300-byte path"]))
        t.run(path)
        t.wait_for_text(1, "the file of the 300-byte path")
        self.quit(t)

    def test_name_whose_first_127_bytes_name_another_file(self):
        prefix = "p" * 127
        name = prefix + "q" * 18
        for present in [True, False]:
            with self.subTest("the long name present" if present else "only the other file present"):
                t = self.open()
                t.write(prefix, crlf_file([b"THE OTHER FILE"]))
                if present:
                    t.write(name, crlf_file([b"THE RIGHT FILE"]))
                t.run(shell='cd "$DIR" && "$PAGER" %s' % name)
                if present:
                    t.wait_for_text(1, "THE RIGHT FILE")
                    self.quit(t)
                else:
                    self.assertEqual(t.exit_code(), 1)
                    self.assertEqual(t.read("stdout"), NOT_FOUND)
                    self.assertEqual(t.read("stderr").decode(),
                                     "%s: %s: No such file or directory\n" % (NAME, name))
                    self.assert_untouched(t)
                self.assertNotIn(b"OTHER", t.raw())

    def test_leading_blanks_and_two_words_name_one_file(self):
        # The DOS command tail drops leading blanks and joins words: neither happens
        # to a FILE any more.
        for name in ["  two.txt", "two words.txt"]:
            with self.subTest(name):
                t = self.open()
                t.write("two.txt", crlf_file([b"THE OTHER FILE"]))
                t.write("two", crlf_file([b"THE OTHER FILE"]))
                t.write(name, crlf_file([b"THE RIGHT FILE"]))
                t.run(shell='cd "$DIR" && "$PAGER" %s' % shlex.quote(name))
                t.wait_for_text(1, "THE RIGHT FILE")
                self.quit(t)


class StandardInput(Case):
    """Standard input as the file: pieces of a pipe and a directory (the sources
    themselves are in pager_terminal_test's Sources)."""

    def test_cr_and_lf_in_two_pieces(self):
        # The LF that follows a CR in the next piece of a pipe is part of that line end,
        # not a line end of its own.
        t = self.open()
        t.run(shell='{ printf "one\\r"; sleep 0.3; printf "\\ntwo\\nthree\\r\\n"; } | "$PAGER" --unix')
        self.wait_for_page(t, [b"one", b"two", b"three"], 0)
        self.quit(t)

    def test_standard_input_a_directory(self):
        t = self.open()
        t.run(shell='"$PAGER" < "$DIR"')
        self.assertEqual(t.exit_code(), 1)
        self.assertEqual(t.read("stdout"), NOT_FOUND)
        self.assertEqual(t.read("stderr").decode(), "%s: standard input: Is a directory\n" % NAME)
        self.assert_untouched(t)


class UnixText(Case):
    """-u on a file with LF line ends shows the same screens as the same text with
    CR LF line ends; without it, the LF file stays one line."""

    LINES = [b""] + numbered_lines(30) + [b"", b""] + numbered_lines(12, {5: b"wide " * 20})

    def screens(self, t, keys):
        """The screen after each key, once the whole frame shows."""
        shots = []
        for key, top, offset in keys:
            if key:
                t.keys(key)
            screen = self.wait_for_page(t, self.LINES, top, offset, blank_status=True)
            shots.append([[(c.char, c.look()) for c in row] for row in screen])
        return shots

    def test_same_screens(self):
        end = len(self.LINES) + 2 - TEXT_ROWS
        keys = [(None, 0, 0), ("PageDown", 23, 0), ("Down", 24, 0), ("End", end, 0), ("Right", end, 1),
                ("Home", 0, 0)]
        lf = b"".join(line + b"\n" for line in self.LINES)
        runs = [
            # name, the file's bytes, the arguments (FILE: the file), DOSPAGER
            ("CR LF", crlf_file(self.LINES), ["FILE"], None),
            ("LF with -u", lf, ["-u", "FILE"], None),
            ("LF with --unix after the file", lf, ["FILE", "--unix"], None),
            ("LF with -u in DOSPAGER", lf, ["FILE"], "-u"),
        ]
        reference = None
        for name, data, args, variable in runs:
            with self.subTest(name):
                t = self.open()
                path = t.write("text", data)
                t.run(*[path if a == "FILE" else a for a in args], env={"DOSPAGER": variable})
                shots = self.screens(t, keys)
                if reference is None:
                    reference = shots
                self.assertEqual(shots, reference)
                self.quit(t)

    def test_without_unix_an_lf_file_is_one_line(self):
        for name, args, variable in [("no option", [], None), ("--no-unix over DOSPAGER", ["--no-unix"], "-u")]:
            with self.subTest(name):
                t = self.open()
                path = t.write("text", b"one\ntwo\n")
                t.run(*(args + [path]), env={"DOSPAGER": variable})
                t.wait_for_text(1, "one\u25d9two")
                t.wait_for_text(2, END_BANNER.decode("cp437"))
                self.quit(t)


class Quoting(Case):
    """Texts from outside in messages: quoted, so that an escape sequence in them never
    reaches the terminal. The messages are sent to the pane itself here, and the
    pane's title (which the sequence would set) must stay."""

    SEQUENCE = "\x1b]0;TITLE\x07"
    QUOTED = "$'\\e]0;TITLE\\a'"

    def run_to_pane(self, shell, env=None):
        t = self.open()
        t.write("two.txt", crlf_file([b"ab"]))
        t.run(shell=shell + " 2>/dev/tty", env=env)
        code = t.exit_code()
        raw = t.raw()
        between = raw[raw.index(b"before\r\n") + 8:raw.rindex(b"after\r\n")]
        self.assertNotRegex(between, rb"[\x00-\x08\x0b-\x0c\x0e-\x1f\x7f]", "a control byte reached the terminal")
        # tmux titles a pane with the host's name until a program sets another.
        self.assertEqual(self.title(t), os.uname().nodename, "the pane's title changed")
        return t, code, between.decode()

    def test_messages(self):
        cases = [
            ("TERM", '"$PAGER" "$DIR/two.txt"', {"TERM": "x" + self.SEQUENCE}, 1,
             "%s: unknown terminal type $'x\\e]0;TITLE\\a'\r\n" % NAME),
            ("file name", '"$PAGER" "$(printf "\\033]0;TITLE\\007")"', None, 1,
             "%s: %s: No such file or directory\r\n" % (NAME, self.QUOTED)),
            ("option", '"$PAGER" "--$(printf "\\033]0;TITLE\\007")"', None, 2,
             "%s: unknown option $'--\\e]0;TITLE\\a'; try '%s --help'\r\n" % (NAME, NAME)),
            ("option in DOSPAGER", '"$PAGER" "$DIR/two.txt"', {"DOSPAGER": "-" + self.SEQUENCE}, 2,
             "%s: unknown option $'-\\e' in DOSPAGER; try '%s --help'\r\n" % (NAME, NAME)),
        ]
        for name, shell, env, status, message in cases:
            with self.subTest(name):
                t, code, shown = self.run_to_pane(shell, env)
                self.assertEqual(code, status)
                self.assertEqual(shown, message)

    def test_quoted_names_read_back_as_the_same_bytes(self):
        # What a message shows is what the user can paste back into a shell.
        names = [b"my notes.txt", b"it's", b"a\nb", b"\x1b[31mred", b"caf\xc3\xa9", b"bad\xff\xfe", b"c1\xc2\x9b",
                 b"rtl\xe2\x80\xaetxt", b"back\\slash$HOME", b"\x01\x7f"]
        with tempfile.TemporaryDirectory() as d:
            for name in names:
                with self.subTest(name):
                    path = os.path.join(d.encode(), name)
                    result = subprocess.run([PAGER, path], stdin=subprocess.DEVNULL, capture_output=True,
                                            start_new_session=True, timeout=10)
                    first = result.stderr.split(b"\n")[0]
                    prefix = NAME.encode() + b": "
                    suffix = b": No such file or directory"
                    self.assertTrue(first.startswith(prefix) and first.endswith(suffix), first)
                    quoted = first[len(prefix):-len(suffix)]
                    self.assertNotRegex(quoted, rb"[\x00-\x1f\x7f]")
                    back = subprocess.run(["bash", "-c", b"printf %s " + quoted], capture_output=True, timeout=10)
                    self.assertEqual(back.stdout, path)


if __name__ == "__main__":
    PAGER = os.path.abspath(sys.argv.pop(1))
    VERSION = sys.argv.pop(1)
    NAME = os.path.basename(PAGER)
    unittest.main()
