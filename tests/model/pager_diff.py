#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Randomised differential test of pager-sim against pager_model.

Every case is a whole session: a display kind, a DOS version, a memory size,
a command tail naming a file (or not), the file's bytes, and a key script.
pager-sim runs it in a fresh directory, pager_model runs the same case, and
the dump, the standard output and the exit code must be equal byte for byte.

On a mismatch the case is shrunk (keys first, then the file's lines, then its
bytes), written to a directory as a ready-made reproduction, and printed.

    pager_diff.py --tool PATH [--cases N] [--seed S] [--only I]

The case count and seed can also come from MODEL_CASES and MODEL_SEED, so a
longer run is `MODEL_LONG=1 ctest -L model` (ten times the cases and the
slow fixed sessions) or `MODEL_CASES=N`.  With the fixed default seed
every run generates the same cases.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pager_model  # noqa: E402
from pbtest import pc  # noqa: E402  (plain data of the PC, not the code under test)
from shrink import Budget, ddmin, diff_arguments, shell_quote  # noqa: E402

DEFAULT_CASES = 1500
DEFAULT_SEED = 20240611
SHRINK_RUNS = 600
SHRUNK_REPORTS = 4

READ_COUNT_FULL = 65469

SCAN = {name: pc.SCAN[name] for name in ['PgUp', 'PgDn', 'Up', 'Down', 'Right', 'Left', 'Home', 'End', 'F10']}
KNOWN_SCANS = set(SCAN.values())
KEY_NAME = {bytes([0, v]): k for k, v in SCAN.items()}
KEY_NAME[b"\x1b"] = "Esc"

WORDS = [b"alpha", b"Beta", b"GAMMA", b"delta", b"end", b"of", b"File", b"top",
         b"Search", b"x", b"abc", b"AbC", b"zz", b"\x82t\x82", b"\x90T\x90",
         b"[Esc", b"PgDn]", b"a-z", b"{|}~", b"@`", b"line", b"LINE",
         b"\xe1\xe9\xf3", b"\xc1\xc9\xd3", b"[\\]^_", b"{|}~\x7f"]


# ---- Files -----------------------------------------------------------------

def gen_line_body(rng, length, markers):
    """Bytes of one line, no CR; words, blanks and odd bytes mixed.

    markers: whether this file has end markers inside its lines.
    """
    out = bytearray()
    while len(out) < length:
        r = rng.random()
        if r < 0.45:
            out += rng.choice(WORDS)
        elif r < 0.65:
            out += b" "
        elif r < 0.80:
            out.append(rng.randrange(0x21, 0x7F))
        elif r < 0.88:
            out.append(rng.randrange(0x80, 0x100))
        elif r < 0.93:
            out.append(rng.choice([0x00, 0x09, 0x01, 0x1B, 0x7F, 0xFF]))
        elif markers and rng.random() < 0.1:
            out.append(0x1A)        # an end marker inside a line
        else:
            out.append(0x0A)        # a stray LF is an ordinary character
    return bytes(out[:length]).replace(b"\r", b"")


def gen_length(rng, wide):
    r = rng.random()
    if r < 0.12:
        return 0
    if r < 0.55:
        return rng.randint(1, 12)
    if r < 0.75:
        return rng.randint(13, 39)
    if r < 0.88:
        return rng.choice([39, 40, 41, 79, 80, 81, 82])
    if r < 0.97 or not wide:
        return rng.randint(83, 300)
    return rng.randint(1000, 6000)


def gen_ending(rng, style):
    if style == "mixed":
        style = rng.choice(["crlf", "cr", "lf", "crcrlf", "crlflf"])
    return {"crlf": b"\r\n", "cr": b"\r", "lf": b"\n", "crcrlf": b"\r\r\n",
            "crlflf": b"\r\n\n"}[style]


FILE_TAILS = [b"", b"\r\n", b"\r\n\x1a", b"\r", b"\r\x1a", b"\n", b"\n\x1a",
              b"\x1a", b"\r\n\x1a\x1a", b"\r\r\n", b"\x1a\n", b"\x1a\x1a",
              b"\n\n", b"\r\n\r\n"]


def gen_text_file(rng, lines=None, wide=False):
    style = rng.choice(["crlf", "crlf", "cr", "lf", "mixed"])
    if lines is None:
        lines = rng.choice([rng.randint(0, 5), rng.randint(5, 30),
                            rng.randint(20, 60), rng.randint(60, 200)])
    markers = rng.random() < 0.25
    start_markers = rng.random() < 0.15
    out = bytearray()
    for _ in range(lines):
        if start_markers and rng.random() < 0.05:
            out.append(0x1A)        # an end marker at a line start
        out += gen_line_body(rng, gen_length(rng, wide), markers)
        out += gen_ending(rng, style)
    if rng.random() < 0.5 and out:
        # Replace the file's own last ending by one of the end-of-file cases.
        while out and out[-1] in (0x0D, 0x0A):
            out.pop()
        out += rng.choice(FILE_TAILS)
    return bytes(out)


TINY_FILES = [b"", b"\n", b"\x1a", b"\n\x1a", b"\r", b"\r\n", b"x", b"\x1a\x1a",
              b"\x1a\n", b"\r\n\x1a\x1a", b"\n\n", b"\r\r", b"\n\r", b"\x1a\r",
              b"\x1a\r\n", b"ab", b"x\x1a", b"\nx", b"\n\n\x1a", b"\x1a\x1a\x1a"]


def gen_tiny_file(rng):
    if rng.random() < 0.5:
        return rng.choice(TINY_FILES)
    return bytes(rng.choice(b"\r\n\x1aa ") for _ in range(rng.randint(0, 5)))


def gen_big_file(rng):
    """More than the full read count, or just around it."""
    target = rng.choice([READ_COUNT_FULL - 2, READ_COUNT_FULL - 1,
                         READ_COUNT_FULL, READ_COUNT_FULL + 1,
                         rng.randint(66000, 80000)])
    kind = rng.random()
    if kind < 0.25:
        # One line longer than the buffer: its offsets run to the very end.
        body = bytes(rng.choices(b"abcdefghij KLMNOP\n\x82", k=target))
        return body
    if kind < 0.4:
        # Long lines with the last one cut by the read count.
        out = bytearray()
        while len(out) < target:
            out += bytes(rng.choices(b"abc xyz\t", k=rng.randint(300, 9000)))
            out += b"\r\n"
        return bytes(out[:target])
    out = bytearray()
    while len(out) < target:
        out += gen_text_file(rng, lines=50)
    out = out[:target]
    if rng.random() < 0.3:
        # End markers late in the text, in front of and behind the cut.
        for _ in range(rng.randint(1, 3)):
            out[rng.randrange(len(out) - 200, len(out))] = 0x1A
    return bytes(out)


def gen_file(rng):
    r = rng.random()
    if r < 0.12:
        return gen_tiny_file(rng)
    if r < 0.22:
        return gen_big_file(rng)
    return gen_text_file(rng, wide=rng.random() < 0.2)


# ---- Keys ------------------------------------------------------------------

def gen_search_text(rng, data):
    r = rng.random()
    if r < 0.3 and data:
        i = rng.randrange(len(data))
        text = data[i:i + rng.randint(1, 8)].split(b"\r")[0]
    elif r < 0.4 and data:
        # A piece of the file in the other "case": bit 5 flipped on the bytes
        # 41h-5Ah, 61h-7Ah, C1h-DAh and E1h-FAh, of which only the letters
        # a to z fold.
        i = rng.randrange(len(data))
        text = bytes(c ^ 0x20 if 0x41 <= (c & 0x5F) <= 0x5A else c
                     for c in data[i:i + rng.randint(1, 4)])
        text = text.split(b"\r")[0]
    elif r < 0.55:
        text = rng.choice(WORDS)
    elif r < 0.65:
        text = rng.choice([b"End of File", b"end", b"of file", b"Top", b"Esc",
                           b"\xcd\xcd\xcd", b"\x1a", b"File  \xcd"])
    elif r < 0.75:
        text = bytes(rng.randrange(1, 256) for _ in range(rng.randint(1, 6)))
        text = text.replace(b"\r", b"")
    elif r < 0.82:
        text = bytes(rng.choices(b"abcdeABCDE xyz", k=rng.randint(29, 40)))
    elif r < 0.9:
        text = b""
    else:
        text = rng.choice(WORDS) + rng.choice(WORDS)
    # Mix the case of the letters both ways; now and then flip bit 5 of any
    # byte, so that pairs such as 82h/A2h and E1h/C1h are tried as well.
    flip_any = rng.random() < 0.15
    text = bytes(c ^ 0x20 if ((flip_any or 0x41 <= (c & 0xDF) <= 0x5A)
                              and c ^ 0x20 != 0x0D and rng.random() < 0.3)
                 else c for c in text)
    if rng.random() < 0.2:
        # Backspaces: over typed letters, and on an empty line.
        junk = bytes(rng.choices(b"qwXY\x82", k=rng.randint(0, 3)))
        text = (b"\x08" * rng.randint(0, 2)) + junk + b"\x08" * len(junk) + text
    if rng.random() < 0.08 and len(text) > 2:
        text = text + b"\x08" * rng.randint(1, len(text) + 2)
    return text


def gen_unknown_key(rng):
    if rng.random() < 0.5:
        b = rng.randrange(1, 256)
        while b in (0x2F, 0x1B):
            b = rng.randrange(1, 256)
        return bytes([b])
    s = rng.choice([0x3B, 0x3C, 0x43, 0x52, 0x53, 0x85, 0x86, 0x1C, 0x01,
                    0x2F, 0x1B, 0x00, 0x0D, rng.randrange(256)])
    while s in KNOWN_SCANS:
        s = rng.randrange(256)
    return bytes([0, s])


def gen_keys(rng, data, wide):
    tokens = []
    n = rng.choice([0, rng.randint(1, 8), rng.randint(5, 40), rng.randint(30, 80)])
    weights = [("PgDn", 15), ("PgUp", 8), ("Down", 12), ("Up", 10),
               ("Right", 8), ("Left", 8), ("Home", 3), ("End", 6), ("F10", 7),
               ("/", 9), ("?", 6), ("Esc", 1), ("burst", 2 if wide else 0)]
    names = [w[0] for w in weights]
    cum = [w[1] for w in weights]
    for _ in range(n):
        k = rng.choices(names, cum)[0]
        if k == "/":
            tokens.append(b"/" + gen_search_text(rng, data) + b"\r")
        elif k == "?":
            tokens.append(gen_unknown_key(rng))
        elif k == "Esc":
            tokens.append(b"\x1b")
            break
        elif k == "burst":
            tokens += [bytes([0, SCAN["Right"]])] * rng.randint(30, 300)
        else:
            tokens.append(bytes([0, SCAN[k]]))
    r = rng.random()
    if r < 0.05:
        tokens.append(b"\x00")                          # keys end in a scan code
    elif r < 0.12:
        tokens.append(b"/" + gen_search_text(rng, data))  # ... or mid-line
    elif r < 0.15:
        tokens.append(b"\x1b")
    return tokens


# ---- Cases -----------------------------------------------------------------

class Case:
    def __init__(self, display, dos, paragraphs, tail, files, keys):
        self.display = display
        self.dos = dos
        self.paragraphs = paragraphs
        self.tail = tail
        self.files = files          # name (bytes) -> content; dirs as None
        self.keys = keys            # list of key tokens (bytes)

    def key_bytes(self):
        return b"".join(self.keys)

    def args(self):
        a = []
        if self.display is not None:
            a.append("--display=" + self.display)
        if self.dos is not None:
            a.append("--dos=%d" % self.dos)
        if self.paragraphs is not None:
            a.append("--paragraphs=%d" % self.paragraphs)
        return a

    def copy(self, **kw):
        c = Case(self.display, self.dos, self.paragraphs, self.tail,
                 dict(self.files), list(self.keys))
        for k, v in kw.items():
            setattr(c, k, v)
        return c


def gen_case(rng):
    data = gen_file(rng)
    display = rng.choice([None, "vga", "cga", "cga40", "mono"])
    dos = rng.choice([None] * 30 + [0, 1, 2, 3, 7])
    paragraphs = None
    if rng.random() < 0.2:
        paragraphs = rng.choice([5, 6, 7, 8, 9, 10, 12, 16, 20, 32, 64, 100,
                                 1000, 4095, 4096, 4097, 65535])
    files = {b"f.txt": data}
    tail = b"f.txt"
    r = rng.random()
    if r < 0.04:
        tail = b"  f.txt"
    elif r < 0.07:
        files = {b"a b": data}
        tail = rng.choice([b"a b", b" a b", b"   a b"])
    elif r < 0.09:
        files = {b"f.txt ": data, b"f.txt": b"other\r\n"}
        tail = b"f.txt "
    elif r < 0.10:
        tail = b"f.txt "                    # trailing blank kept: not found
    elif r < 0.11:
        tail = b"missing.txt"
    elif r < 0.12:
        tail = rng.choice([b"", b" ", b"    "])
    elif r < 0.125:
        tail = b"\tf.txt"                   # a tab is no blank
    elif r < 0.13:
        files[b"d"] = None
        tail = b"d"
    wide = any(len(x) > 80 for x in data.split(b"\r"))
    return Case(display, dos, paragraphs, tail, files,
                gen_keys(rng, data, wide))


# ---- Running both -----------------------------------------------------------

def populate(workdir, case):
    for name in os.listdir(workdir):
        p = os.path.join(workdir, name)
        if os.path.isdir(p):
            shutil.rmtree(p)
        else:
            os.remove(p)
    for name, content in case.files.items():
        p = os.path.join(os.fsencode(workdir), name)
        if content is None:
            os.mkdir(p)
        else:
            with open(p, "wb") as f:
                f.write(content)


def run_tool(tool, workdir, case):
    dump_path = os.path.join(workdir, "..", "dump.bin")
    if os.path.exists(dump_path):
        os.remove(dump_path)
    cmd = [os.fsencode(tool)] + [os.fsencode(a) for a in case.args()] + \
        [b"--dump=" + os.fsencode(dump_path), case.tail]
    p = subprocess.run(cmd, input=case.key_bytes(), cwd=workdir,
                       capture_output=True, timeout=120)
    dump = b""
    if os.path.exists(dump_path):
        with open(dump_path, "rb") as f:
            dump = f.read()
    return dump, p.stdout, p.returncode


def run_model(workdir, case):
    return pager_model.run(case.display or "vga",
                           5 if case.dos is None else case.dos,
                           4096 if case.paragraphs is None else case.paragraphs,
                           case.tail, case.key_bytes(), cwd=workdir)


def check(tool, workdir, case):
    """(tool result, model result); equal when the case passes."""
    populate(workdir, case)
    return run_tool(tool, workdir, case), run_model(workdir, case)


# ---- Shrinking and reporting -------------------------------------------------

def shrink(tool, workdir, case):
    budget = Budget(SHRINK_RUNS)

    def fails(c):
        t, m = check(tool, workdir, c)
        return t != m

    case = case.copy(keys=ddmin(case.keys, lambda k: fails(case.copy(keys=k)),
                                budget))
    for opt, default in (("paragraphs", None), ("dos", None)):
        if getattr(case, opt) is not None and budget.spend():
            trial = case.copy(**{opt: default})
            if fails(trial):
                case = trial
    name = next((n for n, c in case.files.items() if c), None)
    if name is None:
        return case

    def with_data(d):
        files = dict(case.files)
        files[name] = d
        return case.copy(files=files)

    data = case.files[name]
    lines = data.splitlines(keepends=True)
    lines = ddmin(lines, lambda ls: fails(with_data(b"".join(ls))), budget)
    data = b"".join(lines)
    if len(data) <= 4000:
        data = bytes(ddmin(list(data), lambda bs: fails(with_data(bytes(bs))),
                           budget))
    return with_data(data)


def describe_keys(keys):
    out = []
    for t in keys:
        if t in KEY_NAME:
            out.append(KEY_NAME[t])
        else:
            out.append(repr(t))
    return " ".join(out)


def describe_diff(case, tool_res, model_res):
    lines = []
    (td, to, tc), (md, mo, mc) = tool_res, model_res
    if tc != mc:
        lines.append("  exit code: tool %d, model %d" % (tc, mc))
    if to != mo:
        lines.append("  stdout: tool %r, model %r" % (to, mo))
    if td != md:
        if len(td) != len(md):
            lines.append("  dump size: tool %d, model %d" % (len(td), len(md)))
        cols = len(md) // 50 if md else 80
        diffs = [i for i in range(0, min(len(td), len(md)), 2)
                 if td[i:i + 2] != md[i:i + 2]]
        lines.append("  %d cells differ; first ones (row, col): "
                     "tool (char, attr) / model (char, attr):" % len(diffs))
        for i in diffs[:8]:
            cell = i // 2
            lines.append("    (%d, %d): %02Xh %02Xh / %02Xh %02Xh" % (
                cell // cols, cell % cols, td[i], td[i + 1], md[i], md[i + 1]))
        rows = sorted({(i // 2) // cols for i in diffs})[:4]
        for r in rows:
            for who, d in (("tool ", td), ("model", md)):
                text = d[r * cols * 2:(r + 1) * cols * 2:2]
                lines.append("    row %2d %s |%s|" % (
                    r, who, text.decode("cp437").replace("\n", "\u25d9")))
    return lines


def save_repro(tool, case, index):
    base = os.environ.get("MODEL_REPRO_DIR") or tempfile.gettempdir()
    d = tempfile.mkdtemp(prefix="pager-repro-%d-" % index, dir=base)
    work = os.path.join(d, "work")
    os.mkdir(work)
    populate(work, case)
    with open(os.path.join(d, "keys.bin"), "wb") as f:
        f.write(case.key_bytes())
    model = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                         "pager_model.py")
    args = " ".join(case.args())
    tail = shell_quote(case.tail)
    return d, [
        "cd %s/work && %s %s --dump=../tool.bin %s < ../keys.bin" % (
            d, tool, args, tail),
        "cd %s/work && python3 %s %s --dump=../model.bin %s < ../keys.bin" % (
            d, model, args, tail)]


def report(tool, workdir, case, index, seed):
    print("MISMATCH in case %d (seed %d; rerun with --only %d)" % (
        index, seed, index))
    case = shrink(tool, workdir, case)
    tool_res, model_res = check(tool, workdir, case)
    print("  shrunk case: %s tail=%r" % (" ".join(case.args()) or "(defaults)",
                                          case.tail))
    for name, content in case.files.items():
        if content is None:
            print("  directory %r" % name)
        elif len(content) <= 600:
            print("  file %r (%d bytes): %r" % (name, len(content), content))
        else:
            print("  file %r: %d bytes (saved below)" % (name, len(content)))
    print("  keys: %s" % (describe_keys(case.keys) or "(none)"))
    for line in describe_diff(case, tool_res, model_res):
        print(line)
    d, cmds = save_repro(tool, case, index)
    print("  reproduction saved in %s:" % d)
    for c in cmds:
        print("    " + c)
    sys.stdout.flush()


def main():
    a = diff_arguments(DEFAULT_CASES, DEFAULT_SEED)
    tool = os.path.abspath(a.tool)
    indices = [a.only] if a.only is not None else range(a.cases)
    failures = []
    with tempfile.TemporaryDirectory(prefix="pager-diff-") as tmp:
        workdir = os.path.join(tmp, "work")
        os.mkdir(workdir)
        for i in indices:
            case = gen_case(random.Random("%d/%d" % (a.seed, i)))
            tool_res, model_res = check(tool, workdir, case)
            if tool_res != model_res:
                failures.append(i)
                if len(failures) <= SHRUNK_REPORTS:
                    report(tool, workdir, case, i, a.seed)
        fixed = fixed_cases() if a.only is None else []
        for j, case in enumerate(fixed):
            tool_res, model_res = check(tool, workdir, case)
            if tool_res != model_res:
                failures.append("fixed %d" % j)
                report(tool, workdir, case, -1 - j, a.seed)
    print("pager-sim vs model: %d generated cases and %d fixed ones, seed %d, "
          "%d mismatching" % (len(indices), len(fixed), a.seed,
                              len(failures)))
    if failures:
        print("mismatching cases: %s" % failures)
    return 1 if failures else 0


def fixed_cases():
    """Sessions too long to arise by chance: the horizontal offset wrapping.

    The default run wraps the offset over a file of short lines; the long run
    (MODEL_LONG=1) also scrolls a line that fills the whole buffer to its cut
    end, which takes pager-sim itself some twenty seconds.
    """
    right = bytes([0, SCAN["Right"]])
    left = bytes([0, SCAN["Left"]])
    cases = [
        # Right 65,536 times wraps the offset to 0; Left then does nothing,
        # a further Right shows the second character on.
        Case("mono", None, None, b"f.txt", {b"f.txt": b"ab\r\ncd\r\n"},
             [right] * 65536 + [left, bytes([0, SCAN["Down"]]), right]),
    ]
    if os.path.exists("/proc/self/mem"):
        # Opens, but reading at offset 0 fails: taken as a read of 0 bytes.
        cases.append(Case(None, None, None, b"/proc/self/mem", {},
                          [bytes([0, SCAN["Down"]]), bytes([0, SCAN["End"]]),
                           b"/end\r", bytes([0, SCAN["F10"]])]))
    cases.append(Case("cga40", None, None, b"  /dev/null", {},
                      [bytes([0, SCAN["PgDn"]]), b"/\r"]))
    if os.environ.get("MODEL_LONG"):
        long_line = b"".join(b"%05d" % i for i in range(14000))[:66000]
        cases += [
            Case("mono", None, None, b"f.txt",
                 {b"f.txt": b"head\r\n" + long_line + b"\r\ntail\r\n"},
                 [right] * 65536 + [left]),
            Case("cga40", None, None, b"f.txt", {b"f.txt": long_line},
                 [right] * 65440 + [left, left]),
        ]
    return cases


if __name__ == "__main__":
    sys.exit(main())
