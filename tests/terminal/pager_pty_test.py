# SPDX-License-Identifier: MIT
"""The Linux pager on a pseudo-terminal that answers as a terminal would
(pbtest.pseudo_terminal): what it asks with its first page and how it leaves the
terminal's modes (DECRQM), the answers of a slow terminal that come after the quit,
the progressive keyboard protocol (its flag pushed and popped, the keys it sends), the
wait after a lone Esc (ESCDELAY), and every signal that ends the pager: the terminal
given back first, then the end by that signal; signals it was started with ignored
stay ignored.

Usage: pager_pty_test.py PAGER [unittest arguments, e.g. a test class]
"""

import ctypes
import os
import platform
import resource
import signal
import struct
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

# The longest the end waits for answers that have not come, counted from the moment
# the pager asked; and what a busy machine may add to a moment measured here.
ANSWERS_WAIT = 1.0
SLACK = 0.5


class PtyCase(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.path = os.path.join(folder.name, "text.txt")
        with open(self.path, "wb") as f:
            f.write(TEXT)

    def environment(self, env=None):
        environment = {k: v for k, v in os.environ.items() if k not in ("ESCDELAY", "NO_COLOR", "DOSPAGER")}
        environment.update(TERM="xterm-256color", LANG="C.UTF-8")
        environment.update(env or {})
        return environment

    def start(self, env=None, **answers):
        t = AnsweringTerminal([PAGER, self.path], self.environment(env), **answers)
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
        # the description's strings leave them, alternate scroll off, as ever. The
        # device attributes' answer ends the wait for answers; with none, the quit
        # waits for them no longer than its bound.
        description = {1049: 2, 1: 2, 25: 1, 12: 2, 1007: 2}
        for name, answers in [("device attributes only", {}), ("no answers at all", {"attributes": None})]:
            with self.subTest(name):
                t = self.start(**answers)
                t.modes.update({1007: 1, 1: 1, 12: 1})  # as the terminal had them, unasked
                t.pump(0.15)
                took = self.quit(t)
                self.assertEqual({m: t.modes[m] for m in MODES}, description)
                if answers:
                    self.assertLess(t.ended_at - t.arrivals[0][0], ANSWERS_WAIT + SLACK)
                else:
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


class LateAnswers(PtyCase):
    """A slow terminal whose answers come after the Esc that quits: the end waits for
    the last of them (the device attributes'), up to its bound, and takes them, so
    that none is left in the terminal's input for the shell; what was typed behind
    them stays there."""

    FOUND = {1049: 2, 1: 1, 25: 1, 12: 1, 1007: 1}

    def esc_at(self, t, moment):
        """Esc `moment` seconds after the pager asked."""
        t.pump(max(0.0, t.arrivals[0][0] + moment - time.monotonic()))
        return t.send(b"\x1b")

    def answers(self, t):
        return b"".join(b"\x1b[?%d;%d$y" % (number, self.FOUND[number])
                        for kind, number in t.questions if kind == "mode") + b"\x1b[?62;c"

    def test_answers_after_the_quit(self):
        # The answers come 0.5 s after the questions, the Esc at 0.1 s. In the second
        # case the terminal sends the answers and then, in the same write, keys that
        # were typed after them: the end reads up to the last answer and no further.
        for name, typed in [("answers alone", None), ("keys typed behind the answers", b"typed")]:
            with self.subTest(name):
                t = self.start(modes=self.FOUND, delay=0.5 if typed is None else 60)
                self.esc_at(t, 0.1)
                if typed is not None:
                    t.pump(max(0.0, t.arrivals[0][0] + 0.5 - time.monotonic()))
                    t.pending.clear()
                    t.send(self.answers(t) + typed)
                    answered_at = time.monotonic()
                code, ended = t.wait_exit()
                self.assertEqual(code, 0)
                t.deliver_answers()
                if typed is None:
                    answered_at = t.sent[-1][0]
                self.assertEqual(t.modes_now(), t.found)
                self.assertEqual(t.left_in_input(), typed or b"")
                self.assertEqual({m: t.modes[m] for m in MODES}, self.FOUND)
                self.assertGreaterEqual(ended, answered_at, "the pager ended before the answers came")
                self.assertLess(ended - answered_at, SLACK, "the pager waited on after the answers")

    def test_terminal_that_never_answers(self):
        # Esc at 0.1 s: the end waits for the answers until its bound, counted from the
        # questions, and no longer. Esc after the bound has passed: no wait at all.
        for name, moment in [("Esc at 0.1 s", 0.1), ("Esc after the bound", ANSWERS_WAIT + 0.1)]:
            with self.subTest(name):
                t = self.start(attributes=None)
                at = self.esc_at(t, moment)
                code, ended = t.wait_exit()
                self.assertEqual(code, 0)
                self.assertEqual(t.left_in_input(), b"")
                if moment < ANSWERS_WAIT:
                    self.assertGreaterEqual(ended - t.arrivals[0][0], ANSWERS_WAIT - 0.05)
                    self.assertLess(ended - t.arrivals[0][0], ANSWERS_WAIT + SLACK)
                else:
                    self.assertLess(ended - at, 0.2)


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


# ---- Signals ------------------------------------------------------------------------

def ending_signals():
    """Every signal whose default action ends a program and that a program can catch,
    SIGPIPE aside (the pager ignores it, as it must to report a failed write)."""
    names = ["SIGHUP", "SIGINT", "SIGQUIT", "SIGTERM", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM", "SIGPROF",
             "SIGXCPU", "SIGXFSZ", "SIGSYS", "SIGTRAP", "SIGIO", "SIGPWR", "SIGSTKFLT",
             "SIGSEGV", "SIGABRT", "SIGBUS", "SIGFPE", "SIGILL"]
    found = [getattr(signal, name) for name in names if hasattr(signal, name)]
    return found + list(range(signal.SIGRTMIN, signal.SIGRTMAX + 1))


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return "SIGRTMIN+%d" % (number - signal.SIGRTMIN)


# A text longer than the pager reads, so that its end says so on standard error.
LONG_TEXT = TEXT + b"." * 70000 + b"\r\n"
CUT_MESSAGE = b"showed the first 65,469 of 71,802 bytes"

# A sanitizer's runtime (scripts/test-asan) takes the fault signals before the
# pager's main, whatever the pager inherited, and forbids core files; here the
# pager's own handling is tested, so the runtime is told to leave both alone. A build
# without a sanitizer reads none of these options.
SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS")
LEAVE_SIGNALS_ALONE = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:disable_coredump=0"

# x86-64's struct user_regs_struct, as ptrace(PTRACE_PEEKUSER) counts its bytes.
X86_64_REGISTERS = {"orig_rax": 120, "rip": 128, "rsp": 152}


def core_signal(path):
    """The signal that ended the process of core file `path` and its si_code, from
    the core's NT_SIGINFO note (a 64-bit little-endian ELF file): a code above 0 is
    a fault that the processor made, 0 and below a signal sent (kill, raise)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:6] != b"\x7fELF\x02\x01":
        raise AssertionError("%s is no 64-bit little-endian ELF file" % path)
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    for i in range(phnum):
        kind, _, offset, _, _, size = struct.unpack_from("<IIQQQQ", data, phoff + i * phentsize)
        if kind != 4:  # PT_NOTE
            continue
        at = offset
        while at + 12 <= offset + size:
            namesz, descsz, note = struct.unpack_from("<III", data, at)
            desc = at + 12 + (namesz + 3) // 4 * 4
            if note == 0x53494749:  # NT_SIGINFO: si_signo, si_errno, si_code
                signo, _, code = struct.unpack_from("<iii", data, desc)
                return signo, code
            at = desc + (descsz + 3) // 4 * 4
    raise AssertionError("no NT_SIGINFO note in %s" % path)


class EndingSignals(PtyCase):
    """Each signal that ends the pager: the terminal given back (its modes, the
    normal screen, the cursor shown, keypad and keyboard protocol off) with the same
    bytes as Esc gives it back, the cut text said, and then the end by that same
    signal, as the shell sees it (128 + n). The fault signals end it so when they are
    the real faults too, a stack overflow included, and dump core as they would."""

    FOUND = {1049: 2, 1: 2, 25: 1, 12: 1, 1007: 2}

    def setUp(self):
        super().setUp()
        with open(self.path, "wb") as f:
            f.write(LONG_TEXT)
        # No core files where the test runs: the pager's children inherit the limit.
        limits = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (0, limits[1]))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_CORE, limits)

    def environment(self, env=None):
        environment = super().environment(env)
        for name in SANITIZER_OPTIONS:
            environment[name] = ":".join(o for o in (environment.get(name), LEAVE_SIGNALS_ALONE) if o)
        return environment

    def start_viewing(self):
        t = self.start(modes=self.FOUND, flags=0)
        t.wait_for(b"\x1b[>1u")  # the terminal answered: the protocol's flag is pushed
        return t

    def leaving_bytes(self):
        """What an Esc writes from the keyboard protocol's pop on: the bytes that give
        the terminal back, and the pager's last words."""
        t = self.start_viewing()
        self.quit(t)
        left = bytes(t.output[t.output.rfind(b"\x1b[<u"):])
        self.assertIn(b"\x1b[?1049l", left)
        self.assertIn(CUT_MESSAGE, left)
        return left

    def assert_given_back(self, t, since, leaving):
        self.assertEqual(bytes(t.output[since:]), leaving)
        self.assertEqual(t.modes_now(), t.found, "the terminal's modes (termios) are not as found")
        self.assertEqual({m: t.modes[m] for m in MODES}, self.FOUND)
        self.assertEqual(t.stack, [])

    def test_each_signal(self):
        leaving = self.leaving_bytes()
        for number in ending_signals():
            with self.subTest(signal_name(number)):
                t = self.start_viewing()
                since = len(t.output)
                os.kill(t.pid, number)
                code, _ = t.wait_exit()
                self.assertEqual(code, -number)
                self.assert_given_back(t, since, leaving)

    def core_folder(self):
        """A folder for the core file of a pager started in it, with core files
        allowed; None where this machine writes core files elsewhere (a program that
        core_pattern pipes them to) or allows none."""
        with open("/proc/sys/kernel/core_pattern") as f:
            pattern = f.read().strip()
        limits = resource.getrlimit(resource.RLIMIT_CORE)
        if "|" in pattern or "/" in pattern or limits[1] == 0:
            return None
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        resource.setrlimit(resource.RLIMIT_CORE, (limits[1], limits[1]))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_CORE, limits)
        return folder.name

    def start_in(self, folder):
        here = os.getcwd()
        os.chdir(folder or here)
        try:
            return self.start_viewing()
        finally:
            os.chdir(here)

    def test_faults(self):
        # Real faults, made with ptrace in the waiting pager: a jump to address 0,
        # and a stack pointer that points at no memory, which is what a stack
        # overflow leaves (the kernel can put the handler's frame only on a stack of
        # its own). Where the machine writes core files in the process's folder, the
        # end dumps core, as SIGABRT sent from outside does, and the core is that of
        # the fault itself, made again once the terminal was given back (not of a
        # signal that the handler raised).
        if platform.machine() != "x86_64":
            self.skipTest("the faults are made in x86-64's registers")
        libc = ctypes.CDLL(None, use_errno=True)
        libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
        libc.ptrace.restype = ctypes.c_long
        leaving = self.leaving_bytes()
        folder = self.core_folder()

        def fault(registers):
            def make(t):
                if libc.ptrace(16, t.pid, None, None) != 0:  # PTRACE_ATTACH
                    self.skipTest("ptrace is not allowed here: %s" % os.strerror(ctypes.get_errno()))
                _, status = os.waitpid(t.pid, 0)
                self.assertTrue(os.WIFSTOPPED(status))
                # orig_rax -1: the read that the stop interrupted is not made again.
                for name, value in dict(registers, orig_rax=-1).items():
                    self.assertEqual(libc.ptrace(6, t.pid, X86_64_REGISTERS[name], value), 0)  # PTRACE_POKEUSER
                self.assertEqual(libc.ptrace(17, t.pid, None, None), 0)  # PTRACE_DETACH
            return make

        cases = [
            ("a jump to address 0", signal.SIGSEGV, True, fault({"rip": 0})),
            ("a stack overflow", signal.SIGSEGV, True, fault({"rsp": 4096})),
            ("SIGABRT sent", signal.SIGABRT, False, lambda t: os.kill(t.pid, signal.SIGABRT)),
        ]
        for name, number, by_fault, make in cases:
            with self.subTest(name):
                t = self.start_in(folder)
                since = len(t.output)
                make(t)
                code, _ = t.wait_exit()
                self.assertEqual(code, -number)
                self.assert_given_back(t, since, leaving)
                if folder is not None:
                    self.assertTrue(os.WCOREDUMP(t.status), "no core dumped")
                    cores = [n for n in os.listdir(folder) if n.startswith("core")]
                    self.assertEqual(len(cores), 1, cores)
                    core = os.path.join(folder, cores[0])
                    try:
                        signo, code = core_signal(core)
                    finally:
                        os.unlink(core)
                    self.assertEqual(signo, number)
                    self.assertEqual(code > 0, by_fault, "si_code %d" % code)

    def test_ignored_signals_stay_ignored(self):
        # Started by a shell that ignores a signal (trap '' ..., or SIGINT and SIGQUIT
        # of a background job): the pager leaves it ignored, so the signal does
        # nothing, while those it found with their default action it catches. Esc
        # still quits, the terminal given back.
        for number in [signal.SIGTERM, signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGUSR1,
                       signal.SIGSEGV, signal.SIGRTMIN, signal.SIGTSTP]:
            with self.subTest(signal_name(number)):
                shell = "trap '' %d; exec \"$0\" \"$@\"" % number
                t = AnsweringTerminal(["/bin/sh", "-c", shell, PAGER, self.path], self.environment(),
                                      modes=self.FOUND, flags=0)
                self.addCleanup(t.close)
                t.wait_for(b"\x1b[>1u")
                ignored, caught = self.dispositions(t.pid)
                self.assertIn(number, ignored)
                self.assertNotIn(number, caught)
                others = set(ending_signals()) - {number}
                self.assertEqual(others - caught, set(), "signals found with their default action not caught")
                os.kill(t.pid, number)
                t.pump(0.2)
                self.assertFalse(t.ended(), "the ignored signal ended the pager")
                self.quit(t)
                self.assertEqual(t.modes_now(), t.found)
                self.assertEqual({m: t.modes[m] for m in MODES}, self.FOUND)

    @staticmethod
    def dispositions(pid):
        """The signals that process `pid` ignores and those it catches."""
        masks = {}
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("SigIgn", "SigCgt"):
                    masks[key] = int(value, 16)
        def numbers(mask):
            return {n for n in range(1, 65) if mask & (1 << (n - 1))}
        return numbers(masks["SigIgn"]), numbers(masks["SigCgt"])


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
