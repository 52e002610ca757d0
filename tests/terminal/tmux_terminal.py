"""A real terminal for the Linux pager: a tmux server of its own, one pane, keys
sent as a user types them, and the screen read back cell by cell with its colours.

Each PagerTerminal has its own tmux socket and temporary directory, so any number
of them can run at once. The pane runs a small shell wrapper that waits until the
raw output of the pane is being recorded, notes the terminal modes (stty -g), runs
the pager with standard output and standard error going to files, and after it
ends notes its exit status and the terminal modes again. The pane stays open after
the pager ends, so that the terminal it left behind can be inspected.
"""

import os
import shlex
import shutil
import subprocess
import tempfile
import time
import uuid

# Colours as tmux reports them: ANSI numbers 0-7, bright ones 8-15.
ANSI_OF_PC = [0, 4, 2, 6, 1, 5, 3, 7]

# The glyphs of code page 437 for the control codes 01h-1Fh and 7Fh; the bytes
# 80h-FEh are Python's cp437 codec; 00h and FFh are blank.
CONTROL_GLYPHS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(byte):
    """The character a cell with this byte shows."""
    if byte in (0x00, 0xFF):
        return " "
    if byte < 0x20:
        return CONTROL_GLYPHS[byte - 1]
    if byte == 0x7F:
        return "⌂"
    return bytes([byte]).decode("cp437")


class Cell:
    """One character cell as tmux holds it."""

    def __init__(self, char=" ", fg=None, bg=None, bold=False, blink=False, reverse=False, underline=False):
        self.char = char
        self.fg = fg  # None: the terminal's default colour
        self.bg = bg
        self.bold = bold
        self.blink = blink
        self.reverse = reverse
        self.underline = underline

    def look(self):
        return (self.fg, self.bg, self.bold, self.blink, self.reverse, self.underline)

    def __repr__(self):
        return "Cell(%r, fg=%r, bg=%r%s%s%s%s)" % (
            self.char, self.fg, self.bg, ", bold" if self.bold else "", ", blink" if self.blink else "",
            ", reverse" if self.reverse else "", ", underline" if self.underline else "")


def pc_look(attribute, colours=16):
    """How a PC attribute byte should look on a terminal with `colours` colours
    (16 or more, 8), or on one without colours (0): the look() tuple of a Cell."""
    fg, bg, blink = attribute & 15, (attribute >> 4) & 7, bool(attribute & 0x80)
    if colours == 0:
        return (None, None, bool(fg & 8), blink, bg == 7, bg != 7 and (fg & 7) == 1)
    if colours >= 16:
        return (ANSI_OF_PC[fg & 7] + (8 if fg & 8 else 0), ANSI_OF_PC[bg], False, blink, False, False)
    return (ANSI_OF_PC[fg & 7], ANSI_OF_PC[bg], bool(fg & 8), blink, False, False)


DEFAULT_LOOK = (None, None, False, False, False, False)


def parse_capture(text, width, height):
    """The cells of `capture-pane -p -e -N` output: rows of `width` Cells. SGR state
    carries over from one line to the next, as tmux writes it."""
    state = Cell()
    rows = []
    for line in text.split("\n")[:height]:
        row = []
        i = 0
        while i < len(line):
            ch = line[i]
            if ch == "\x1b" and i + 1 < len(line) and line[i + 1] == "[":
                j = i + 2
                while j < len(line) and not ("\x40" <= line[j] <= "\x7e"):
                    j += 1
                if j < len(line) and line[j] == "m":
                    apply_sgr(state, line[i + 2:j])
                i = j + 1
                continue
            if ch == "\x1b":
                i += 2
                continue
            row.append(Cell(ch, state.fg, state.bg, state.bold, state.blink, state.reverse, state.underline))
            i += 1
        while len(row) < width:
            row.append(Cell())
        rows.append(row[:width])
    while len(rows) < height:
        rows.append([Cell() for _ in range(width)])
    return rows


def apply_sgr(state, params):
    codes = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else [0]
    k = 0
    while k < len(codes):
        c = codes[k]
        if c == 0:
            state.fg = state.bg = None
            state.bold = state.blink = state.reverse = state.underline = False
        elif c == 1:
            state.bold = True
        elif c == 22:
            state.bold = False
        elif c == 4:
            state.underline = True
        elif c == 24:
            state.underline = False
        elif c == 5:
            state.blink = True
        elif c == 25:
            state.blink = False
        elif c == 7:
            state.reverse = True
        elif c == 27:
            state.reverse = False
        elif 30 <= c <= 37:
            state.fg = c - 30
        elif 90 <= c <= 97:
            state.fg = c - 90 + 8
        elif c == 39:
            state.fg = None
        elif 40 <= c <= 47:
            state.bg = c - 40
        elif 100 <= c <= 107:
            state.bg = c - 100 + 8
        elif c == 49:
            state.bg = None
        elif c in (38, 48) and k + 2 < len(codes) and codes[k + 1] == 5:
            if c == 38:
                state.fg = codes[k + 2]
            else:
                state.bg = codes[k + 2]
            k += 2
        k += 1


def row_text(row):
    return "".join(c.char for c in row)


class PagerTerminal:
    """A tmux pane of `width` x `height` with TERM=`term`, running the pager."""

    def __init__(self, pager, width=100, height=30, term="tmux-256color"):
        self.pager = pager
        self.width = width
        self.height = height
        self.term = term
        self.dir = tempfile.mkdtemp(prefix="pager-terminal-")
        self.socket = "pager-terminal-%d-%s" % (os.getpid(), uuid.uuid4().hex[:8])
        self.started = False
        with open(self.path("tmux.conf"), "w") as conf:
            conf.write('set -g default-terminal "%s"\nset -g status off\nset -g history-limit 0\n' % term)

    def path(self, name):
        return os.path.join(self.dir, name)

    def tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", self.path("tmux.conf")] + list(args),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        if check and result.returncode != 0:
            raise AssertionError("tmux %s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace")

    def write_file(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def start(self, *args, env=None, shell=None):
        """Runs the pager with `args` in the pane, once the pane's output is being
        recorded; or, given `shell`, that shell command, in which $PAGER names the
        pager and $DIR the temporary directory. `env` sets variables (None unsets
        one). The pane first prints "before", and "after" once the pager ended."""
        d = shlex.quote(self.dir)
        exports = "export PAGER=%s DIR=%s\n" % (shlex.quote(self.pager), d)
        for k, v in (env or {}).items():
            exports += "unset %s\n" % k if v is None else "export %s=%s\n" % (k, shlex.quote(v))
        command = shell or " ".join(shlex.quote(a) for a in [self.pager] + list(args))
        command = "{ %s; }" % command
        script = (
            "trap 'true' INT QUIT\n"  # the wrapper outlives Ctrl-C; the pager gets it as usual
            "while [ ! -e %(d)s/go ]; do sleep 0.01; done\n"
            "export LANG=C.UTF-8\n"
            "%(exports)s"
            "stty -g > %(d)s/stty.before\n"
            "printf 'before\\n'\n"
            "%(command)s > %(d)s/stdout 2> %(d)s/stderr\n"
            "echo $? > %(d)s/rc.part\n"
            "stty -g > %(d)s/stty.after\n"
            "printf 'after\\n'\n"
            "mv %(d)s/rc.part %(d)s/rc\n"
            "exec sleep 600\n"
        ) % {"d": d, "exports": exports, "command": command}
        self.write_file("run.sh", script.encode())
        self.tmux("new-session", "-d", "-x", str(self.width), "-y", str(self.height), "-s", "pager",
                  "sh " + shlex.quote(self.path("run.sh")))
        self.started = True
        self.tmux("pipe-pane", "-O", "-t", "pager", "cat > " + shlex.quote(self.path("raw")))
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

    # ---- Keys ------------------------------------------------------------------

    def keys(self, *names):
        """Keys by tmux's names (PageDown, Up, F10, Escape, Enter, C-c)."""
        self.tmux("send-keys", "-t", "pager", *names)

    def type(self, text):
        self.tmux("send-keys", "-t", "pager", "-l", text)

    def send_bytes(self, data):
        self.tmux("send-keys", "-t", "pager", "-H", *["%02x" % b for b in data])

    # ---- Screen ------------------------------------------------------------------

    def screen(self):
        text = self.tmux("capture-pane", "-p", "-e", "-N", "-t", "pager")
        return parse_capture(text, self.width, self.height)

    def state(self):
        """The pane's modes as tmux keeps them."""
        names = ["alternate_on", "cursor_flag", "keypad_cursor_flag", "keypad_flag", "cursor_x", "cursor_y",
                 "mouse_any_flag"]
        values = self.tmux("display", "-p", "-t", "pager", " ".join("#{%s}" % n for n in names)).split()
        return dict(zip(names, values))

    def wait_for(self, what, check, timeout=5.0):
        """Waits until check(screen) holds; fails with the last screen otherwise."""
        deadline = time.time() + timeout
        while True:
            screen = self.screen()
            if check(screen):
                return screen
            if time.time() > deadline:
                raise AssertionError("timed out waiting for %s; the screen shows:\n%s" % (
                    what, "\n".join(row_text(r).rstrip() for r in screen)))
            time.sleep(0.02)

    def wait_for_text(self, row, text, column=0, timeout=5.0):
        return self.wait_for("%r on row %d" % (text, row),
                             lambda s: row_text(s[row])[column:column + len(text)] == text, timeout)

    def wait_for_state(self, what, check, timeout=5.0):
        """Waits until check(state()) holds."""
        deadline = time.time() + timeout
        while True:
            state = self.state()
            if check(state):
                return state
            if time.time() > deadline:
                raise AssertionError("timed out waiting for %s; the pane's state is %r" % (what, state))
            time.sleep(0.02)

    def raw_output(self):
        """Every byte written to the pane so far; once the pager has ended, up to the
        wrapper's "after"."""
        deadline = time.time() + 2
        while True:
            with open(self.path("raw"), "rb") as f:
                data = f.read()
            if self.running() or data.endswith(b"after\r\n") or time.time() > deadline:
                return data
            time.sleep(0.01)

    # ---- The pager's end -----------------------------------------------------------

    def exit_code(self, timeout=5.0):
        deadline = time.time() + timeout
        while not os.path.exists(self.path("rc")):
            if time.time() > deadline:
                raise AssertionError("the pager did not end")
            time.sleep(0.01)
        with open(self.path("rc")) as f:
            return int(f.read())

    def running(self):
        return not os.path.exists(self.path("rc.part")) and not os.path.exists(self.path("rc"))

    def output(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def pager_pid(self):
        """The pager's process, found below the pane's shell."""
        pending = [int(self.tmux("display", "-p", "-t", "pager", "#{pane_pid}").strip())]
        target = os.path.realpath(self.pager)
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

    def signal(self, number):
        os.kill(self.pager_pid(), number)
