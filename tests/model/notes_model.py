#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An executable model of bravolt's note listing (bravolt --notes), written
independently of the C++ code.

It reads music strings by the notation's rules (the reading of symbols and
numbers is tune_model's; its trace is not used) and gives each note, rest and
pause its
line: when it starts, its name as the text spelled it, its length, how many of
its time units sound and how many are silent, its frequency, its MIDI note
number, the tempo and the articulation.  The time comes from the rules of the
notation alone:

    a note of 1/n lasts 8 * (30720 // tempo) // n units; its articulation's
    eighths of that sound (floor), all of it under legato, which leaves the
    tone held on into what follows;
    a rest lasts as long, and sounds only while a held tone goes on through it:
    for its sounding part, and on behind it when it is legato itself;
    a pause of 1/n silences at once and lasts 8 * (30720 // tempo) // n units
    (none for P0 and P without a number);
    every string's end silences.

    notes_model.py [STRING ...]

prints the listing as bravolt --notes does.  Only the Python standard library
is used.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tune_model  # noqa: E402

HEADER = ("start     unit    note  length sound silent hz    midi tempo "
          "articulation")
WIDTHS = (10, 8, 6, 7, 6, 7, 6, 5, 6)
NAMES = ("C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B")
LETTER_SEMITONE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
ARTICULATION = {8: "legato", 7: "normal", 6: "staccato"}


def milliseconds(units):
    """A time unit is 65,536 / (1,193,182 * 54) s; rounded to whole ms."""
    return (units * 65536000 + 1193182 * 54 // 2) // (1193182 * 54)


def clock(units):
    ms = milliseconds(units)
    return "%d:%02d.%03d" % (ms // 60000, ms // 1000 % 60, ms % 1000)


class NotesPlayer(tune_model.Player):
    """The notation read as tune_model reads it, into lines instead of a trace."""

    def __init__(self):
        super().__init__()
        self.lines = []
        self.now = 0
        self.held = False   # a legato tone is sounding on

    def add(self, name, length, units, sound, hz, midi):
        self.lines.append({
            "start": self.now, "name": name, "length": length,
            "sound": sound, "silent": units - sound, "hz": hz, "midi": midi,
            "tempo": self.tempo,
            "articulation": ARTICULATION[self.articulation]})
        self.now += units

    def note(self, name, hz, midi, length):
        units = self.whole_note() // length
        if hz == 0:   # a rest: a held tone goes on for its sounding part
            part = units if self.articulation == 8 else units * self.articulation // 8
            sound = part if self.held else 0
            self.held = self.held and self.articulation == 8
        else:
            sound = units if self.articulation == 8 else units * self.articulation // 8
            self.held = self.articulation == 8
        self.add(name, "1/%d" % length, units, sound, hz, midi)

    # ---- The commands that make lines -----------------------------------------

    def note_letter(self, letter):
        entry = tune_model.LETTER_ENTRY[letter]
        sign = ""
        if self.pos < len(self.text):
            c = self.text[self.pos]
            if c in (ord("#"), ord("+")):
                entry, sign = entry - 1, "#"
                self.pos += 1
            elif c == ord("-"):
                entry, sign = entry + 1, "b"
                self.pos += 1
        value, _ = self.read_number()
        length = value if 1 <= value <= 64 else self.note_length
        octave = 6 - self.octave_shift
        hz = tune_model.PITCH_TABLE[entry] >> self.octave_shift
        semitone = LETTER_SEMITONE[chr(letter)] + {"": 0, "#": 1, "b": -1}[sign]
        self.note("%s%s%d" % (chr(letter), sign, octave), hz,
                  12 * (octave + 3) + semitone, length)

    def note_number(self):
        n, _ = self.read_number()
        if n == 0 or 85 <= n <= 96:
            self.note("rest", 0, None, self.note_length)
        elif 1 <= n <= 84:
            k = 84 - n
            hz = tune_model.PITCH_TABLE[1 + k % 12] >> (k // 12)
            name = "%s%d" % (NAMES[(n - 1) % 12], (n - 1) // 12)
            self.note(name, hz, n + 35, self.note_length)

    def pause(self):
        self.held = False
        n, _ = self.read_number()
        units = self.whole_note() // n if n >= 1 else 0
        self.add("pause", "1/%d" % n if n >= 1 else "0", units, 0, 0, None)

    # ---- The reading of a string ------------------------------------------------

    def play_music(self, text):
        """The command loop; the reading of symbols and numbers is tune_model's."""
        if not text:
            return
        self.text, self.pos = text, 0
        while True:
            c = self.next_symbol()
            if c is tune_model.END:
                break
            if c == ord("T"):
                value, _ = self.read_number()
                if value >= 32:
                    self.tempo = value
            elif c == ord(">"):
                self.octave_shift = max(0, self.octave_shift - 1)
            elif c == ord("<"):
                self.octave_shift = min(6, self.octave_shift + 1)
            elif c == ord("O"):
                value, digits = self.read_number()
                if digits >= 1 and value <= 6:
                    self.octave_shift = 6 - value
            elif c == ord("M"):
                m = self.next_symbol()
                self.articulation = {ord("L"): 8, ord("N"): 7, ord("S"): 6}.get(
                    m, self.articulation)
            elif c == ord("L"):
                value, _ = self.read_number()
                if 1 <= value <= 64:
                    self.note_length = value
            elif c in tune_model.LETTER_ENTRY:
                self.note_letter(c)
            elif c == ord("N"):
                self.note_number()
            elif c == ord("P"):
                self.pause()
        self.held = False        # the string's end silences


def lines(strings=None):
    player = NotesPlayer()
    for s in (tune_model.TUNE if strings is None else strings):
        player.play_music(s)
    return player.lines


def text(line):
    """A line of the listing as bravolt --notes prints it."""
    fields = [clock(line["start"]), str(line["start"]), line["name"],
              line["length"], str(line["sound"]), str(line["silent"]),
              str(line["hz"]) if line["hz"] else "-",
              str(line["midi"]) if line["midi"] is not None else "-",
              str(line["tempo"])]
    out = ""
    for field, width in zip(fields, WIDTHS):
        out += field + " " * max(1, width - len(field))
    return out + line["articulation"]


def listing(strings=None):
    """The lines bravolt --notes prints for these strings (bytes), header first."""
    return [HEADER] + [text(line) for line in lines(strings)]


def main(argv):
    strings = [os.fsencode(a) for a in argv] if argv else None
    sys.stdout.write("".join(line + "\n" for line in listing(strings)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
