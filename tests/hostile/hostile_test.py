"""Hostile input for the Linux pager, end to end: files and names that cannot be
opened or that are not ordinary text, devices that never end, a file of terminal
escape sequences, odd standard outputs, no terminal or too small a one, resizes,
and signals while viewing and while the search text is typed.

Every run happens in a tmux pane of its own (its own server and socket) under
`timeout`, so a hang is a failure and not a stuck test. After every run the test
checks the documented exit code and that the terminal is as it was found: the same
terminal modes (stty -g), the same window title, the normal screen, a visible
cursor, no keypad, mouse or insert mode left on, no clipboard set, and the output
of the shell after the pager in the default colours.

Usage: hostile_test.py PAGER [unittest arguments, e.g. a test class]
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import uuid

PAGER = None

TOP_BANNER = "═══ Top of File ═══ [Esc=Quit PgUp/PgDn]"
END_BANNER = "═══   End of File  ═══"
NOT_FOUND = b"FILE NOT FOUND!!      \r\n"
NOT_FOUND_ON_TERMINAL = b"FILE NOT FOUND!!      \r\r\n"  # the terminal adds a CR to the LF

# The longest any one run of the pager may take before it counts as a hang.
RUN_LIMIT_SECONDS = 20

# The pane's modes that the pager may change while it runs and must give back.
MODES = ["alternate_on", "cursor_flag", "insert_flag", "keypad_cursor_flag", "keypad_flag", "mouse_any_flag",
         "mouse_button_flag", "mouse_all_flag", "mouse_sgr_flag", "mouse_standard_flag", "mouse_utf8_flag",
         "origin_flag", "wrap_flag", "scroll_region_upper", "scroll_region_lower", "pane_title"]

# What a pane shows for the control bytes of code page 437 that the tests look for.
GLYPH_ESC = "←"
GLYPH_BEL = "•"


class Pane:
    """A tmux pane of `width` x `height` that runs one shell command line once the
    test has noted the pane's modes, and then keeps the pane open for inspection.

    In the command line, $PAGER is the pager run under `timeout` and $DIR the
    pane's temporary directory, which is also its working directory. The wrapper
    notes the terminal modes before and after, the exit code in $DIR/rc, and prints
    "after" once the command has ended."""

    def __init__(self, width=80, height=25):
        self.width = width
        self.height = height
        self.dir = tempfile.mkdtemp(prefix="pager-hostile-")
        os.chmod(self.dir, 0o755)  # a dropped-privilege run must reach its files
        self.socket = "pager-hostile-%d-%s" % (os.getpid(), uuid.uuid4().hex[:8])
        self.started = False
        with open(self.path("tmux.conf"), "w") as conf:
            conf.write('set -g default-terminal "tmux-256color"\nset -g status off\nset -g history-limit 0\n'
                       "set -g set-clipboard on\n")

    def path(self, name):
        return os.path.join(self.dir, name)

    def tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", self.path("tmux.conf")] + list(args),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        if check and result.returncode != 0:
            raise AssertionError("tmux %s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace")

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def start(self, command):
        pager = "timeout --foreground -k 2 %d %s" % (RUN_LIMIT_SECONDS, shlex.quote(PAGER))
        d = shlex.quote(self.dir)
        script = (
            "trap 'true' INT QUIT\n"  # the wrapper outlives a Ctrl-C meant for the pager
            "while [ ! -e %(d)s/go ]; do sleep 0.01; done\n"
            "export LANG=C.UTF-8 DIR=%(d)s PAGER=%(pager)s\n"
            "stty -g > %(d)s/stty.before\n"
            "printf 'before\\n'\n"
            "%(command)s\n"
            "echo $? > %(d)s/rc.part\n"
            "stty -g > %(d)s/stty.after\n"
            "printf 'after\\n'\n"
            "mv %(d)s/rc.part %(d)s/rc\n"
            "exec sleep 600\n"
        ) % {"d": d, "pager": shlex.quote(pager), "command": command}
        self.write("run.sh", script.encode())
        self.tmux("new-session", "-d", "-x", str(self.width), "-y", str(self.height), "-c", self.dir, "-s", "h",
                  "sh " + shlex.quote(self.path("run.sh")))
        self.started = True
        self.modes_before = self.modes()
        self.tmux("pipe-pane", "-O", "-t", "h", "cat > " + shlex.quote(self.path("raw")))
        deadline = time.time() + 5
        while not os.path.exists(self.path("raw")):
            if time.time() > deadline:
                raise AssertionError("tmux does not record the pane")
            time.sleep(0.01)
        open(self.path("go"), "w").close()

    def close(self):
        if self.started:
            self.tmux("kill-server", check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    # ---- Driving and looking -------------------------------------------------------

    def keys(self, *names):
        self.tmux("send-keys", "-t", "h", *names)

    def type(self, text):
        self.tmux("send-keys", "-t", "h", "-l", text)

    def rows(self):
        return self.tmux("capture-pane", "-p", "-N", "-t", "h").split("\n")[:self.height]

    def modes(self):
        values = self.tmux("display", "-p", "-t", "h", "\t".join("#{%s}" % m for m in MODES)).rstrip("\n")
        return dict(zip(MODES, values.split("\t")))

    def wait_for(self, what, check, timeout=8.0):
        """Waits until check(rows) holds; fails with the last screen otherwise."""
        deadline = time.time() + timeout
        while True:
            rows = self.rows()
            if check(rows):
                return rows
            if time.time() > deadline or self.ended():
                raise AssertionError("no %s; the screen shows:\n%s" % (what, "\n".join(r.rstrip() for r in rows)))
            time.sleep(0.02)

    def wait_for_row(self, row, text, timeout=8.0):
        return self.wait_for("%r on row %d" % (text, row), lambda rows: rows[row].startswith(text), timeout)

    def ended(self):
        return os.path.exists(self.path("rc"))

    def exit_code(self, timeout=RUN_LIMIT_SECONDS + 5):
        deadline = time.time() + timeout
        while not self.ended():
            if time.time() > deadline:
                raise AssertionError("the pager did not end")
            time.sleep(0.01)
        return int(self.read("rc"))

    def raw_between(self):
        """What the command wrote to the terminal, between the wrapper's two notes."""
        deadline = time.time() + 2
        while True:
            data = self.read("raw")
            if data.endswith(b"after\r\n") or time.time() > deadline:
                break
            time.sleep(0.01)
        start = data.find(b"before\r\n")
        end = data.rfind(b"after\r\n")
        return data[start + len(b"before\r\n"):end]

    def pager_pid(self):
        """The pager's process, found below the pane's shell."""
        pending = [int(self.tmux("display", "-p", "-t", "h", "#{pane_pid}").strip())]
        target = os.path.realpath(PAGER)
        while pending:
            pid = pending.pop()
            try:
                if os.path.realpath("/proc/%d/exe" % pid) == target:
                    return pid
                with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                    pending.extend(int(p) for p in f.read().split())
            except OSError:
                continue
        raise AssertionError("the pager's process is not running")


class HostileCase(unittest.TestCase):
    def pane(self, width=80, height=25):
        p = Pane(width, height)
        self.addCleanup(p.close)
        return p

    def assert_terminal_as_found(self, p, untouched=False, echo=b""):
        """The pane as it was before the pager ran; with `untouched`, the pager did
        not write a single byte to it either (`echo` is what the terminal itself
        echoed meanwhile, such as ^C)."""
        self.assertEqual(p.read("stty.after"), p.read("stty.before"), "terminal modes")
        self.assertEqual(p.modes(), p.modes_before)
        self.assertEqual(p.tmux("list-buffers"), "", "the clipboard was set")
        if untouched:
            self.assertEqual(p.raw_between(), echo, "the terminal was written to")
        if p.width < len("after") or p.height < 2:
            return
        # The shell's note after the pager is in the default colours and shows.
        after = p.tmux("capture-pane", "-p", "-e", "-t", "h")
        self.assertRegex(after, r"(^|\n)(\^C)?after\n", "the wrapper's note after the pager is not on the screen")
        self.assertNotRegex(after, r"\x1b\[[0-9;]*m(\x1b\[[0-9;]*m)*after\n", "colours left set")

    def view(self, p, args, first_row=TOP_BANNER):
        """Starts the pager on `args` (shell words) and waits for its first page."""
        p.start('$PAGER %s > "$DIR/stdout" 2> "$DIR/stderr"' % args)
        return p.wait_for_row(0, first_row)

    def quit(self, p):
        p.keys("Escape")
        self.assertEqual(p.exit_code(), 0)
        self.assertEqual(p.read("stdout"), b"")
        self.assertEqual(p.read("stderr"), b"")
        self.assert_terminal_as_found(p)


# ---- Names and files that cannot be opened ---------------------------------------

class FailedOpens(HostileCase):
    """Every file that cannot be opened: "FILE NOT FOUND!!" on standard output, the
    name and the reason on standard error, exit code 1, and not a byte written to
    the terminal."""

    def test_table(self):
        long_name = "a" * 4096
        cases = [
            # name, shell words after the pager, set-up in the pane's directory, the
            # name and reason on standard error
            ("missing file", "no-such-file.txt", None, "no-such-file.txt: No such file or directory"),
            ("empty name (an empty argument)", '""', None, "'': No such file or directory"),
            ("a name of blanks", '"   "', None, "'   ': No such file or directory"),
            ("a directory", '"$DIR"', None, "{dir}: Is a directory"),
            ("a file without read permission", "locked.txt", "locked", "locked.txt: Permission denied"),
            ("a name of 4,096 characters", long_name, None, long_name + ": File name too long"),
            ("a name that loops (symbolic links)", "loop", "loop", "loop: Too many levels of symbolic links"),
            ("a name made of escape sequences", "\"$(printf '\\033]2;TITLE\\007\\033c')\"", None,
             "$'\\e]2;TITLE\\a\\ec': No such file or directory"),
        ]
        for name, args, setup, reason in cases:
            with self.subTest(name):
                p = self.pane()
                command = '$PAGER %s > "$DIR/stdout" 2> "$DIR/stderr"' % args
                if setup == "locked":
                    p.write("locked.txt", b"secret\r\n")
                    os.chmod(p.path("locked.txt"), 0)
                    command = unprivileged(command)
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
        p.start(unprivileged('$PAGER open.txt > "$DIR/stdout" 2> "$DIR/stderr"'))
        p.wait_for_row(1, "readable")
        self.quit(p)

    def test_long_name_is_not_cut(self):
        # A name longer than the 127 bytes of a DOS command tail is not cut there: the
        # file named by its first 127 bytes is not opened.
        p = self.pane()
        p.write("b" * 127, b"the first 127\r\n")
        p.start('$PAGER %s > "$DIR/stdout" 2> "$DIR/stderr"' % ("b" * 200))
        self.assertEqual(p.exit_code(), 1)
        self.assertEqual(p.read("stdout"), NOT_FOUND)
        self.assertEqual(p.read("stderr").decode(),
                         "%s: %s: No such file or directory\n" % (os.path.basename(PAGER), "b" * 200))
        self.assert_terminal_as_found(p, untouched=True)


def unprivileged(command):
    """`command` (which starts with $PAGER) with the pager run as the user nobody
    when the tests run as root, for whom no file is unreadable; as anyone else,
    unchanged. The redirections stay with the shell, which may create files."""
    if os.geteuid() != 0:
        return command
    return "setpriv --reuid=65534 --regid=65534 --clear-groups " + command


# ---- Files that are not ordinary text ---------------------------------------------

class Sources(HostileCase):
    """Devices that never end, pipes, huge files and long lines: the pager reads at
    most 65,469 bytes, shows them, moves, searches and quits with exit code 0."""

    def test_endless_devices(self):
        for device in ["/dev/zero", "/dev/urandom"]:
            with self.subTest(device):
                p = self.pane()
                self.view(p, device)
                p.keys("End", "PageDown", "Down", "PageUp", "Right", "Home")
                p.wait_for_row(0, TOP_BANNER)
                p.keys("/")
                p.wait_for_row(23, "Search:")
                p.type("zq")
                p.keys("Enter")
                p.wait_for("the search's end", lambda rows: rows[24].startswith("Not Found!") or
                           not rows[23].startswith("Search:"))
                self.quit(p)

    def test_dev_zero_is_one_line_of_65469_blanks(self):
        p = self.pane()
        self.view(p, "/dev/zero")
        p.wait_for_row(2, END_BANNER)
        p.keys("End")  # fewer than 23 lines: the same page
        p.wait_for_row(2, END_BANNER)
        self.quit(p)

    def test_fifo_with_a_writer(self):
        # The writer opens first and writes in two parts with a pause between them;
        # the page shows once it has closed the pipe, with both parts.
        p = self.pane()
        fifo = p.path("fifo")
        os.mkfifo(fifo)
        writer = FifoWriter(fifo, [b"first part\r\n", b"second part\r\n"], pause=0.4)
        self.addCleanup(writer.finish)
        self.view(p, "fifo")
        p.wait_for_row(2, "second part")
        self.quit(p)

    def test_fifo_whose_writer_never_closes(self):
        # The pager waits for the rest of the file before it takes the terminal; Ctrl-C
        # ends the wait with 130, and the terminal was never touched.
        p = self.pane()
        fifo = p.path("fifo")
        os.mkfifo(fifo)
        writer = FifoWriter(fifo, [b"some text\r\n"], hold=True)
        self.addCleanup(writer.finish)
        p.start('$PAGER fifo > "$DIR/stdout" 2> "$DIR/stderr"')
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
        p.start('$PAGER fifo > "$DIR/stdout" 2> "$DIR/stderr"')
        time.sleep(0.5)
        self.assertFalse(p.ended(), "the pager did not wait for a writer")
        self.assertEqual(p.rows()[1].strip(), "", "the pager showed something before a writer came")
        writer = FifoWriter(fifo, [b"late text\r\n"])
        self.addCleanup(writer.finish)
        p.wait_for_row(1, "late text")
        self.quit(p)

    def test_the_terminal_itself_as_the_file(self):
        # /dev/tty as the file: what is typed is the file, up to Ctrl-D; then the page.
        p = self.pane()
        p.start('$PAGER /dev/tty > "$DIR/stdout" 2> "$DIR/stderr"')
        time.sleep(0.3)
        p.type("typed line")
        p.keys("Enter", "C-d")
        p.wait_for_row(0, TOP_BANNER)
        p.wait_for_row(1, "typed line")
        self.quit(p)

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
        rows = p.wait_for_row(22, END_BANNER)
        cut = 65469 % len(line % 0)
        self.assertEqual(rows[21].rstrip(), (line % (65469 // len(line % 0)))[:cut].decode())
        p.keys("/")
        p.wait_for_row(23, "Search:")
        p.type("Line 002000")
        p.keys("Home", "Enter")
        p.keys("Home")
        p.wait_for_row(0, TOP_BANNER)
        p.keys("/")
        p.wait_for_row(23, "Search:")
        p.type("Line 002000")
        p.keys("Enter")
        p.wait_for_row(24, "Not Found!")
        self.quit(p)

    def test_line_of_65000_characters(self):
        p = self.pane()
        long_line = b"".join(b"%05d....|" % n for n in range(6500))
        assert len(long_line) == 65000
        p.write("long.txt", long_line + b"\r\nthe next line\r\n")
        self.view(p, "long.txt")
        p.wait_for_row(1, "00000....|00001....|")
        p.keys(*["Right"] * 10)
        p.wait_for_row(1, "00001....|00002....|")
        p.wait_for_row(2, "ine")  # "the next line" from its eleventh character
        p.keys("/")
        p.wait_for_row(23, "Search:")
        p.type("06499")
        p.keys("Enter")
        p.wait_for_row(0, "00001....|")  # the long line is the top line, still scrolled
        p.keys("End", "Down")
        self.quit(p)

    def test_every_byte(self):
        # Bytes 00h to FFh in order: the CR at 0Dh ends the first line; the end
        # marker 1Ah inside the second ends its row, and the rest of that line shows
        # on the next row, cut at 80 columns. Every other byte is its glyph.
        p = self.pane()
        p.write("bytes.bin", bytes(range(256)))
        self.view(p, "bytes.bin")
        rows = p.wait_for_row(4, END_BANNER)
        self.assertEqual(rows[1].rstrip(), " ☺☻♥♦♣♠•◘○◙♂♀")
        self.assertEqual(rows[2].rstrip(), "♫☼►◄↕‼¶§▬↨↑↓")
        self.assertEqual(rows[3], "".join(cp437_glyph(b) for b in range(0x1B, 0x1B + 80)))
        self.quit(p)

    def test_every_byte_but_the_line_end_and_end_marker(self):
        # The other 254 bytes as one line, scrolled through sideways: each column
        # shows the glyph of its byte.
        p = self.pane()
        data = bytes(b for b in range(256) if b not in (0x0D, 0x1A))
        p.write("glyphs.bin", data + b"\r\n")
        self.view(p, "glyphs.bin")
        glyphs = "".join(cp437_glyph(b) for b in data)
        for offset in [0, 60, 120, 180, 240]:
            if offset:
                p.keys(*["Right"] * 60)
            p.wait_for_row(1, glyphs[offset:offset + 80].rstrip())
        self.quit(p)


def cp437_glyph(b):
    """The character a pane shows for byte `b` of code page 437."""
    controls = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    if b < 0x20:
        return controls[b]
    if b == 0x7F:
        return "⌂"
    if b == 0xFF:
        return " "
    return bytes([b]).decode("cp437")


class FifoWriter:
    """Opens a FIFO for writing in a thread of its own (which waits for the reader),
    writes `parts` with `pause` seconds between them, and closes it, or with `hold`
    keeps it open until finish()."""

    def __init__(self, path, parts, pause=0.0, hold=False):
        self.opened = threading.Event()
        self.release = threading.Event()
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
                if i:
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


class EscapeSequences(HostileCase):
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
        p.start(prefix + '$PAGER escapes.txt > "$DIR/stdout" 2> "$DIR/stderr"')
        rows = p.wait_for_row(1, "title OSC 0: ←]0;OSC-0-TITLE• end"[:columns])
        for r, (label, seq) in enumerate(ESCAPE_LINES, start=1):
            shown = (label + seq + b" end").decode("cp437").replace("\x1b", GLYPH_ESC).replace("\x07", GLYPH_BEL)
            self.assertEqual(rows[r][:columns].rstrip(), shown[:columns].rstrip(), "row %d" % r)
        # Move, scroll sideways and search, so that every row is drawn a few times.
        p.keys("Down", "Right", "Right", "Left", "Left", "End", "Home")
        p.keys("/")
        p.wait_for_row(23, "Search:")
        p.type("osc 52")
        p.keys("Enter")
        p.wait_for_row(0, "clipboard OSC 52: ←]52;c;aGVsbG8=• end"[:columns])
        p.keys("Home")
        p.wait_for_row(0, TOP_BANNER[:columns])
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

class Outputs(HostileCase):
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
        p.start('$PAGER missing.txt 2> "$DIR/stderr"')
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
                p.start('$PAGER missing.txt %s 2> "$DIR/stderr"' % redirect)
                self.assertEqual(p.exit_code(), 1)
                self.assertEqual(p.read("stderr").decode(),
                                 "%s: missing.txt: No such file or directory\n" % os.path.basename(PAGER))
                self.assert_terminal_as_found(p, untouched=True, echo=shown)

    def test_stdout_a_pipe_nobody_reads(self):
        p = self.pane()
        p.start('{ sleep 0.2; $PAGER missing.txt 2> "$DIR/stderr"; echo $? > "$DIR/pager.rc"; } | true')
        p.exit_code()
        self.assertEqual(int(p.read("pager.rc")), 1)

    def test_no_controlling_terminal(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "two.txt")
            with open(path, "wb") as f:
                f.write(b"ab\r\n")
            for name in [path, os.path.join(d, "missing.txt")]:
                with self.subTest(os.path.basename(name)):
                    result = subprocess.run(["timeout", str(RUN_LIMIT_SECONDS), PAGER, name],
                                            stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stdout, b"")
                    self.assertIn(b"no terminal", result.stderr)


class TerminalSizes(HostileCase):
    """Too small a terminal is refused before anything is written to it; a resize
    while viewing, even below the smallest size, only changes what is shown."""

    def test_too_small(self):
        for width, height in [(39, 25), (80, 24), (10, 5), (1, 1)]:
            with self.subTest("%dx%d" % (width, height)):
                p = self.pane(width, height)
                p.write("two.txt", b"ab\r\n")
                p.start('$PAGER two.txt > "$DIR/stdout" 2> "$DIR/stderr"')
                self.assertEqual(p.exit_code(), 1)
                self.assertIn(b"at least 40 columns and 25 rows", p.read("stderr"))
                self.assertEqual(p.read("stdout"), b"")
                self.assert_terminal_as_found(p, untouched=True)

    def test_smallest_size_works(self):
        p = self.pane(40, 25)
        p.write("two.txt", b"ab\r\n")
        self.view(p, "two.txt", first_row=TOP_BANNER[:40])
        self.quit(p)

    def test_resize_while_viewing(self):
        p = self.pane(80, 25)
        p.write("lines.txt", b"".join(b"Line %d\r\n" % n for n in range(1, 61)))
        self.view(p, "lines.txt")
        for width, height in [(20, 8), (1, 1), (200, 60), (39, 24), (80, 25)]:
            p.tmux("resize-window", "-t", "h", "-x", str(width), "-y", str(height))
            p.height = height
            time.sleep(0.1)
            p.keys("Down")
        p.wait_for_row(0, "Line 5")
        p.keys("PageDown")
        p.wait_for_row(0, "Line 28")
        self.quit(p)


def process_alive(pid):
    """Whether `pid` runs (a zombie that only waits for its parent does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# ---- Signals ------------------------------------------------------------------------------

class Signals(HostileCase):
    """SIGINT (Ctrl-C), SIGTERM and SIGHUP, while viewing and while the search text
    is typed: exit code 128 + the signal, the terminal as it was found."""

    def test_table(self):
        for number in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]:
            for moment in ["viewing", "typing the search text"]:
                with self.subTest("%s while %s" % (signal.Signals(number).name, moment)):
                    p = self.pane()
                    p.write("lines.txt", b"".join(b"Line %d\r\n" % n for n in range(1, 61)))
                    self.view(p, "lines.txt")
                    p.keys("PageDown")
                    p.wait_for_row(0, "Line 23")
                    if moment != "viewing":
                        p.keys("/")
                        p.wait_for_row(23, "Search:")
                        p.type("Line 4")
                        p.wait_for_row(23, "Search:Line 4")
                    if number == signal.SIGINT:
                        p.keys("C-c")
                    else:
                        os.kill(p.pager_pid(), number)
                    self.assertEqual(p.exit_code(), 128 + number)
                    self.assertEqual(p.read("stderr"), b"")
                    self.assert_terminal_as_found(p)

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
                    p.wait_for_row(23, "Search:")
                pid = p.pager_pid()
                p.tmux("kill-server")
                p.started = False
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
        p.write("noise.bin", bytes(b for b in os.urandom(65536 * 2) if b not in (0x03, 0x1C, 0x1A, 0x04))[:65536])
        self.view(p, "lines.txt")
        p.tmux("load-buffer", "-b", "noise", p.path("noise.bin"))
        p.tmux("paste-buffer", "-d", "-b", "noise", "-t", "h")
        time.sleep(1.0)
        for _ in range(3):
            p.keys("Enter")
            time.sleep(0.2)
            p.keys("Escape")
            time.sleep(0.3)
            if p.ended():
                break
        self.assertEqual(p.exit_code(), 0)
        self.assert_terminal_as_found(p)


if __name__ == "__main__":
    PAGER = os.path.abspath(sys.argv.pop(1))
    unittest.main()
