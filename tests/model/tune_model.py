#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An executable model of the tune player, written independently of the C++ logic.

It interprets music strings with one play state, as the tune program does,
and lists the platform operations of the sound layer in the form tune-trace
prints them:

    setup          the one-time set-up, at the first PlayMusic
    divisor D      the tone divisor written to timer channel 2
    on / off       every SpeakerOn and SpeakerOff call
    wait N         a wait of N > 0 time units (a negative duration waits |N|)

Used as a library by tune_diff.py, and runnable like tune-trace:

    tune_model.py [STRING ...]

With no strings it plays the built-in tune, the seven calls.
Only the Python standard library is used.
"""

import os
import sys

WHOLE_NOTE_UNITS = 30720      # 32-bit constant of the whole-note formula
DIVISOR_DIVIDEND = 1192730    # dividend of the tone divisor
LOWEST_TONE_HZ = 37

# Frequencies, highest first; entries 1 to 12 are the notes of octave 6.
PITCH_TABLE = (8372, 7902, 7458, 7040, 6644, 6272, 5920,
               5588, 5274, 4978, 4698, 4434, 4186, 3952)
LETTER_ENTRY = {ord("C"): 12, ord("D"): 10, ord("E"): 8, ord("F"): 7,
                ord("G"): 5, ord("A"): 3, ord("B"): 1}

TUNE_SETUP = b"L8 T170 MS"
PHRASE_A = b"O3DEFGAFA4G+EG+4GE-G4DEFGAFAO4DCO3AFAO4C2"
PHRASE_B = b"O3DEFGAFA4G+EG+4GE-G4DEFGAFAO4DO3AFAO4DO3D2"
PHRASE_C = b"ABO4C+DEC+E4FC+F4EC+E4O3ABO4C+DECE4FC+F4E2"
PHRASE_D = b"O3ABO4C+DEC+E4FC+F4EC+E4O3ABO4C+DECE4FC+F4E2"
assert (len(TUNE_SETUP), len(PHRASE_A), len(PHRASE_B), len(PHRASE_C),
        len(PHRASE_D)) == (10, 41, 43, 42, 44)
TUNE = (TUNE_SETUP, PHRASE_A, PHRASE_B, PHRASE_C, PHRASE_D, PHRASE_A, PHRASE_B)

END = None  # NextSymbol's report of the end of the text


class Player:
    """The play state, the sound layer's prepared flag and the trace."""

    def __init__(self):
        self.tempo = 120
        self.note_length = 4
        self.articulation = 7
        self.octave_shift = 2
        self.prepared = False
        self.trace = []
        self.text = b""
        self.pos = 0

    # ---- Sound layer -----------------------------------------------------

    def prepare_sound(self):
        if not self.prepared:
            self.trace.append("setup")
            self.prepared = True

    def speaker_off(self):
        self.trace.append("off")

    def delay(self, n):
        if n != 0:
            self.trace.append("wait %d" % abs(n))

    def sound_tone(self, freq, duration):
        if freq >= LOWEST_TONE_HZ:
            self.trace.append("divisor %d" % (DIVISOR_DIVIDEND // freq))
            self.trace.append("on")
        self.delay(duration)
        if duration >= 0:
            self.speaker_off()

    # ---- Reading the text ------------------------------------------------

    def next_symbol(self):
        while self.pos < len(self.text) and self.text[self.pos] <= 0x20:
            self.pos += 1
        if self.pos >= len(self.text):
            return END
        c = self.text[self.pos]
        self.pos += 1
        if 0x61 <= c <= 0x7A:
            c -= 0x20
        return c

    def read_number(self):
        value = 0
        digits = 0
        while True:
            before = self.pos
            c = self.next_symbol()
            if c is END:
                break
            if 0x30 <= c <= 0x39:
                value = value * 10 + (c - 0x30)
                digits += 1
                if digits == 3:
                    break
            elif 0x21 <= c <= 0x2F:
                break
            else:
                self.pos = before  # left unread: it is the next command
                break
        return value, digits

    # ---- Notes -------------------------------------------------------------

    def whole_note(self):
        return 8 * (WHOLE_NOTE_UNITS // self.tempo)

    def play_note(self, freq, length):
        note = self.whole_note() // length
        sound = note * self.articulation // 8
        rest = note - sound
        if rest == 0:
            self.sound_tone(freq, -sound)
        else:
            self.sound_tone(freq, sound)
        self.delay(rest)

    def note_letter(self, letter):
        entry = LETTER_ENTRY[letter]
        if self.pos < len(self.text):
            sign = self.text[self.pos]
            if sign in (ord("#"), ord("+")):
                entry -= 1
                self.pos += 1
            elif sign == ord("-"):
                entry += 1
                self.pos += 1
        value, _ = self.read_number()
        length = value if 1 <= value <= 64 else self.note_length
        self.play_note(PITCH_TABLE[entry] >> self.octave_shift, length)

    def note_number(self):
        n, _ = self.read_number()
        if n == 0 or 85 <= n <= 96:
            self.play_note(0, self.note_length)
        elif 1 <= n <= 84:
            k = 84 - n
            self.play_note(PITCH_TABLE[1 + k % 12] >> (k // 12),
                           self.note_length)

    # ---- Command loop ------------------------------------------------------

    def play_music(self, text):
        self.prepare_sound()
        if not text:
            return
        self.text = text
        self.pos = 0
        while True:
            c = self.next_symbol()
            if c is END:
                break
            if c == ord("T"):
                value, _ = self.read_number()
                if value >= 32:
                    self.tempo = value
            elif c == ord(">"):
                if self.octave_shift > 0:
                    self.octave_shift -= 1
            elif c == ord("<"):
                if self.octave_shift < 6:
                    self.octave_shift += 1
            elif c == ord("O"):
                value, digits = self.read_number()
                if digits >= 1 and value <= 6:
                    self.octave_shift = 6 - value
            elif c == ord("M"):
                m = self.next_symbol()
                if m == ord("L"):
                    self.articulation = 8
                elif m == ord("N"):
                    self.articulation = 7
                elif m == ord("S"):
                    self.articulation = 6
            elif c == ord("L"):
                value, _ = self.read_number()
                if 1 <= value <= 64:
                    self.note_length = value
            elif c in LETTER_ENTRY:
                self.note_letter(c)
            elif c == ord("N"):
                self.note_number()
            elif c == ord("P"):
                self.speaker_off()
                n, _ = self.read_number()
                if n >= 1:
                    self.delay(self.whole_note() // n)
        self.speaker_off()


def trace(strings=None):
    """The trace lines of tune-trace for these music strings (bytes)."""
    player = Player()
    for s in (TUNE if strings is None else strings):
        player.play_music(s)
    return player.trace


def main(argv):
    strings = [os.fsencode(a) for a in argv] if argv else None
    sys.stdout.write("".join(line + "\n" for line in trace(strings)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
