# SPDX-License-Identifier: MIT
"""A program on a pseudo-terminal of its own that answers its questions as a terminal
would, for the tests of what a program asks and how it leaves the terminal.

The program starts as the leader of a new session whose controlling terminal (its
/dev/tty, and its standard input, output and error) is a fresh pseudo-terminal of
80 x 25. The test holds the master side: it writes keys, and everything the program
writes is kept with the moment it arrived. While it reads, the terminal answers what
the program asks, in the order asked, as a terminal of the kind given does:

- DECRQM (ESC [ ? n $ p): ESC [ ? n ; state $ y, the state from `modes` (1 set, 2
  reset; a mode not in it 0, not known), when `modes` is not None;
- the progressive keyboard protocol's flags (ESC [ ? u): ESC [ ? flags u, when
  `flags` is not None; pushes (ESC [ > f u) and pops (ESC [ < u) of the flags are
  kept on a stack, as the protocol's terminals keep them;
- the primary device attributes (ESC [ c): `attributes`, when not None.

`delay` holds the answers back for that many seconds after the question arrived;
answers still held back when the program ends are sent by deliver_answers, as a
terminal sends them whoever reads them then. The private modes the program sets and
resets (ESC [ ? n h, ESC [ ? n l) are followed from the states in `modes`, so that a
test can tell how it left them.

The test keeps the terminal's slave side open too, as the next program of a shell
would find it: its modes (termios) now, and the bytes left in its input once the
program has ended (left_in_input).

The program starts with every signal's default action, as a shell started on a
terminal gives it (Python itself ignores SIGPIPE and SIGXFSZ, which os.posix_spawn
would pass on).
"""

import errno
import fcntl
import os
import re
import select
import signal
import struct
import termios
import time

QUESTION = re.compile(rb"\x1b\[\?(\d+)\$p|\x1b\[\?u|\x1b\[c|\x1b\[>(\d*)u|\x1b\[<(\d*)u|\x1b\[\?([\d;]+)([hl])")


class AnsweringTerminal:
    def __init__(self, argv, env, modes=None, flags=None, attributes=b"\x1b[?62;c", delay=0.0,
                 columns=80, rows=25):
        self.modes = dict(modes or {})           # the private modes' states now
        self.answers_modes = modes is not None
        self.flags = flags
        self.attributes = attributes
        self.delay = delay
        self.stack = []                          # the keyboard protocol's pushed flags
        self.questions = []                      # (kind, number) in the order asked
        self.pending = []                        # (due, bytes) answers not yet sent
        self.sent = []                           # (moment, bytes) answers sent
        self.output = bytearray()
        self.arrivals = []                       # (moment, length of output then)
        self.scanned = 0
        self.status = None
        self.stopped = False
        self.ended_at = None
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.found = termios.tcgetattr(self.slave)  # the modes as the program finds them
        name = os.ttyname(self.slave)
        actions = [(os.POSIX_SPAWN_OPEN, 0, name, os.O_RDWR, 0), (os.POSIX_SPAWN_DUP2, 0, 1),
                   (os.POSIX_SPAWN_DUP2, 0, 2)]
        self.pid = os.posix_spawn(argv[0], argv, env, file_actions=actions, setsid=True,
                                  setsigdef=(signal.SIGPIPE, signal.SIGXFSZ))
        os.set_blocking(self.master, False)

    # ---- Output and answers ------------------------------------------------------

    def _answer(self):
        for match in QUESTION.finditer(bytes(self.output), self.scanned):
            self.scanned = match.end()
            text = match.group(0)
            answer = None
            if match.group(1) is not None:
                mode = int(match.group(1))
                self.questions.append(("mode", mode))
                if self.answers_modes:
                    answer = b"\x1b[?%d;%d$y" % (mode, self.modes.get(mode, 0))
            elif text == b"\x1b[?u":
                self.questions.append(("flags", None))
                if self.flags is not None:
                    answer = b"\x1b[?%du" % (self.stack[-1] if self.stack else self.flags)
            elif text == b"\x1b[c":
                self.questions.append(("attributes", None))
                answer = self.attributes
            elif match.group(2) is not None:
                self.stack.append(int(match.group(2) or 0))
            elif match.group(3) is not None:
                for _ in range(int(match.group(3) or 1)):
                    if self.stack:
                        self.stack.pop()
            else:
                for number in match.group(4).split(b";"):
                    if number:
                        self.modes[int(number)] = 1 if match.group(5) == b"h" else 2
            if answer:
                self.pending.append((time.monotonic() + self.delay, answer))
        now = time.monotonic()
        while self.pending and self.pending[0][0] <= now:
            answer = self.pending.pop(0)[1]
            os.write(self.master, answer)
            self.sent.append((time.monotonic(), answer))

    def deliver_answers(self):
        """Sends the answers still held back, each when it is due, whether or not the
        program still runs."""
        while self.pending:
            time.sleep(max(0.0, self.pending[0][0] - time.monotonic()))
            self._read()

    def pump(self, seconds):
        """Reads and answers for `seconds` (at least once)."""
        deadline = time.monotonic() + seconds
        while True:
            self._read()
            left = deadline - time.monotonic()
            if left <= 0 or self.ended():
                return
            wait = min(left, 0.01) if self.pending else left
            select.select([self.master], [], [], wait)

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except BlockingIOError:
                break
            except OSError as error:
                if error.errno == errno.EIO:  # the program has closed the terminal
                    break
                raise
            if not data:
                break
            self.output += data
            self.arrivals.append((time.monotonic(), len(self.output)))
        self._answer()

    def wait_for(self, text, since=0, timeout=5.0):
        """Reads until `text` has arrived at or after byte `since`; the moment it did."""
        deadline = time.monotonic() + timeout
        while self.output.find(text, since) < 0:
            if time.monotonic() > deadline or self.ended():
                raise AssertionError("%r did not arrive; the last output: %r" % (text, bytes(self.output[-300:])))
            self.pump(0.01)
        at = self.output.find(text, since) + len(text)
        return next(moment for moment, length in self.arrivals if length >= at)

    # ---- Input and the end -----------------------------------------------------------

    def send(self, data):
        """Writes keys; the moment just before."""
        at = time.monotonic()
        os.write(self.master, data)
        return at

    def ended(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG | os.WUNTRACED)
            if pid == self.pid:
                if os.WIFSTOPPED(status):
                    self.stopped = True
                    return False
                self.status = status
                self.ended_at = time.monotonic()
        return self.status is not None

    def wait_stopped(self, timeout=5.0):
        self.stopped = False
        deadline = time.monotonic() + timeout
        while not self.stopped:
            if time.monotonic() > deadline or self.ended():
                raise AssertionError("the program did not stop")
            self.pump(0.005)

    def wait_exit(self, timeout=5.0):
        """Reads and answers until the program ends; its exit code (-n for signal n)
        and the moment it ended."""
        deadline = time.monotonic() + timeout
        while not self.ended():
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end; the last output: %r" % bytes(self.output[-300:]))
            self.pump(0.002)
        self._read()
        return os.waitstatus_to_exitcode(self.status), self.ended_at

    def modes_now(self):
        """The terminal's modes (termios) now."""
        return termios.tcgetattr(self.slave)

    def left_in_input(self, settle=0.05):
        """The bytes waiting in the terminal's input, which the next program to read
        it would get; call once the program has ended. They are read without line
        editing, so that an unfinished line counts too."""
        time.sleep(settle)
        attributes = termios.tcgetattr(self.slave)
        attributes[3] &= ~termios.ICANON
        attributes[6][termios.VMIN] = 0
        attributes[6][termios.VTIME] = 0
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)
        left = bytearray()
        while True:
            chunk = os.read(self.slave, 4096)
            if not chunk:
                return bytes(left)
            left += chunk

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, 9)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
            self.status = 0
        os.close(self.master)
        os.close(self.slave)
