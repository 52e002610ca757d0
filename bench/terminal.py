# SPDX-License-Identifier: MIT
"""A program on a pseudo-terminal of its own, driven key by key and timed.

Each TerminalSession starts one program as the leader of a new session whose
controlling terminal is a fresh pseudo-terminal of a given size, so that the
program's /dev/tty is that terminal. The harness holds the master side: it sends
keys, reads what the program draws and notes when each piece arrived, and learns
the moment the program ends from a process file descriptor (pidfd), not by
polling.

"Drawn" is decided the same way for every program: the output is read until a
text the caller names has appeared (if it names one) and then nothing more has
arrived for a quiet interval; the response ends with the arrival of its last byte,
so the quiet interval itself is not part of any figure.
"""

import errno
import fcntl
import os
import re
import select
import struct
import termios
import time

# Nothing arriving for this long ends a response. Long enough that no program
# pauses this long in the middle of drawing one screen, short enough to keep a run
# quick.
QUIET_SECONDS = 0.05

# A response that has not settled by then is a failure of the run, not a figure.
RESPONSE_TIMEOUT_SECONDS = 10.0


class SessionError(RuntimeError):
    """The program did not do what the scenario expected (no output, no exit)."""


class Response:
    """What one step of a scenario produced: when it ended and how much arrived."""

    def __init__(self, seconds, byte_count, text):
        self.seconds = seconds        # from the step's start to its last byte
        self.byte_count = byte_count  # bytes the program wrote in the step
        self.text = text              # those bytes


class ProtocolTerminalAnswers:
    """The answers of a terminal with the progressive keyboard protocol, as kitty
    gives them: ESC [ ? 0 u to the question for the protocol's flags (nothing pushed
    yet), ESC [ ? 62 ; c to the primary device attributes, and to DECRQM the modes'
    states (the cursor shown, the others reset). `pushed` counts the pushes of the
    flags (ESC [ > f u) that the program sent."""

    QUESTION = re.compile(rb"\x1b\[\?(\d+)\$p|\x1b\[\?u|\x1b\[c|\x1b\[>\d*u")

    def __init__(self):
        self.seen = bytearray()
        self.scanned = 0
        self.pushed = 0

    def __call__(self, data):
        """The answers to the questions that `data`, the next output, completes."""
        self.seen += data
        answers = b""
        for match in self.QUESTION.finditer(bytes(self.seen), self.scanned):
            self.scanned = match.end()
            text = match.group(0)
            if match.group(1) is not None:
                mode = int(match.group(1))
                answers += b"\x1b[?%d;%d$y" % (mode, 1 if mode == 25 else 2)
            elif text == b"\x1b[?u":
                answers += b"\x1b[?0u"
            elif text == b"\x1b[c":
                answers += b"\x1b[?62;c"
            else:
                self.pushed += 1
        return answers


class TerminalSession:
    """One run of `argv` on a pseudo-terminal of `columns` x `rows`.

    The program is started at construction; `started` is the moment just before
    the spawn. The environment is exactly `env`. With `answers` (a callable such as
    ProtocolTerminalAnswers), the terminal answers the program's questions: each
    piece of output is given to it as it arrives, and what it returns is written
    back at once.
    """

    def __init__(self, argv, env, columns=80, rows=25, answers=None):
        self.answers = answers
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        slave_name = os.ttyname(slave)
        # The child becomes a session leader first and then opens the terminal,
        # which makes it its controlling terminal; standard output and standard
        # error are the same terminal. The harness's own descriptors are all
        # close-on-exec.
        actions = [
            (os.POSIX_SPAWN_OPEN, 0, slave_name, os.O_RDWR, 0),
            (os.POSIX_SPAWN_DUP2, 0, 1),
            (os.POSIX_SPAWN_DUP2, 0, 2),
        ]
        self.started = time.perf_counter()
        self.pid = os.posix_spawn(argv[0], argv, env, file_actions=actions, setsid=True)
        os.close(slave)
        self.pidfd = os.pidfd_open(self.pid)
        os.set_blocking(self.master, False)
        self.exited_at = None
        self.status = None
        self.rusage = None
        self.closed = False  # the terminal reported the end of the output
        self.poller = select.poll()
        self.poller.register(self.master, select.POLLIN)
        self.poller.register(self.pidfd, select.POLLIN)

    # ---- Output ------------------------------------------------------------------

    def _read_available(self, chunks):
        """Appends (arrival time, bytes) for everything readable now."""
        while True:
            try:
                data = os.read(self.master, 65536)
            except BlockingIOError:
                return
            except OSError as error:
                if error.errno == errno.EIO:  # every slave descriptor is closed
                    self.closed = True
                    return
                raise
            if not data:
                self.closed = True
                return
            chunks.append((time.perf_counter(), data))
            if self.answers is not None:
                reply = self.answers(data)
                if reply:
                    os.write(self.master, reply)

    def _note_exit(self):
        if self.exited_at is None:
            self.exited_at = time.perf_counter()
            _, self.status, self.rusage = os.wait4(self.pid, 0)
            self.poller.unregister(self.pidfd)

    def respond(self, since, until=None, quiet_start=None, timeout=RESPONSE_TIMEOUT_SECONDS):
        """Reads until `until` (a test of the output so far, or None) holds for this
        step's output and then the output has been quiet for QUIET_SECONDS.

        Returns a Response timed from `since`. With `quiet_start`, a step that draws
        nothing at all for that many seconds gives None. Raises SessionError when
        the test never holds, or the program ends or closes the terminal first.
        """
        chunks = []
        deadline = time.monotonic() + timeout
        seen = until is None
        last_arrival = None
        text = bytearray()
        while True:
            now = time.perf_counter()
            if time.monotonic() > deadline:
                raise SessionError(f"no settled output within {timeout} s; got {bytes(text[-300:])!r}")
            if last_arrival is None and quiet_start is not None and now - since > quiet_start:
                return None
            if seen and last_arrival is not None:
                wait = last_arrival + QUIET_SECONDS - now
                if wait <= 0:
                    break
            else:
                wait = 0.05
            for fd, _ in self.poller.poll(max(wait, 0) * 1000):
                if fd == self.master:
                    before = len(chunks)
                    self._read_available(chunks)
                    for arrival, data in chunks[before:]:
                        text += data
                        last_arrival = arrival
                    if not seen and until(bytes(text)):
                        seen = True
                elif fd == self.pidfd:
                    self._read_available(chunks)
                    self._note_exit()
                    raise SessionError(f"the program ended (status {self.status}) while drawing; "
                                       f"got {bytes(text[-300:])!r}")
            if self.closed:
                raise SessionError("the terminal closed while drawing")
        return Response(last_arrival - since, len(text), bytes(text))

    def arrival_of(self, since, text, timeout=RESPONSE_TIMEOUT_SECONDS):
        """Reads until `text` has arrived, whether or not the program ends meanwhile,
        and returns the seconds from `since` to the arrival of the piece that
        completed it. For programs that write and end at once."""
        chunks = []
        got = bytearray()
        deadline = time.monotonic() + timeout
        while text not in got:
            if time.monotonic() > deadline or self.closed:
                raise SessionError(f"{text!r} did not arrive; got {bytes(got[-300:])!r}")
            for fd, _ in self.poller.poll(50):
                if fd == self.pidfd:
                    self._note_exit()
                elif fd == self.master:
                    before = len(chunks)
                    self._read_available(chunks)
                    for arrival, data in chunks[before:]:
                        got += data
                        if text in got:
                            return arrival - since
        return chunks[-1][0] - since

    # ---- Input -------------------------------------------------------------------

    def send(self, keys):
        """Writes `keys` to the terminal as typed and returns the moment just before."""
        at = time.perf_counter()
        os.write(self.master, keys)
        return at

    # ---- The end -----------------------------------------------------------------

    def wait_exit(self, since, timeout=RESPONSE_TIMEOUT_SECONDS):
        """Waits for the program to end, reading its last output meanwhile, and
        returns the seconds from `since` to the end. Raises SessionError on timeout.
        """
        deadline = time.monotonic() + timeout
        chunks = []
        while self.exited_at is None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise SessionError(f"the program did not end within {timeout} s")
            for fd, _ in self.poller.poll(left * 1000):
                if fd == self.pidfd:
                    self._note_exit()
                elif fd == self.master:
                    self._read_available(chunks)
                    if self.closed:
                        # No more output can come; only the end is waited for.
                        self.poller.unregister(self.master)
        return self.exited_at - since

    def close(self):
        """Ends the program if it still runs and frees the terminal."""
        if self.exited_at is None:
            try:
                os.kill(self.pid, 9)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
            self.exited_at = time.perf_counter()
        os.close(self.pidfd)
        os.close(self.master)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
