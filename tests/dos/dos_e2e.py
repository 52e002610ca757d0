#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end tests of PAGER.COM and BRAVOLT.COM in DOSBox or DOSBox-X.

Each test runs the emulator once, headless, on a folder of its own that holds the
programs, the helpers and the fixture, and checks what a user would see or hear:

  pager CASE DISPLAY   PAGER.COM on a fixture with a key script. KEYS.COM (resident)
                       answers the keyboard from the script and saves the screen at
                       every key read and at the end; each screen must equal, cell for
                       cell, the screen of pager-sim after the same keys. Exit code 0.
  messages             PAGER.COM on DOS version 1: its message, an end by INT 20h (KEYS.COM
                       makes function 4Ch do nothing there, as DOS 1 does), exit code 0,
                       nothing else changed, the next command runs; with a file that
                       does not exist and with no name: "FILE NOT FOUND!!", six blanks,
                       CR LF on standard output, exit 1.
  memory DISPLAY       PAGER.COM run by LOWMEM.COM in blocks around the least it needs:
                       below it "Not enough memory", exit 1, nothing on the screen
                       changed; at it the first page of pager-sim with a 5-paragraph
                       text buffer.
  sound                BRAVOLT.COM under Xvfb with DOSBox's wave capture: the notes of
                       tune-trace in order, each pitch and duration measured. Exit 0.
  screenshot           PAGER.COM under Xvfb, a screenshot saved as a test artifact.

DISPLAY is the display kind of pager-sim (vga: equipment bits 00, cga: 10, cga40: 01,
mono: 11). The emulators' cga and svga_s3 machines report 10, their hercules machine
11; on svga_s3 KEYS.COM rewrites the bits to 00 or 01 before the pager starts.
--emulator picks the PC: dosbox (the default) or dosbox-x. The sound and the
screenshot are taken by DOSBox's own keys (ctrl-F5, ctrl-F6) and run on DOSBox only.
"""

import argparse
import array
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pbtest.pc import SCAN  # noqa: E402

# ---- Keys and key scripts ---------------------------------------------------------


def key_bytes(token):
    """The bytes that the pager's key reads give for one key of a script."""
    if token in SCAN:
        return bytes([0, SCAN[token]])
    if token == "Esc":
        return b"\x1b"
    if isinstance(token, tuple):  # ("/", text): the search key, its line, Enter
        return b"/" + token[1].encode("latin-1") + b"\r"
    return token.encode("latin-1")


def read_points(tokens):
    """Offsets into the script's bytes at which the pager waits for input, with the
    DOS function it waits in: 08h for a key, 0Ch for the search line."""
    points, offset = [], 0
    for token in tokens:
        data = key_bytes(token)
        if isinstance(token, tuple):
            points += [(offset, 0x08), (offset + 1, 0x0C)]
        else:
            points += [(offset + i, 0x08) for i in range(len(data))]
        offset += len(data)
    return points


# Fixture file and keys of each case; every script ends with Esc.
CASES = {
    "paging": ("LINES.TXT", ["PgDn", "PgDn", "PgDn", "PgUp", "Down", "Down", "Up", "End", "Down",
                             "PgUp", "Home", "Up", "PgUp", "x", "F1", "Esc"]),
    "sideways": ("LINES.TXT", ["Right", "Right", "Right", "PgDn", "Right", "Left", "Left", "Left",
                               "Left", "Left"] + ["Right"] * 12 + ["Home", "Esc"]),
    "search": ("SEARCH.TXT", ["F10", ("/", "needle"), "F10", "F10", "F10", "Down", ("/", "NOT THERE"),
                              "Home", ("/", "end of FILE"), "F10", ("/", ""), "F10", "Home",
                              ("/", "\x82T\x82"), ("/", "\x90"), "Esc"]),
    "short": ("SHORT.TXT", ["PgDn", "Down", "End", "Up", "Right", "PgUp", "Left", ("/", "fifth"), "Esc"]),
    "big": ("BIG.TXT", ["End", "PgUp", "Up", ("/", "line 0001"), ("/", "last words"), "Home", "Esc"]),
    # Search lines at and beyond the 31 characters that the line takes: 31, then 32
    # (the 32nd refused), then far more, each ended by Enter. In LONG.TXT the lines 2 to
    # 5 begin with the same 30 characters; the 31st and 32nd tell them apart, so that a
    # line input that took 30, 31 or 32 characters would move the page to other lines.
    "long": ("LONG.TXT", [("/", "Thirty characters, then more: r"), ("/", "Thirty characters, then more: r!"),
                          "Home", ("/", "Thirty characters, then more: r! And so on, well past the end of the line"),
                          "F10", "Esc"]),
}

# Cases that a PC cannot run, with the reason; they are reported as skipped there.
SHORTFALLS = {
    ("dosbox", "long"): "DOSBox's line input (INT 21h function 0Ah) takes as many characters as the"
                        " buffer's first byte says, not one fewer, and then refuses Enter: a line of 32"
                        " characters never ends there",
}
SKIPPED = 77  # the exit code of a skipped test (ctest's SKIP_RETURN_CODE)

DISPLAYS = {  # pager-sim's display: DOSBox machine, KEYS.COM argument, columns
    "vga": ("svga_s3", "0", 80),
    "cga": ("cga", "", 80),
    "cga40": ("svga_s3", "1", 40),
    "mono": ("hercules", "", 80),
}


def make_big(path):
    """BIG.TXT: more than the pager reads (65,469 bytes), in CR LF lines, so that the
    text buffer's whole 64 KiB segment is read, stepped and searched."""
    lines, n = [], 0
    while sum(len(x) + 2 for x in lines) < 70000:
        n += 1
        lines.append("line %04d of the big file, some words to fill it up" % n)
    lines[1230] = "line 1231 holds the last words that the pager reads"
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode() + b"\r\n")


# ---- Running DOSBox -----------------------------------------------------------------

# The PCs the tests run on: DOSBox (Debian's dosbox) and DOSBox-X (Debian's dosbox-x,
# from Debian 13 on), each by its name on PATH, with its command line. Both read the
# same configuration file; what only DOSBox-X knows is set on its command line: its
# BIOS logo shown only briefly and no welcome banner (not -fastlaunch, which does
# that too but leaves the BIOS data of the hercules machine at video mode 3 and the
# colour CRTC), and no menu bar on its window.
EMULATORS = {  # --emulator: the name in messages, the command before the file's name
    "dosbox": ("DOSBox", ["dosbox", "-noconsole", "-conf"]),
    "dosbox-x": ("DOSBox-X", ["dosbox-x", "-set", "fastbioslogo=true", "-set", "startbanner=false",
                              "-nomenu", "-conf"]),
}


def dosbox_conf(folder, machine, extra=""):
    return f"""[sdl]
fullscreen=false
output=surface
[dosbox]
machine={machine}
memsize=4
captures={folder}/CAPTURE
[cpu]
core=normal
{extra}
[render]
frameskip=0
[mixer]
nosound=true
rate=44100
[speaker]
pcspeaker=true
pcrate=44100
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[dos]
xms=false
ems=false
umb=false
keyboardlayout=none
[autoexec]
mount c "{folder}"
c:
call RUN.BAT
exit
"""


def exit_code_ladder(name):
    """Batch lines that write the last program's exit code (0 to 3) into NAME."""
    return (f"IF ERRORLEVEL 4 GOTO {name}4\nIF ERRORLEVEL 3 GOTO {name}3\n"
            f"IF ERRORLEVEL 2 GOTO {name}2\nIF ERRORLEVEL 1 GOTO {name}1\n"
            f"ECHO 0 > {name}.TXT\nGOTO {name}E\n"
            f":{name}4\nECHO 4+ > {name}.TXT\nGOTO {name}E\n"
            f":{name}3\nECHO 3 > {name}.TXT\nGOTO {name}E\n"
            f":{name}2\nECHO 2 > {name}.TXT\nGOTO {name}E\n"
            f":{name}1\nECHO 1 > {name}.TXT\n:{name}E\n")


def read_exit_code(folder, name):
    try:
        with open(os.path.join(folder, name + ".TXT")) as f:
            return f.read().strip()
    except FileNotFoundError:
        return None


class Run:
    """A folder for one DOSBox run, removed afterwards unless the test fails."""

    def __init__(self, args, label):
        os.makedirs(args.work, exist_ok=True)
        self.folder = tempfile.mkdtemp(prefix=label + "-", dir=args.work)
        self.args = args
        for name in ("PAGER.COM", "BRAVOLT.COM", "KEYS.COM", "TONE.COM", "LOWMEM.COM"):
            shutil.copy(os.path.join(args.programs, name), self.folder)
        os.makedirs(os.path.join(self.folder, "CAPTURE"))

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)

    def start(self, machine, batch, extra="", display=None):
        """Starts DOSBox on the folder with RUN.BAT = batch; returns the process."""
        self.write("RUN.BAT", "@ECHO OFF\n" + batch)
        self.write("dosbox.conf", dosbox_conf(self.folder, machine, extra))
        # Its own home and runtime folder: DOSBox's sound library would make
        # /tmp/pulse-* without one.
        runtime = self.path("run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=runtime, SDL_AUDIODRIVER="dummy")
        if display is None:
            env["SDL_VIDEODRIVER"] = "dummy"
            env.pop("DISPLAY", None)
        else:
            env["DISPLAY"] = display
            env.pop("SDL_VIDEODRIVER", None)
        log = open(self.path("dosbox.log"), "wb")
        command = EMULATORS[self.args.emulator][1] + [self.path("dosbox.conf")]
        return subprocess.Popen(["timeout", "-k", "3", str(self.args.timeout)] + command,
                                cwd=self.folder, env=env, stdout=log, stderr=subprocess.STDOUT)

    def run(self, machine, batch, extra=""):
        process = self.start(machine, batch, extra)
        if process.wait() != 0:
            fail(f"{emulator_name(self.args)} ended with {process.returncode} (124: timed out) in {self.folder}")

    def done(self):
        if not self.args.keep:
            shutil.rmtree(self.folder, ignore_errors=True)


def emulator_name(args):
    return EMULATORS[args.emulator][0]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


class Xvfb:
    """A private X server on a display number it picks itself (safe in parallel)."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                         "-nolisten", "tcp", "-noreset"],
                                        pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.process.kill()
            fail("Xvfb did not start")
        self.display = ":" + number

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()


def xdotool(display, *words, check=True):
    result = subprocess.run(["xdotool", *words], env=dict(os.environ, DISPLAY=display),
                            capture_output=True, text=True, timeout=20)
    if check and result.returncode != 0:
        fail("xdotool " + " ".join(words) + ": " + result.stderr.strip())
    return result.stdout


def dosbox_window(display, deadline):
    while time.time() < deadline:
        out = xdotool(display, "search", "--name", "DOSBox", check=False).split()
        if out:
            return out[0]
        time.sleep(0.05)
    fail("no DOSBox window appeared")


def press(display, window, key):
    xdotool(display, "windowfocus", "--sync", window, check=False)
    xdotool(display, "key", "--clearmodifiers", key)


# ---- Screens ------------------------------------------------------------------------

def run_sim(args, folder, display, file_name, keys, version="--dos=5"):
    """pager-sim's screen, standard output and exit code after `keys`."""
    dump = os.path.join(folder, "sim.bin")
    result = subprocess.run([args.pager_sim, "--display=" + display, version, "--dump=" + dump, "--", file_name],
                            input=keys, cwd=folder, capture_output=True, timeout=30)
    with open(dump, "rb") as f:
        return f.read(), result.stdout, result.returncode


def screen_text(cells, columns):
    rows = []
    for r in range(25):
        row = cells[r * columns * 2:(r + 1) * columns * 2:2]
        rows.append("".join(chr(c) if 32 <= c < 127 else "." for c in row))
    return rows


def describe_difference(dos, sim, columns):
    lines = []
    for i in range(0, len(sim), 2):
        if dos[i:i + 2] != sim[i:i + 2]:
            r, c = divmod(i // 2, columns)
            lines.append(f"  first difference at row {r} column {c}: DOS {dos[i]:02X} {dos[i + 1]:02X},"
                         f" pager-sim {sim[i]:02X} {sim[i + 1]:02X}")
            break
    lines.append("  " + "DOS screen".ljust(columns) + " | pager-sim   (* rows that differ)")
    size = columns * 2
    for r, (a, b) in enumerate(zip(screen_text(dos, columns), screen_text(sim, columns))):
        same = dos[r * size:(r + 1) * size] == sim[r * size:(r + 1) * size]
        lines.append(("  " if same else "* ") + a + " | " + b)
    return "\n".join(lines)


# A record of KEYS.COM: the DOS function number (0 for the screen before the program),
# the BIOS video mode, the cursor shape (end line, start line), the cursor position
# (column, row), then 4,000 bytes of video memory.
HEAD = 6
RECORD = HEAD + 4000
VIDEO_MODE = {"vga": 3, "cga": 3, "cga40": 1, "mono": 7}
HIDDEN_CURSOR = 0x1F00   # start line 1Fh, end line 00h
MODE_SET_CURSOR = 0x0607  # the shape a mode set gives the cursor


def cursor_shape(record):
    return record[3] << 8 | record[2]


def cursor_position(record):
    return record[5], record[4]  # row, column


def read_records(run):
    with open(run.path("SCREENS.BIN"), "rb") as f:
        data = f.read()
    records = [data[i:i + RECORD] for i in range(0, len(data), RECORD)]
    if not records or records[0][0] != 0 or len(records[-1]) != RECORD:
        fail(f"SCREENS.BIN is not a list of records that KEYS.COM wrote ({run.folder})")
    return records[0], records[1:]


def test_pager(args):
    shortfall = SHORTFALLS.get((args.emulator, args.case))
    if shortfall:
        print(f"skipped: {args.case} on {emulator_name(args)}: {shortfall}")
        sys.exit(SKIPPED)
    file_name, tokens = CASES[args.case]
    machine, keys_argument, columns = DISPLAYS[args.display]
    run = Run(args, f"pager-{args.case}-{args.display}")
    if file_name == "BIG.TXT":
        make_big(run.path(file_name))
    else:
        shutil.copy(os.path.join(args.fixtures, file_name), run.folder)
    script = b"".join(key_bytes(t) for t in tokens)
    run.write("KEYS.IN", script)
    run.run(machine, f"KEYS.COM {keys_argument}\nPAGER.COM {file_name}\n" + exit_code_ladder("RC"),
            "cycles=max")

    before, records = read_records(run)
    points = read_points(tokens) + [(len(script), 0x4C)]
    functions = [r[0] for r in records]
    if functions != [p[1] for p in points]:
        fail(f"the pager's reads in DOS were {[hex(f) for f in functions]}, the script expects "
             f"{[hex(p[1]) for p in points]} ({run.folder})")
    for (offset, function), record in zip(points, records):
        sim_screen, _, sim_code = run_sim(args, run.folder, args.display, file_name, script[:offset])
        dos_screen = record[HEAD:HEAD + columns * 25 * 2]
        if record[1] != VIDEO_MODE[args.display]:
            fail(f"{args.case} on {args.display}: video mode {record[1]}, not {VIDEO_MODE[args.display]}")
        where = "at the end" if function == 0x4C else f"at the key read after {script[:offset]!r}"
        # The cursor: hidden while the pager waits for a key; in the shape saved at
        # start-up (the mode set's, or on a monochrome display the one it found) behind
        # the prompt while the search text is read, and given back at the end.
        saved = cursor_shape(before) if args.display == "mono" else MODE_SET_CURSOR
        want = HIDDEN_CURSOR if function == 0x08 else saved
        if cursor_shape(record) != want:
            fail(f"{args.case} on {args.display}: cursor shape {cursor_shape(record):04X}h {where}, not {want:04X}h")
        if function == 0x0C and cursor_position(record) != (23, 7):
            fail(f"{args.case} on {args.display}: the cursor at {cursor_position(record)} {where}, not (23, 7)")
        if dos_screen != sim_screen:
            fail(f"{args.case} on {args.display}: the DOS screen differs from pager-sim's {where}\n"
                 + describe_difference(dos_screen, sim_screen, columns) + f"\n  ({run.folder})")
    code = read_exit_code(run.folder, "RC")
    if code != "0" or sim_code != 0:
        fail(f"exit code after Esc: DOS {code}, pager-sim {sim_code}")
    print(f"{args.case} on {args.display}: {len(records)} screens equal to pager-sim's; exit code 0")
    run.done()


def test_messages(args):
    """The exits before the first page, in one DOSBox session: DOS version 1 (the
    message, then an end by INT 20h, exit code 0, screen and video mode untouched, and
    the next command of the batch runs), a file that does not exist and an empty name
    (the message, exit code 1, the screen as pager-sim's). While the version reads 1,
    KEYS.COM makes function 4Ch do nothing, as DOS 1 does: a pager that ended by it
    would run on."""
    run = Run(args, "messages")
    shutil.copy(os.path.join(args.fixtures, "SHORT.TXT"), run.folder)
    run.write("KEYS.IN", b"")
    run.run("svga_s3", "KEYS.COM\nVER SET 1 0\nPAGER.COM SHORT.TXT > OUT0.TXT\nECHO next > NEXT.TXT\n"
            + exit_code_ladder("RC0")
            + "VER SET 5 0\nPAGER.COM NOSUCH.TXT > OUT1.TXT\n" + exit_code_ladder("RC1")
            + "PAGER.COM > OUT2.TXT\n" + exit_code_ladder("RC2"))
    before, records = read_records(run)
    if [r[0] for r in records] != [0x20, 0x4C, 0x4C]:
        fail(f"expected the ends INT 20h (DOS 1), then 4Ch twice; KEYS.COM saw {[hex(r[0]) for r in records]}"
             f" ({run.folder})")
    if not os.path.exists(run.path("NEXT.TXT")):
        fail(f"the command behind the pager on DOS 1 did not run ({run.folder})")
    runs = [("SHORT.TXT", "--dos=1", b"Must use DOS 2 or later release\r\n", "0"),
            ("NOSUCH.TXT", "--dos=5", b"FILE NOT FOUND!!      \r\n", "1"),
            ("", "--dos=5", b"FILE NOT FOUND!!      \r\n", "1")]
    for number, ((name, version, expected, want_code), record) in enumerate(zip(runs, records)):
        with open(run.path(f"OUT{number}.TXT"), "rb") as f:
            out = f.read()
        code = read_exit_code(run.folder, f"RC{number}")
        what = f"PAGER.COM {name or '(no name)'}" + (" on DOS 1" if version == "--dos=1" else "")
        if out != expected:
            fail(f"{what} wrote {out!r} to standard output, not {expected!r}")
        if code != want_code:
            fail(f"{what} ended with exit code {code}, not {want_code}")
        sim_screen, sim_out, sim_code = run_sim(args, run.folder, "cga", name, b"", version)
        if sim_out != out or str(sim_code) != code:
            fail(f"{what}: pager-sim wrote {sim_out!r} with exit code {sim_code}")
        if version == "--dos=1":
            # Nothing may change: the screen and mode are what the pager found.
            if record[1:] != before[1:]:
                fail(f"{what} changed the screen, the video mode or the cursor\n"
                     + describe_difference(record[HEAD:], before[HEAD:], 80))
        elif record[1] != 3 or record[HEAD:] != sim_screen:
            fail(f"{what}: the screen at the end differs from pager-sim's (mode {record[1]})\n"
                 + describe_difference(record[HEAD:], sim_screen, 80))
        elif cursor_shape(record) != MODE_SET_CURSOR:
            fail(f"{what}: cursor shape {cursor_shape(record):04X}h at the end, not the saved {MODE_SET_CURSOR:04X}h")
    print("DOS 1, a missing file and an empty name: messages, exit codes and screens as pager-sim's")
    run.done()


# The pager's memory behind its program, in paragraphs: the shadow screen (80 x 25
# cells, in mode 3 only), the 512-byte stack, and the least text buffer, whole
# paragraphs for both banners and the CR that loading may add (41 + 1 + 25 bytes).
SHADOW_PARAGRAPHS = 4000 // 16
STACK_PARAGRAPHS = 512 // 16
LEAST_BUFFER_PARAGRAPHS = (41 + 1 + 25 + 15) // 16
SHADOWED = {"vga": True, "cga": True, "cga40": False, "mono": False}


def program_paragraphs(args):
    """Paragraphs from PAGER.COM's PSP to the end of its zeroed data, from the link
    map that the DOS build leaves beside it."""
    with open(os.path.join(args.programs, "pager_com.map")) as f:
        for line in f:
            words = line.split()
            if len(words) > 1 and words[1] == "__program_paragraphs":
                return int(words[0], 16)
    fail("pager_com.map does not give __program_paragraphs")


def memory_cases(display, program):
    """(paragraphs of the pager's block, what it is, whether the pager runs) for one
    display: the least block it runs in, one paragraph less, and on the displays of
    mode 3 a block large enough but for the shadow screen; on cga also a block that
    ends inside the program's own zeroed data."""
    least = program + STACK_PARAGRAPHS + LEAST_BUFFER_PARAGRAPHS + (SHADOW_PARAGRAPHS if SHADOWED[display] else 0)
    cases = [(least - 1, "one paragraph short", False), (least, "the least", True)]
    if SHADOWED[display]:
        cases.insert(0, (least - SHADOW_PARAGRAPHS, "all but the shadow screen", False))
    if display == "cga":
        cases.insert(0, (program - 1, "short of the program's zeroed data", False))
    return cases


def test_memory(args):
    """PAGER.COM run by LOWMEM.COM in blocks around the least it needs, in one DOSBox
    session. Too little: "Not enough memory", CR LF on standard output, exit code 1,
    and the screen, the video mode and the cursor as they were. The least: the first
    page equals pager-sim's with a 5-paragraph text buffer (13 bytes of the file read),
    and Esc ends with exit code 0."""
    machine, keys_argument, columns = DISPLAYS[args.display]
    cases = memory_cases(args.display, program_paragraphs(args))
    run = Run(args, f"memory-{args.display}")
    shutil.copy(os.path.join(args.fixtures, "SHORT.TXT"), run.folder)
    run.write("KEYS.IN", b"\x1b" * sum(1 for _, _, runs in cases if runs))
    batch = f"KEYS.COM {keys_argument}\n"
    for number, (paragraphs, _, _) in enumerate(cases):
        batch += f"LOWMEM {paragraphs} PAGER.COM SHORT.TXT > OUT{number}.TXT\n" + exit_code_ladder(f"RC{number}")
    run.run(machine, batch)
    before, records = read_records(run)
    expected_tags = [t for _, _, runs in cases for t in ((0x08, 0x4C) if runs else (0x4C,))]
    if [r[0] for r in records] != expected_tags:
        fail(f"the pager's reads and ends were {[hex(r[0]) for r in records]}, expected "
             f"{[hex(t) for t in expected_tags]} ({run.folder})")
    sim_screen, _, sim_code = run_sim(args, run.folder, args.display, "SHORT.TXT", b"", "--paragraphs=5")
    previous, records = before, iter(records)
    for number, (paragraphs, what, runs) in enumerate(cases):
        with open(run.path(f"OUT{number}.TXT"), "rb") as f:
            out = f.read()
        code = read_exit_code(run.folder, f"RC{number}")
        where = f"PAGER.COM on {args.display} in {paragraphs} paragraphs ({what})"
        if not runs:
            end = next(records)
            if out != b"Not enough memory\r\n" or code != "1":
                fail(f"{where} wrote {out!r} and ended with exit code {code}, not the refusal and 1")
            if end[1:] != previous[1:]:
                fail(f"{where} changed the screen, the video mode or the cursor\n"
                     + describe_difference(end[HEAD:], previous[HEAD:], 80))
        else:
            page, end = next(records), next(records)
            if out != b"" or code != "0" or sim_code != 0:
                fail(f"{where} wrote {out!r} and ended with exit code {code} after Esc")
            if page[1] != VIDEO_MODE[args.display] or page[HEAD:HEAD + columns * 50] != sim_screen:
                fail(f"{where}: the first page differs from pager-sim's with a 5-paragraph text buffer"
                     f" (mode {page[1]})\n" + describe_difference(page[HEAD:HEAD + columns * 50], sim_screen, columns))
        previous = end
    print(f"{args.display}: " + "; ".join(f"{p} paragraphs ({what}) {'runs' if runs else 'refused'}"
                                          for p, what, runs in cases))
    run.done()


def test_screenshot(args):
    run = Run(args, "screenshot")
    shutil.copy(os.path.join(args.fixtures, "LINES.TXT"), run.folder)
    run.write("KEYS.IN", b"")  # every key comes from the (X) keyboard
    x = Xvfb()
    try:
        process = run.start("svga_s3", "KEYS.COM\nPAGER.COM LINES.TXT\n" + exit_code_ladder("RC"),
                            "cycles=max", display=x.display)
        deadline = time.time() + args.timeout
        window = dosbox_window(x.display, deadline)
        # The pager waits for its first key once KEYS.COM has saved a screen.
        screens = run.path("SCREENS.BIN")
        while time.time() < deadline and (not os.path.exists(screens) or os.path.getsize(screens) < 2 * RECORD):
            time.sleep(0.05)
        time.sleep(0.3)
        shots = []
        while time.time() < deadline and not shots:
            press(x.display, window, "ctrl+F5")
            for _ in range(20):
                time.sleep(0.1)
                shots = [n for n in os.listdir(run.path("CAPTURE")) if n.endswith(".png")]
                if shots:
                    break
        press(x.display, window, "Escape")
        process.wait()
    finally:
        x.close()
    if not shots:
        fail("DOSBox saved no screenshot")
    os.makedirs(os.path.dirname(os.path.abspath(args.artifact)), exist_ok=True)
    time.sleep(0.2)
    shutil.copy(run.path(os.path.join("CAPTURE", shots[0])), args.artifact)
    with open(args.artifact, "rb") as f:
        header = f.read(24)
    width, height = int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")
    if header[:8] != b"\x89PNG\r\n\x1a\n" or width not in (640, 720) or height != 400:
        fail(f"the screenshot is not a PNG of the 80 x 25 text screen ({width} x {height})")
    _, records = read_records(run)
    sim_screen, _, _ = run_sim(args, run.folder, "cga", "LINES.TXT", b"")
    if records[0][HEAD:] != sim_screen:
        fail("the screen of the screenshot run differs from pager-sim's\n"
             + describe_difference(records[0][HEAD:], sim_screen, 80))
    code = read_exit_code(run.folder, "RC")
    if code != "0":
        fail(f"PAGER.COM ended with exit code {code} after Esc from the X keyboard")
    print(f"screenshot of PAGER.COM saved as {args.artifact}")
    run.done()


# ---- Sound --------------------------------------------------------------------------

TIME_UNIT = 65536 / (1193182 * 54)   # seconds: 1/54 of the BIOS timer tick
CLOCK = 1193182                      # the timer's input clock, Hz


def trace_notes(trace):
    """The notes of a tune-trace listing: [divisor, units sounding, units silent after]."""
    notes, divisor, note, sounding = [], None, None, False
    for line in trace.splitlines():
        op = line.split()
        if op[0] == "divisor":
            divisor = int(op[1])
        elif op[0] == "on":
            if sounding:
                fail("the trace holds a note tied to the one before; the sound test cannot tell them apart")
            note = [divisor, 0, 0]
            notes.append(note)
            sounding = True
        elif op[0] == "off":
            sounding = False
        elif op[0] == "wait" and note is not None:
            note[1 if sounding else 2] += int(op[1])
    return notes


def crossings(path):
    """Times (s) and directions of the recording's crossings of the middle level, found
    by linear interpolation between samples (the speaker's square wave)."""
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        if w.getsampwidth() != 2:
            fail("the capture is not 16-bit")
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
    x = samples[0::channels]
    if sys.byteorder == "big":
        x.byteswap()
    middle = (min(x) + max(x)) / 2
    out, previous = [], x[0] - middle
    for i in range(1, len(x)):
        current = x[i] - middle
        if (previous < 0) != (current < 0):
            out.append(((i - 1 + previous / (previous - current)) / rate, current > 0))
        previous = current
    return out, len(x) / rate


def test_sound(args):
    trace = subprocess.run([args.tune_trace], capture_output=True, text=True, check=True).stdout
    notes = trace_notes(trace)
    run = Run(args, "sound")
    x = Xvfb()
    try:
        # TONE.COM takes the first-tone loss of DOSBox and gives 3 s of silence, in
        # which the capture starts. Timing is measured at a fixed cycles setting: the
        # busy loop is calibrated and run at the same emulated speed.
        process = run.start("svga_s3", "TONE.COM\nBRAVOLT.COM\n" + exit_code_ladder("RC"),
                            "cycles=fixed 20000", display=x.display)
        window = dosbox_window(x.display, time.time() + 20)
        captures = []
        for _ in range(10):
            press(x.display, window, "ctrl+F6")
            time.sleep(0.25)
            captures = [n for n in os.listdir(run.path("CAPTURE")) if n.endswith(".wav")]
            if captures:
                break
        process.wait()
    finally:
        x.close()
    if process.returncode != 0:
        fail(f"DOSBox ended with {process.returncode} (124: timed out) in {run.folder}")
    if len(captures) != 1:
        fail(f"the wave capture did not start (files: {captures})")
    code = read_exit_code(run.folder, "RC")
    if code != "0":
        fail(f"BRAVOLT.COM ended with exit code {code}")

    edges, length = crossings(run.path(os.path.join("CAPTURE", captures[0])))
    # Sounds are runs of crossings; a silence of 4 ms or more separates two of them
    # (the slowest tone of the tune changes level every 0.9 ms).
    sounds = []
    for t, rising in edges:
        if sounds and t - sounds[-1][-1][0] < 0.004:
            sounds[-1].append((t, rising))
        else:
            sounds.append([(t, rising)])
    # The warm-up tone, if the capture caught it, comes first and 1 s before the tune.
    if len(sounds) > 1 and sounds[1][0][0] - sounds[0][-1][0] > 1.0:
        sounds = sounds[1:]
    if not sounds or sounds[0][0][0] < 0.02:
        fail("the capture started after the tune had begun")
    if len(sounds) != len(notes):
        fail(f"the recording holds {len(sounds)} sounds, the trace {len(notes)} notes")

    problems, worst = [], {"pitch": 0.0, "sounding": 0.0, "start to start": 0.0, "silence": 0.0}
    for k, (sound, (divisor, on_units, off_units)) in enumerate(zip(sounds, notes)):
        expected = CLOCK / divisor
        half = 0.5 / expected
        # Pitch: a straight line through the crossings' times, leaving out the first
        # two and the last two, which the speaker's switching can shift (the timer
        # runs on while the speaker is off, so the tone starts at any phase).
        times = [t for t, _ in sound][2:-2]
        if len(times) < 8:
            problems.append(f"note {k}: only {len(sound)} level changes")
            continue
        n = len(times)
        mean_k, mean_t = (n - 1) / 2, sum(times) / n
        slope = (sum((i - mean_k) * (t - mean_t) for i, t in enumerate(times))
                 / sum((i - mean_k) ** 2 for i in range(n)))
        measured = 1 / (2 * slope)
        checks = [("pitch", measured, expected, 0.001, f"{measured:.2f} Hz for divisor {divisor}")]
        # Durations. A tone is heard from the speaker's first change of level to its
        # last. The timer runs on while the speaker is off, and the speaker rests at its
        # low level, so the first change can come up to half a period of the timer's
        # running tone after the speaker was switched on, and the last up to half a
        # period before it was switched off: the sounding time and the time from start
        # to start are checked as heard, and the silence, the shortest of the three, is
        # checked allowing for those two half periods.
        start, end = sound[0][0], sound[-1][0]
        sounding = (end - start) / TIME_UNIT
        checks.append(("sounding", sounding, on_units, 0.02, f"{sounding:.1f} units sounding"))
        if k + 1 < len(sounds):
            next_start = sounds[k + 1][0][0]
            beat = (next_start - start) / TIME_UNIT
            checks.append(("start to start", beat, on_units + off_units, 0.02,
                           f"{beat:.1f} units from its start to the next note's"))
            silence = (next_start - end) / TIME_UNIT
            shortest = silence - 2 * half / TIME_UNIT
            nearest = min(max(off_units, shortest), silence)
            error = abs(nearest / off_units - 1)
            worst["silence"] = max(worst["silence"], error)
            if error > 0.02:
                problems.append(f"note {k}: {shortest:.1f} to {silence:.1f} units of silence, the trace {off_units}")
        for name, value, want, tolerance, text in checks:
            error = abs(value / want - 1)
            worst[name] = max(worst[name], error)
            if error > tolerance:
                problems.append(f"note {k}: {text}; the trace: {want if name != 'pitch' else round(want, 2)}")
    if problems:
        fail("the recorded tune differs from the trace:\n  " + "\n  ".join(problems[:20]))
    print(f"{len(notes)} notes in order, {length:.1f} s recorded; worst errors: "
          + ", ".join(f"{name} {value * 100:.3f}%" for name, value in worst.items()))
    run.done()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("test", choices=["pager", "messages", "memory", "sound", "screenshot"])
    parser.add_argument("--case", choices=sorted(CASES))
    parser.add_argument("--display", choices=sorted(DISPLAYS))
    parser.add_argument("--programs", required=True,
                        help="folder with PAGER.COM (and its link map), BRAVOLT.COM and the helpers")
    parser.add_argument("--fixtures", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
    parser.add_argument("--pager-sim")
    parser.add_argument("--tune-trace")
    parser.add_argument("--work", default=tempfile.gettempdir(), help="where the run folders go")
    parser.add_argument("--artifact", help="where the screenshot goes")
    parser.add_argument("--emulator", choices=sorted(EMULATORS), default="dosbox", help="the PC to run on")
    parser.add_argument("--timeout", type=int, default=60, help="seconds for one DOSBox run")
    parser.add_argument("--keep", action="store_true", help="keep the run folder")
    args = parser.parse_args()
    if args.test in ("sound", "screenshot") and args.emulator != "dosbox":
        parser.error(f"{args.test} takes its capture by DOSBox's keys: --emulator dosbox only")
    if args.test == "pager":
        test_pager(args)
    elif args.test == "messages":
        test_messages(args)
    elif args.test == "memory":
        test_memory(args)
    elif args.test == "sound":
        test_sound(args)
    else:
        test_screenshot(args)


if __name__ == "__main__":
    main()
