#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An executable model of the pager, written independently of the C++ logic.

The model runs one whole pager session the way pager-sim does: start-up with a
display kind, a DOS version and a memory size; the file named by a command tail;
a key script of raw bytes.  It gives back what pager-sim reports: the visible
video memory (columns x 25 cells, character byte then attribute byte), the
program's standard output and its exit code.

It is used as a library by pager_diff.py and can also be run with the same
command line as pager-sim:

    pager_model.py [--display=vga|cga|cga40|mono] [--dos=N] [--paragraphs=N]
                   --dump=PATH FILE  < keys

Only the Python standard library is used.  The code favours being obviously
right over being fast, except where a long file or many keys would make a
byte-at-a-time loop too slow; there the same rule is computed with bytes.find
and friends, and the comment says why the shortcut gives the same answer.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pbtest import pc  # noqa: E402  (plain data of the PC, not the code under test)

CR = 0x0D
LF = 0x0A
EOF_MARK = 0x1A
BLANK = 0x20

ROWS = 25
TEXT_ROWS = 23
PAGE_STEP = 23
PROMPT_ROW = 23
MESSAGE_ROW = 24

ATTR_BLANK = 0x07
ATTR_TEXT = 0x71
ATTR_PROMPT = 0x70
ATTR_HINT = 0x0E
ATTR_SEARCHING = 0x87
ATTR_NOT_FOUND = 0x0F

TOP_BANNER = (b"\xcd\xcd\xcd Top of File \xcd\xcd\xcd [Esc=Quit PgUp/PgDn]\r")
END_BANNER = b"\xcd\xcd\xcd   End of File  \xcd\xcd\xcd\r\x1a\x1a"
assert len(TOP_BANNER) == 41 and len(END_BANNER) == 25

TEXT_SEARCH = b"Search:"
TEXT_HINT = b"(F10 will repeat this search)"
TEXT_SEARCHING = b"Searching"
TEXT_NOT_FOUND = b"Not Found!"

MSG_OLD_DOS = b"Must use DOS 2 or later release\r\n"
MSG_NOT_FOUND = b"FILE NOT FOUND!!      \r\n"

# Extended keys come as 00h and then their scan code.
SCAN_PGUP = pc.SCAN["PgUp"]
SCAN_PGDN = pc.SCAN["PgDn"]
SCAN_UP = pc.SCAN["Up"]
SCAN_DOWN = pc.SCAN["Down"]
SCAN_RIGHT = pc.SCAN["Right"]
SCAN_LEFT = pc.SCAN["Left"]
SCAN_HOME = pc.SCAN["Home"]
SCAN_END = pc.SCAN["End"]
SCAN_F10 = pc.SCAN["F10"]
KEY_SLASH = 0x2F
KEY_ESC = 0x1B
KEY_ENTER = 0x0D
KEY_BACKSPACE = 0x08
LINE_MAX = 31

# Equipment-word bits 4-5 of each --display name.
DISPLAY_BITS = {"vga": 0b00, "cga": 0b10, "cga40": 0b01, "mono": 0b11}

_LINE_STOP = re.compile(rb"[\r\x1a]")
_FOLD = bytes(b - 0x20 if 0x61 <= b <= 0x7A else b for b in range(256))


class _RunEnds(Exception):
    """Raised to end the session: keys ran out, Esc, or a fatal exit."""

    def __init__(self, code):
        super().__init__(code)
        self.code = code


class Pager:
    """One pager session over a key script."""

    def __init__(self, display="vga", dos=5, paragraphs=4096, tail=b"",
                 keys=b"", cwd=None):
        self.bits = DISPLAY_BITS[display]
        self.dos = dos
        self.paragraphs = paragraphs
        self.tail = tail
        self.keys = keys
        self.key_pos = 0
        self.cwd = cwd
        self.stdout = bytearray()
        # Display decision: 40 columns only for bits 01; shadowed in mode 3.
        self.columns = 40 if self.bits == 0b01 else 80
        self.shadowed = self.bits in (0b00, 0b10)
        n = self.columns * ROWS
        # Video memory as the tool dumps it, characters and attributes kept
        # apart; the surface is the ShadowScreen or the video memory itself.
        self.vchar = bytearray([BLANK]) * n
        self.vattr = bytearray([ATTR_BLANK]) * n
        if self.shadowed:
            self.schar = bytearray([BLANK]) * n
            self.sattr = bytearray([ATTR_BLANK]) * n
        else:
            self.schar, self.sattr = self.vchar, self.vattr
        self.buf = b""
        self.end_marker_offset = 0
        self.page_top = 0
        self.hoffset = 0
        self.message_shown = False
        self.search_text = b""

    # ---- Platform: keys, output, exit ----------------------------------

    def read_key(self):
        """Next key byte; when the script is used up the run ends."""
        if self.key_pos >= len(self.keys):
            raise _RunEnds(0)
        b = self.keys[self.key_pos]
        self.key_pos += 1
        return b

    def end_program(self, code):
        raise _RunEnds(code)

    # ---- Screen ---------------------------------------------------------

    def put_text(self, row, col, text, attr):
        i = row * self.columns + col
        self.schar[i:i + len(text)] = text
        self.sattr[i:i + len(text)] = bytes([attr]) * len(text)

    def copy_shadow(self, first, count):
        end = first + count
        self.vchar[first:end] = self.schar[first:end]
        self.vattr[first:end] = self.sattr[first:end]

    def refresh_screen(self):
        self.copy_shadow(0, 2000)

    def refresh_status_rows(self):
        self.copy_shadow(1840, 160)

    def clear_screen(self):
        n = self.columns * ROWS
        self.schar[:] = bytes([BLANK]) * n
        self.sattr[:] = bytes([ATTR_BLANK]) * n
        if self.shadowed:
            self.refresh_screen()

    def show_message(self, text, attr):
        self.put_text(MESSAGE_ROW, 0, text, attr)
        self.message_shown = True
        if self.shadowed:
            self.refresh_status_rows()

    def clear_status_rows(self):
        self.put_text(PROMPT_ROW, 0, bytes([BLANK]) * (2 * self.columns),
                      ATTR_BLANK)
        self.message_shown = False
        if self.shadowed:
            self.refresh_status_rows()

    # ---- Start-up and the text buffer ------------------------------------

    def file_name(self):
        """The command tail with its leading blanks (20h only) passed over."""
        i = 0
        while i < len(self.tail) and self.tail[i] == BLANK:
            i += 1
        return self.tail[i:]

    def open_and_read(self, name, count):
        """OpenFile and one ReadFile of up to count bytes; None if not opened."""
        if not name:
            return None
        path = name if self.cwd is None else os.path.join(
            os.fsencode(self.cwd), name)
        try:
            f = open(path, "rb")
        except OSError:
            return None
        with f:
            try:
                return f.read(count)
            except OSError:
                return b""      # a failed read counts as reading nothing

    def load_file(self):
        capacity = 16 * min(4096, self.paragraphs)
        data = self.open_and_read(self.file_name(), capacity - 67)
        if data is None:
            # RestoreCursor has no visible effect in the dump.
            self.stdout += MSG_NOT_FOUND
            self.end_program(1)
        # The top banner is in place before steps 5 to 7 look at the bytes in
        # front of the text, so a text that shrinks to nothing meets the
        # banner's CR at offset 40 and gets the end banner directly at 41.
        buf = bytearray(TOP_BANNER) + bytearray(data)
        p = 41 + len(data) - 1
        if buf[p] == EOF_MARK:
            p -= 1
        if buf[p] == LF:
            p -= 1
        if buf[p] != CR:
            p += 1
            if p < len(buf):
                buf[p] = CR
            else:
                buf.append(CR)
        e = p
        del buf[e + 1:]
        buf += END_BANNER
        assert len(buf) <= capacity
        self.buf = bytes(buf)
        self.end_marker_offset = e + 25

    # ---- Line stepping ---------------------------------------------------

    def step_forward(self, p, n):
        buf = self.buf
        k = n
        while True:
            # The bytes up to the next CR or end marker are plain characters.
            q = _LINE_STOP.search(buf, p).start()
            if buf[q] == EOF_MARK:
                return self.step_back(q, 1)
            p = q + 1
            if buf[p] == LF:
                p += 1
            k -= 1
            if k == 0:
                return p

    def step_back(self, p, n):
        buf = self.buf
        k = (n + 1) & 0xFFFF
        while True:
            # Moving back one byte at a time until a CR is what rfind does;
            # reaching offset 0 without one gives 0.
            q = buf.rfind(b"\r", 0, p)
            if q < 0:
                return 0
            p = q
            k = (k - 1) & 0xFFFF
            if k == 0:
                p += 1
                if buf[p] == LF:
                    p += 1
                return p

    # ---- Page drawing ----------------------------------------------------

    def draw_page(self, top):
        buf = self.buf
        w = self.columns
        h = self.hoffset
        s = top
        cell = 0

        def write(text, attr):
            nonlocal cell
            self.schar[cell:cell + len(text)] = text
            self.sattr[cell:cell + len(text)] = bytes([attr]) * len(text)
            cell += len(text)

        if buf[s] != EOF_MARK:
            r = TEXT_ROWS
            while True:
                # Pass over up to H bytes, stopping at a CR or end marker.
                stop = _LINE_STOP.search(buf, s).start()
                s = min(s + h, stop)
                # Take at most W bytes of the line as text cells.
                stop = _LINE_STOP.search(buf, s).start()
                shown = min(stop - s, w)
                write(buf[s:s + shown], ATTR_TEXT)
                s += shown
                if shown == w:
                    # The row is full: pass over the rest of the line.
                    stop = _LINE_STOP.search(buf, s).start()
                    if buf[stop] == EOF_MARK:
                        # The page ends with this row; end blanks below it.
                        r -= 1
                        write(bytes([BLANK]) * (r * w), ATTR_BLANK)
                        break
                    s = stop + 1
                    if buf[s] == LF:
                        s += 1
                else:
                    # A CR (with the LF behind it) or an end marker ends the
                    # row; either is passed over.
                    s += 1
                    if buf[s - 1] == CR and buf[s] == LF:
                        s += 1
                write(bytes([BLANK]) * (w - shown), ATTR_TEXT)
                r -= 1
                if buf[s] == EOF_MARK:
                    write(bytes([BLANK]) * (r * w), ATTR_BLANK)
                    break
                if r == 0:
                    break
        if self.shadowed:
            self.refresh_screen()

    # ---- Search ----------------------------------------------------------

    def prompt_search(self):
        self.put_text(PROMPT_ROW, 0, TEXT_SEARCH, ATTR_PROMPT)
        self.show_message(TEXT_HINT, ATTR_HINT)

    def read_line(self):
        """pager-sim's line input: echo from row 23, column 7 into video memory."""
        text = bytearray()
        base = PROMPT_ROW * self.columns + 7
        while True:
            b = self.read_key()
            if b == KEY_ENTER:
                return bytes(text)
            if b == KEY_BACKSPACE:
                if text:
                    text.pop()
                    self.vchar[base + len(text)] = BLANK
            elif len(text) < LINE_MAX:
                self.vchar[base + len(text)] = b
                text.append(b)

    def read_search_text(self):
        self.search_text = b""
        text = self.read_line()
        self.clear_status_rows()
        self.search_text = text.translate(_FOLD)

    def find_next(self, top):
        start = self.step_forward(top, 1)
        text = self.search_text
        if not text:
            return top
        self.show_message(TEXT_SEARCHING, ATTR_SEARCHING)
        # The comparison covers exactly the bytes from the start up to the
        # first end marker: a candidate whose comparison would read that byte
        # ends the search, and no later candidate could fit in front of it.
        # A 1Ah inside the text can therefore never match.
        limit = self.buf.index(EOF_MARK, start)
        region = self.buf[:limit].translate(_FOLD)
        cand = region.find(text, start, limit)
        if cand < 0:
            self.show_message(TEXT_NOT_FOUND, ATTR_NOT_FOUND)
            return top
        new_top = self.step_back(cand, 0)
        self.clear_status_rows()
        return new_top

    # ---- Key loop --------------------------------------------------------

    def quit(self):
        self.clear_screen()
        self.end_program(0)

    def key_loop(self):
        while True:
            b = self.read_key()
            if self.message_shown:
                self.clear_status_rows()
            if b == 0x00:
                scan = self.read_key()
                if scan == SCAN_PGUP:
                    self.page_top = self.step_back(self.page_top, PAGE_STEP)
                elif scan == SCAN_PGDN:
                    self.page_top = self.step_forward(self.page_top, PAGE_STEP)
                elif scan == SCAN_UP:
                    self.page_top = self.step_back(self.page_top, 1)
                elif scan == SCAN_DOWN:
                    self.page_top = self.step_forward(self.page_top, 1)
                elif scan == SCAN_RIGHT:
                    self.hoffset = (self.hoffset + 1) & 0xFFFF
                elif scan == SCAN_LEFT:
                    if self.hoffset == 0:
                        continue
                    self.hoffset -= 1
                elif scan == SCAN_HOME:
                    self.page_top = 0
                    self.hoffset = 0
                elif scan == SCAN_END:
                    self.page_top = self.step_back(self.end_marker_offset,
                                                   PAGE_STEP)
                elif scan == SCAN_F10:
                    self.page_top = self.find_next(self.page_top)
                else:
                    continue
            elif b == KEY_SLASH:
                self.prompt_search()
                self.read_search_text()
                self.page_top = self.find_next(self.page_top)
            elif b == KEY_ESC:
                self.quit()
            else:
                continue
            self.draw_page(self.page_top)

    def start(self):
        if self.dos < 2:
            self.stdout += MSG_OLD_DOS
            self.end_program(0)
        self.load_file()
        self.clear_screen()
        self.draw_page(0)
        self.key_loop()

    def run(self):
        """Runs the session; returns (dump bytes, stdout bytes, exit code)."""
        try:
            self.start()
            code = 0  # not reached: the key loop only ends by _RunEnds
        except _RunEnds as end:
            code = end.code
        dump = bytearray(2 * len(self.vchar))
        dump[0::2] = self.vchar
        dump[1::2] = self.vattr
        return bytes(dump), bytes(self.stdout), code


def run(display="vga", dos=5, paragraphs=4096, tail=b"", keys=b"", cwd=None):
    """Convenience wrapper: (dump, stdout, exit code) of one session."""
    return Pager(display, dos, paragraphs, tail, keys, cwd).run()


def main(argv):
    opts = {"display": "vga", "dos": 5, "paragraphs": 4096}
    dump_path = None
    rest = []
    for a in argv:
        if a.startswith("--display="):
            opts["display"] = a.split("=", 1)[1]
        elif a.startswith("--dos="):
            opts["dos"] = int(a.split("=", 1)[1])
        elif a.startswith("--paragraphs="):
            opts["paragraphs"] = int(a.split("=", 1)[1])
        elif a.startswith("--dump="):
            dump_path = a.split("=", 1)[1]
        else:
            rest.append(a)
    if dump_path is None or len(rest) != 1 or opts["display"] not in DISPLAY_BITS:
        sys.stderr.write("usage: pager_model.py [--display=vga|cga|cga40|mono] "
                         "[--dos=N] [--paragraphs=N] --dump=PATH FILE\n")
        return 2
    keys = sys.stdin.buffer.read()
    dump, out, code = run(opts["display"], opts["dos"], opts["paragraphs"],
                          os.fsencode(rest[0]), keys)
    with open(dump_path, "wb") as f:
        f.write(dump)
    sys.stdout.buffer.write(out)
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
