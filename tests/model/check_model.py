#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An executable model of bravolt --check, written independently of the C++ code.

It reads music strings by the notation's rules, as tune_model reads them (one
play state across the strings), and marks every place where the text does not
do what it seems to say: a symbol read where a command was looked for that
starts no command, a command whose number is missing or out of range, a note
whose own length is out of range, an "M" that takes no articulation, a ">" or
"<" at the edge of the octaves, and a sign or a dot that a note's length
reading takes as a separator.  Each becomes the line bravolt --check prints:

    string N:COLUMN: MESSAGE

with N counting the strings from 1, COLUMN the bytes of the string from 1 at
the command's first byte (a skipped symbol's own byte), and the documented
message, a symbol in it quoted as a shell word.

The reading keeps its own account of every byte it takes: how each number
ended (a third digit, a separator it used up, a symbol it left, the end) is
noted as the number is read, and the findings are made from that account.

    check_model.py [STRING ...]

prints the lines for the strings (none: the built-in tune).  Only the Python
standard library is used.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tune_model  # noqa: E402

SIGNS = (ord("#"), ord("+"), ord("-"))


def quoted(byte):
    """One byte of a string as the program's messages quote a text from outside:
    in '...' when it is a printable ASCII character ('\\'' for a quote itself, the
    shell's way), otherwise in $'...' as \\xHH (a byte of 80h and more is no
    UTF-8 character by itself)."""
    if byte == ord("'"):
        return "''\\'''"
    if 0x20 <= byte <= 0x7E:
        return "'%s'" % chr(byte)
    return "$'\\x%02X'" % byte


def skipped(byte, why):
    return "%s skipped: %s" % (quoted(byte), why)


class CheckPlayer(tune_model.Player):
    """The notation read as tune_model reads it, with an account of its findings:
    (offset, message) for each, in the order read."""

    def __init__(self):
        super().__init__()
        self.found = []
        self.number_end = None   # how the last number ended: (why, offset of the byte)

    def find(self, offset, message):
        self.found.append((offset, message))

    # ---- Reading, with the account of how a number ends ------------------------

    def read_number(self):
        value, digits = 0, 0
        while True:
            before = self.pos
            c = self.next_symbol()
            if c is tune_model.END:
                self.number_end = ("end", None)
                break
            if 0x30 <= c <= 0x39:
                value = value * 10 + c - 0x30
                digits += 1
                if digits == 3:
                    self.number_end = ("third digit", self.pos - 1)
                    break
            elif 0x21 <= c <= 0x2F:
                self.number_end = ("separator", self.pos - 1)
                break
            else:
                self.pos = before
                self.number_end = ("left", None)
                break
        return value, digits

    # ---- The commands ------------------------------------------------------------

    def note_letter(self, letter, at):
        signed = False
        if self.pos < len(self.text) and self.text[self.pos] in SIGNS:
            signed = True
            self.pos += 1
        value, digits = self.read_number()
        if digits and not 1 <= value <= 64:
            self.find(at, "length %d is not 1 to 64: the note takes the current "
                      "length" % value)
        why, where = self.number_end
        if why == "separator":
            used = self.text[where]
            if used in SIGNS:
                if signed and digits == 0:
                    self.find(where, skipped(used, "a note takes one sign"))
                else:
                    self.find(where, skipped(used, "a sign goes directly behind "
                                                   "its note letter"))
            elif used == ord("."):
                self.find(where, skipped(used, "there are no dotted notes"))

    def command(self, c, at):
        if c == ord("T"):
            value, digits = self.read_number()
            if value >= 32:
                self.tempo = value
            elif digits == 0:
                self.find(at, "T without a number: the tempo stays")
            else:
                self.find(at, "T %d is below 32: the tempo stays" % value)
        elif c == ord(">"):
            if self.octave_shift == 0:
                self.find(at, "> in octave 6, the highest: the octave stays")
            else:
                self.octave_shift -= 1
        elif c == ord("<"):
            if self.octave_shift == 6:
                self.find(at, "< in octave 0, the lowest: the octave stays")
            else:
                self.octave_shift += 1
        elif c == ord("O"):
            value, digits = self.read_number()
            if digits == 0:
                self.find(at, "O without a number: the octave stays")
            elif value > 6:
                self.find(at, "O %d is above 6: the octave stays" % value)
            else:
                self.octave_shift = 6 - value
        elif c == ord("M"):
            m = self.next_symbol()
            choice = {ord("L"): 8, ord("N"): 7, ord("S"): 6}
            if m in choice:
                self.articulation = choice[m]
            elif m is tune_model.END:
                self.find(at, "M at the end of the string: the articulation stays")
            else:
                self.find(at, "M takes %s, which is not L, N or S: the articulation "
                          "stays" % quoted(m))
        elif c == ord("L"):
            value, digits = self.read_number()
            if 1 <= value <= 64:
                self.note_length = value
            elif digits == 0:
                self.find(at, "L without a number: the length stays")
            else:
                self.find(at, "L %d is not 1 to 64: the length stays" % value)
        elif c in tune_model.LETTER_ENTRY:
            self.note_letter(c, at)
        elif c == ord("N"):
            n, _ = self.read_number()
            if n > 96:
                self.find(at, "N %d is above 96: no note, no rest" % n)
            elif n > 84:
                self.find(at, "N %d is above 84: a rest" % n)
        elif c == ord("P"):
            n, digits = self.read_number()
            if digits == 0:
                self.find(at, "P without a number: no pause")
            elif n == 0:
                self.find(at, "P 0: no pause")
        elif 0x30 <= c <= 0x39:
            self.find(at, skipped(c, "a digit where no number is read"))
        elif c in SIGNS:
            self.find(at, skipped(c, "a sign goes directly behind its note letter"))
        else:
            self.find(at, skipped(c, "no command"))

    def check_music(self, text):
        """The findings of one string, (offset, message), with the state it leaves."""
        self.found = []
        self.text, self.pos = text, 0
        while True:
            c = self.next_symbol()
            if c is tune_model.END:
                break
            self.command(c, self.pos - 1)
        return self.found


def lines(strings=None):
    """The lines bravolt --check prints for these strings (bytes); the built-in
    tune's seven strings for None."""
    player = CheckPlayer()
    out = []
    for number, text in enumerate(tune_model.TUNE if strings is None else strings, 1):
        for offset, message in player.check_music(text):
            out.append("string %d:%d: %s" % (number, offset + 1, message))
    return out


def main(argv):
    strings = [os.fsencode(a) for a in argv] if argv else None
    found = lines(strings)
    sys.stdout.write("".join(line + "\n" for line in found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
