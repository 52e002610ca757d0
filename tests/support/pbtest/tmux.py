# SPDX-License-Identifier: MIT
"""A terminal of our own: one tmux pane on a tmux server of its own, driven as a user
drives a terminal (keys by name, typed text, pasted bytes), its screen read back, its
raw output recorded, and the terminal modes noted before and after the command. A
program under test (ProgramPane) can also run as a job of an interactive shell in the
pane, stopped by Ctrl-Z and continued by fg.

Each Pane lives in a sandbox folder (see sandbox.py): the server's socket, its
configuration, the pane's HOME, XDG_RUNTIME_DIR, TMUX_TMPDIR and HISTFILE are all in
it, and close() removes it with the server. Any number of panes can run at once.

The pane runs a small shell wrapper. It waits until the pane's output is being
recorded, notes the terminal modes (stty -g) in stty.before, prints "before", runs
the command line, notes its exit status and the modes again (stty.after), prints
"after" and keeps the pane open, so that the terminal the command left behind can be
looked at. In the command line $DIR is the pane's folder, also its working folder.

As a program, for shell tests (tmux.py COMMAND PANE-FOLDER ...):
  start DIR [--width W] [--height H] [--term T] -- SHELL-COMMAND-LINE
  wait DIR TEXT [--timeout S]     0 once the screen shows TEXT; 1 and the screen if not
  keys DIR KEY...                 keys by tmux's names
  status DIR [--timeout S]        the command's exit status, or "running"
  close DIR                       ends the server and removes DIR
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import time

if __package__ in (None, ""):  # run as a script
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    __package__ = "pbtest"

from pbtest.sandbox import Sandbox  # noqa: E402
from pbtest.screen import parse_capture, row_text  # noqa: E402

# The pane's modes that a program may change while it runs and must give back.
MODES = ["alternate_on", "cursor_flag", "insert_flag", "keypad_cursor_flag", "keypad_flag", "mouse_any_flag",
         "mouse_button_flag", "mouse_all_flag", "mouse_sgr_flag", "mouse_standard_flag", "mouse_utf8_flag",
         "origin_flag", "wrap_flag", "scroll_region_upper", "scroll_region_lower", "pane_title"]
CURSOR = ["cursor_x", "cursor_y"]

TARGET = "pane"


class Pane:
    """A tmux pane of `width` x `height` with TERM=`term`. `folder` names the pane's
    folder (made if missing); by default a fresh one in the temporary folder."""

    def __init__(self, width=80, height=25, term="tmux-256color", folder=None):
        self.width = width
        self.height = height
        self.term = term
        if folder is None:
            self.box = Sandbox(prefix="pbtest-pane-")
        else:
            os.makedirs(folder, exist_ok=True)
            self.box = Sandbox(prefix="pane-", parent=folder)
            # The shell tests name the folder; the sandbox lives inside it.
        self.dir = self.box.dir
        self.socket = self.path("tmux.sock")
        self.started = False
        self.modes_before = None
        self.before_close = []  # steps of close(), before the folder goes
        with open(self.path("tmux.conf"), "w") as conf:
            conf.write('set -g default-terminal "%s"\nset -g status off\nset -g history-limit 0\n'
                       "set -g set-clipboard on\n" % term)

    def path(self, name):
        return os.path.join(self.dir, name)

    def tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-S", self.socket, "-f", self.path("tmux.conf")] + list(args),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10, env=self.box.env)
        if check and result.returncode != 0:
            raise AssertionError("tmux %s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace")

    def write(self, name, data):
        """Writes `data` (bytes) to the file `name` in the pane's folder; its path."""
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    # ---- Start and end -------------------------------------------------------------

    def start(self, command, env=None):
        """Runs the shell command line `command` in the pane once its output is being
        recorded. `env` sets variables for it (None unsets one)."""
        d = shlex.quote(self.dir)
        exports = "export LANG=C.UTF-8 DIR=%s\n" % d
        for k, v in (env or {}).items():
            exports += "unset %s\n" % k if v is None else "export %s=%s\n" % (k, shlex.quote(v))
        script = (
            "trap 'true' INT QUIT\n"  # the wrapper outlives a Ctrl-C meant for the command
            "while [ ! -e %(d)s/go ]; do sleep 0.01; done\n"
            "%(exports)s"
            "stty -g > %(d)s/stty.before\n"
            "printf 'before\\n'\n"
            "%(command)s\n"
            "echo $? > %(d)s/rc.part\n"
            "stty -g > %(d)s/stty.after\n"
            "printf 'after\\n'\n"
            "mv %(d)s/rc.part %(d)s/rc\n"
            "exec sleep 600\n"
        ) % {"d": d, "exports": exports, "command": command}
        self.write("run.sh", script.encode())
        self.tmux("new-session", "-d", "-x", str(self.width), "-y", str(self.height), "-c", self.dir, "-s", TARGET,
                  "sh " + shlex.quote(self.path("run.sh")))
        self.started = True
        self.modes_before = self.modes()
        self.tmux("pipe-pane", "-O", "-t", TARGET, "cat > " + shlex.quote(self.path("raw")))
        deadline = time.time() + 5
        while not os.path.exists(self.path("raw")):
            if time.time() > deadline:
                raise AssertionError("tmux does not record the pane")
            time.sleep(0.01)
        open(self.path("go"), "w").close()

    def close(self):
        if self.started:
            self.tmux("kill-server", check=False)
            self.started = False
        while self.before_close:
            self.before_close.pop()()
        self.box.close()

    def kill_server(self):
        """Closes the terminal under whatever runs in it."""
        self.tmux("kill-server")
        self.started = False

    def resize(self, width, height):
        self.tmux("resize-window", "-t", TARGET, "-x", str(width), "-y", str(height))
        self.width, self.height = width, height

    # ---- Keys ----------------------------------------------------------------------

    def keys(self, *names):
        """Keys by tmux's names (PageDown, Up, F10, Escape, Enter, C-c)."""
        self.tmux("send-keys", "-t", TARGET, *names)

    def type(self, text):
        self.tmux("send-keys", "-t", TARGET, "-l", text)

    def send_bytes(self, data):
        self.tmux("send-keys", "-t", TARGET, "-H", *["%02x" % b for b in data])

    def paste(self, data):
        """Pastes `data` as one block, as a terminal's paste does."""
        self.write("paste.bin", data)
        self.tmux("load-buffer", "-b", "paste", self.path("paste.bin"))
        self.tmux("paste-buffer", "-d", "-b", "paste", "-t", TARGET)

    # ---- The screen and the modes --------------------------------------------------

    def rows(self):
        """The screen as text, one string a row. How many blanks end a row depends on
        tmux's version (3.5 keeps the blank cells behind the text, 3.3 only those
        written): compare a row's text with rstrip(), or read cells with screen()."""
        return self.tmux("capture-pane", "-p", "-N", "-t", TARGET).split("\n")[:self.height]

    def screen(self):
        """The screen as rows of screen.Cell, with colours and renditions."""
        return parse_capture(self.tmux("capture-pane", "-p", "-e", "-N", "-t", TARGET), self.width, self.height)

    def modes(self):
        """The modes of MODES as tmux keeps them (strings)."""
        values = self.tmux("display", "-p", "-t", TARGET, "\t".join("#{%s}" % m for m in MODES)).rstrip("\n")
        return dict(zip(MODES, values.split("\t")))

    def state(self):
        """The modes and the cursor's position."""
        values = self.tmux("display", "-p", "-t", TARGET, " ".join("#{%s}" % n for n in CURSOR)).split()
        return dict(self.modes(), **dict(zip(CURSOR, values)))

    def _wait(self, what, look, check, show, timeout):
        deadline = time.time() + timeout
        while True:
            seen = look()
            if check(seen):
                return seen
            if time.time() > deadline or self.ended():
                raise AssertionError("timed out waiting for %s; %s" % (what, show(seen)))
            time.sleep(0.02)

    def wait_for(self, what, check, timeout=8.0):
        """Waits until check(screen()) holds; fails with the last screen otherwise (also
        once the command has ended without it)."""
        return self._wait(what, self.screen, check,
                          lambda s: "the screen shows:\n" + "\n".join(row_text(r).rstrip() for r in s), timeout)

    def wait_for_rows(self, what, check, timeout=8.0):
        """Waits until check(rows()) holds."""
        return self._wait(what, self.rows, check, lambda r: "the screen shows:\n" + "\n".join(x.rstrip() for x in r),
                          timeout)

    def wait_for_text(self, row, text, column=0, timeout=8.0):
        """Waits until `text` stands on `row` from `column`; the rows as text. The cells
        behind a row's captured text are blank, whether or not tmux writes them out."""
        return self.wait_for_rows("%r on row %d" % (text, row),
                                  lambda r: r[row].ljust(self.width)[column:column + len(text)] == text, timeout)

    def wait_for_state(self, what, check, timeout=8.0):
        return self._wait(what, self.state, check, lambda s: "the pane's state is %r" % s, timeout)

    # ---- Output and the command's end ----------------------------------------------

    def raw(self):
        """Every byte written to the pane so far; once the command has ended, up to the
        wrapper's "after"."""
        deadline = time.time() + 2
        while True:
            data = self.read("raw")
            if self.running() or data.endswith(b"after\r\n") or time.time() > deadline:
                return data
            time.sleep(0.01)

    def raw_holding(self, marker, since=0, timeout=5.0):
        """The recording once it holds `marker` at or after byte `since`. tmux writes
        what the pane receives to the file a moment after the screen shows it, so a
        test that has seen the screen change waits here for the bytes behind it."""
        deadline = time.time() + timeout
        while True:
            data = self.read("raw")
            if data.find(marker, since) >= 0 or time.time() > deadline:
                return data
            time.sleep(0.01)

    def raw_between(self):
        """What the command wrote to the terminal, between the wrapper's two notes."""
        data = self.raw()
        start = data.find(b"before\r\n")
        end = data.rfind(b"after\r\n")
        return data[start + len(b"before\r\n"):end]

    def ended(self):
        return os.path.exists(self.path("rc"))

    def running(self):
        return not os.path.exists(self.path("rc.part")) and not self.ended()

    def exit_code(self, timeout=25.0):
        deadline = time.time() + timeout
        while not self.ended():
            if time.time() > deadline:
                raise AssertionError("the command did not end")
            time.sleep(0.01)
        return int(self.read("rc"))

    def find_process(self, program):
        """The process running `program`, found below the pane's shell."""
        pending = [int(self.tmux("display", "-p", "-t", TARGET, "#{pane_pid}").strip())]
        target = os.path.realpath(program)
        while pending:
            pid = pending.pop()
            try:
                if os.path.realpath("/proc/%d/exe" % pid) == target:
                    return pid
                with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                    pending.extend(int(p) for p in f.read().split())
            except OSError:
                continue
        raise AssertionError("%s is not running in the pane" % program)


class ProgramPane(Pane):
    """A pane for one program under test: its command lines name it as "$NAME" and,
    under `timeout` of `limit` seconds (a hang is a failure, not a stuck test), as
    $RUN_NAME, where NAME is `name` (PAGER: "$PAGER" and $RUN_PAGER)."""

    def __init__(self, program, width=80, height=25, term="tmux-256color", name="PAGER", limit=20):
        super().__init__(width, height, term)
        self.name = name
        self.limit = limit
        self.run_variable = "$RUN_" + name
        self.use_program(program)

    def use_program(self, program):
        """Command lines started from now on run `program` as $NAME and $RUN_NAME (a
        copy of the program that another user can reach: see unprivileged.py)."""
        self.program = program
        limited = "timeout --foreground -k 2 %d %s" % (self.limit, shlex.quote(program))
        self.variables = {self.name: program, "RUN_" + self.name: limited}

    def start(self, command, env=None):
        super().start(command, env=dict(self.variables, **(env or {})))

    def run(self, *args, env=None, shell=None):
        """Runs the program on `args`, or the shell command line `shell`, with
        standard output and standard error into $DIR/stdout and $DIR/stderr."""
        command = shell or " ".join([self.run_variable] + [shlex.quote(a) for a in args])
        self.start('{ %s; } > "$DIR/stdout" 2> "$DIR/stderr"' % command, env=env)

    def pid(self):
        return self.find_process(self.program)

    # ---- Job control ---------------------------------------------------------------

    def run_job_shell(self, env=None):
        """Runs an interactive bash in the pane, its prompt "$ ", and waits for the
        prompt: a program started from it is a job, which Ctrl-Z stops and fg
        continues (see stop_and_continue)."""
        self.run(shell='PS1="$ " bash --norc --noprofile -i > /dev/tty 2>&1', env=env)
        self.wait_for_text(1, "$ ")

    def stop_and_continue(self, while_stopped=None):
        """Stops the job in the foreground of run_job_shell's shell by Ctrl-Z, waits
        for the shell's report of the stop, calls while_stopped() (if given) while the
        job is stopped and the shell has the terminal, then continues the job by fg.
        Returns what while_stopped returned."""
        self.keys("C-z")
        self.wait_for("the shell's report of the stop", lambda s: any("Stopped" in row_text(r) for r in s))
        seen = while_stopped() if while_stopped is not None else None
        self.type("fg")
        self.keys("Enter")
        return seen

    def signal(self, number):
        os.kill(self.pid(), number)


# ---- The command line, for the shell tests -----------------------------------------

def _pane(folder):
    """The Pane that `start` made in `folder`: its sandbox is the one folder in it."""
    inner = [n for n in os.listdir(folder) if n.startswith("pane-")]
    if len(inner) != 1:
        raise SystemExit("no pane in %s" % folder)
    pane = Pane.__new__(Pane)
    pane.box = Sandbox(existing=os.path.join(folder, inner[0]))
    pane.dir = pane.box.dir
    pane.socket = pane.path("tmux.sock")
    pane.started = True
    pane.width, pane.height = 80, 25
    return pane


def main(argv):
    parser = argparse.ArgumentParser(prog="tmux.py")
    sub = parser.add_subparsers(dest="what", required=True)
    start = sub.add_parser("start")
    start.add_argument("folder")
    start.add_argument("--width", type=int, default=80)
    start.add_argument("--height", type=int, default=25)
    start.add_argument("--term", default="tmux-256color")
    start.add_argument("command", nargs=argparse.REMAINDER)
    wait = sub.add_parser("wait")
    wait.add_argument("folder")
    wait.add_argument("text")
    wait.add_argument("--timeout", type=float, default=10)
    keys = sub.add_parser("keys")
    keys.add_argument("folder")
    keys.add_argument("keys", nargs="+")
    status = sub.add_parser("status")
    status.add_argument("folder")
    status.add_argument("--timeout", type=float, default=10)
    close = sub.add_parser("close")
    close.add_argument("folder")
    args = parser.parse_args(argv)

    if args.what == "start":
        command = args.command[1:] if args.command[:1] == ["--"] else args.command
        Pane(args.width, args.height, args.term, folder=args.folder).start(" ".join(command))
        return 0
    if not os.path.isdir(args.folder):
        if args.what == "close":
            return 0
        raise SystemExit("no pane in %s" % args.folder)
    pane = _pane(args.folder)
    if args.what == "wait":
        try:
            pane.wait_for_rows("[%s]" % args.text, lambda rows: any(args.text in r for r in rows), args.timeout)
        except AssertionError as failure:
            print(failure, file=sys.stderr)
            return 1
    elif args.what == "keys":
        pane.keys(*args.keys)
    elif args.what == "status":
        try:
            print(pane.exit_code(args.timeout))
        except AssertionError:
            print("running")
    elif args.what == "close":
        pane.close()
        shutil.rmtree(args.folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
