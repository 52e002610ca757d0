#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""bravolt's three views of one run: the note listing (--notes), the MIDI file
(-o FILE.mid) and the WAV file (-o FILE.wav), against each other and against
tune-trace's speaker operations, for a table of music strings; the MIDI file as
an independent reader (Debian's python3-mido) reads it.

    notes_test.py --bravolt PATH --tune-trace PATH [CLASS]

Times are compared in time units (65,536 / (1,193,182 x 54) s): the listing's
as it prints them, the MIDI file's from the seconds mido gives each event, the
WAV file's from the sample the unit falls on at 48 kHz.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

import mido

TOOLS = {}
UNIT = 65536 / (1193182 * 54)          # seconds
DIVIDEND = 1192730                     # the tone divisor's, floor(DIVIDEND / Hz)
TICKS_PER_QUARTER = 7680
HEADER = "start     unit    note  length sound silent hz    midi tempo articulation"


def sample_at(units):
    return (units * 48000 * 65536 + 1193182 * 54 // 2) // (1193182 * 54)


def bravolt(*args, stdin=b"", env=None):
    p = subprocess.run([TOOLS["bravolt"], *args], input=stdin, capture_output=True, timeout=300, env=env)
    return p.returncode, p.stdout, p.stderr


# ---- The three views and the operations ---------------------------------------------------

def listing(strings):
    code, out, err = bravolt("--notes", "--", *(strings or []))
    assert code == 0, err
    text = out.decode("ascii").splitlines()
    assert text[0] == HEADER, text[:1]
    lines = []
    for row in text[1:]:
        f = row.split()
        assert len(f) == 10, row
        lines.append({"clock": f[0], "start": int(f[1]), "name": f[2], "length": f[3], "sound": int(f[4]),
                      "silent": int(f[5]), "hz": None if f[6] == "-" else int(f[6]),
                      "midi": None if f[7] == "-" else int(f[7]), "tempo": int(f[8]), "articulation": f[9]})
    return lines


def trace(strings):
    """tune-trace's operations: the divisors with the unit they are written at, the
    stretches in which the speaker is on, the whole length."""
    out = subprocess.run([TOOLS["tune-trace"], *strings], capture_output=True, check=True, timeout=300).stdout
    units, on, divisors, stretches = 0, False, [], []
    for op in out.decode("ascii").split("\n"):
        word, _, value = op.partition(" ")
        if word == "divisor":
            divisors.append((units, int(value)))
        elif word == "on" and not on:
            on = True
            stretches.append([units, None])
        elif word == "off" and on:
            on = False
            stretches[-1][1] = units
        elif word == "wait":
            units += int(value)
    if on:
        stretches[-1][1] = units
    joined = []   # an off and an on at the same unit leave no silence between
    for a, z in stretches:
        if z == a:
            continue
        if joined and joined[-1][1] == a:
            joined[-1] = (joined[-1][0], z)
        else:
            joined.append((a, z))
    return {"divisors": divisors, "stretches": joined, "units": units}


def midi_events(path):
    """The MIDI file as mido reads it: (units, message) for every message, the time
    from the seconds mido's tempo map gives."""
    f = mido.MidiFile(path)
    seconds, tempo, events = 0.0, 500000, []
    for message in f.tracks[0]:
        seconds += mido.tick2second(message.time, f.ticks_per_beat, tempo)
        if message.type == "set_tempo":
            tempo = message.tempo
        events.append((round(seconds / UNIT), message))
    return f, events


def read(path):
    with open(path, "rb") as f:
        return f.read()


def wav_stretches(path):
    """The runs of samples that are not silence, as [start, end) sample numbers."""
    data = read(path)
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    size = struct.unpack("<I", data[40:44])[0]
    samples = struct.unpack("<%dh" % (size // 2), data[44:44 + size])
    runs, start = [], None
    for i, s in enumerate(samples):
        if s != 0 and start is None:
            start = i
        elif s == 0 and start is not None:
            runs.append((start, i))
            start = None
    if start is not None:
        runs.append((start, len(samples)))
    return runs, len(samples)


# ---- What the listing says the others hold -------------------------------------------------

def sounding(lines):
    """The stretches in which the listing has the speaker sound, neighbours joined."""
    out = []
    for ln in lines:
        if ln["sound"] == 0:
            continue
        a, z = ln["start"], ln["start"] + ln["sound"]
        if out and out[-1][1] == a:
            out[-1] = (out[-1][0], z)
        else:
            out.append((a, z))
    return out


def midi_notes(lines):
    """(note number, start, end) of each note: its tone from its start to the end of
    its sounding part, and on through the rests behind it that go on sounding it."""
    notes = []
    for ln in lines:
        if ln["midi"] is not None:
            notes.append([ln["midi"], ln["start"], ln["start"] + ln["sound"]])
        elif notes and ln["sound"] > 0 and notes[-1][2] == ln["start"]:
            notes[-1][2] = ln["start"] + ln["sound"]
    return [tuple(n) for n in notes]


def quarter_microseconds(tempo):
    """A quarter note of the notation: a quarter of 8 x floor(30,720 / T) units."""
    return round(2 * (30720 // tempo) * UNIT * 1e6)


def tempo_changes(lines):
    """(unit, microseconds a quarter) where the tempo of the lines that take time
    changes, the first at the start."""
    out = []
    for ln in lines:
        if ln["sound"] + ln["silent"] == 0:
            continue
        us = quarter_microseconds(ln["tempo"])
        if not out or out[-1][1] != us:
            out.append((ln["start"], us))
    return out


def end_of(lines):
    return lines[-1]["start"] + lines[-1]["sound"] + lines[-1]["silent"] if lines else 0


# The music strings of the table: every command of the notation, the tune, and
# their edges. WAV files of more than 12 hours are refused, so the longest case
# has none.
TENS_OF_TEMPOS = "L16 " + " ".join("T%d C" % t for t in range(32, 1000, 7))
CASES = [
    ("the tune", None),
    ("letters and the octave up", ["T120 L8 CDEFGAB > C"]),
    ("signs", ["C C# D- E+ F- G+ A# B-"]),
    ("lowest octave, C flat at the table's end", ["O0 C- C D < C"]),
    ("highest octave, B sharp at the table's end", ["O6 A B B# > C"]),
    ("lengths", ["L4 C L16 D L1 E L64 F C8 C2 C64 C1"]),
    ("tempo changes mid-string", ["T32 C T999 C T100 D T255 E T256 E T60 L2 F"]),
    ("a hundred and forty tempo changes", [TENS_OF_TEMPOS]),
    ("three articulations with rests behind them", ["ML CDE N0 MN F N0 MS G N0 P8"]),
    ("held tones through rests, ended by pauses", ["ML C N0 MN N0 N0 ML D P4 E P0 F"]),
    ("a held tone ended by its string's end", ["ML C", "N0 D", "MN E"]),
    ("notes by number", ["N1 N12 N13 N49 N84 N85 N96 N97 N0 N"]),
    ("pauses", ["P1 P2 P64 P0 P T32 P3"]),
    ("dots are no part of the notation", ["C4. D. L8. E"]),
    ("lower case and the state across strings", ["t150 l8 o3 ms", "c d e", "mn o5 c"]),
    ("odd text as the interpreter reads it", ["MB T90 O2 L4 C.D.E.", "P8 ML C#D-E+ N40 N0 > A < A"]),
    ("a silence longer than a MIDI delta time", ["T32 L1 C " + "P1" * 8800 + " D"]),
    ("no notes", ["XYZ"]),
    ("an empty string", [""]),
]


class Agreement(unittest.TestCase):
    """The listing, the MIDI file and the WAV file of each string of the table agree
    on every note's start and length in time units, and with tune-trace."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="pb-notes-")

    def tearDown(self):
        self.dir.cleanup()

    def check(self, strings):
        args = strings or []
        lines = listing(args)
        ops = trace(args)
        end = end_of(lines)
        # The listing against tune-trace: the length, every divisor at its note's
        # start, every stretch of sound.
        self.assertEqual(end, ops["units"])
        self.assertEqual([(ln["start"], DIVIDEND // ln["hz"]) for ln in lines if ln["hz"]], ops["divisors"])
        self.assertEqual(sounding(lines), ops["stretches"])
        for before, ln in zip([None] + lines, lines):
            self.assertEqual(ln["start"], end_of([before]) if before else 0)
        # tune-trace --notes lists them as bravolt --notes does.
        listed = subprocess.run([TOOLS["tune-trace"], "--notes", *args], capture_output=True, check=True).stdout
        self.assertEqual(listed, bravolt("--notes", "--", *args)[1])

        # The MIDI file: format 0, one track; the tempo changes, the program, each
        # note's number and its start and end, and the end of the track.
        path = os.path.join(self.dir.name, "x.mid")
        code, _, err = bravolt("-o", path, "--", *args)
        self.assertEqual(code, 0, err)
        f, events = midi_events(path)
        self.assertEqual((f.type, len(f.tracks), f.ticks_per_beat), (0, 1, TICKS_PER_QUARTER))
        self.assertEqual(events[-1][1].type, "end_of_track")
        self.assertEqual(events[-1][0], end)
        tempos = [(u, m.tempo) for u, m in events if m.type == "set_tempo"]
        programs = [(u, m.program, m.channel) for u, m in events if m.type == "program_change"]
        kinds = {m.type for _, m in events} - {"set_tempo", "program_change", "note_on", "note_off", "end_of_track"}
        self.assertEqual(kinds, set())
        if end == 0:
            self.assertEqual(len(events), 1)
        else:
            # Repeated tempos bridge long silences; what changes is where the lines say.
            changes = [t for i, t in enumerate(tempos) if i == 0 or t[1] != tempos[i - 1][1]]
            self.assertEqual(changes, tempo_changes(lines))
            self.assertEqual(programs, [(0, 80, 0)])
        played, sounding_now = [], {}
        for u, m in events:
            self.assertTrue(m.type not in ("note_on", "note_off") or m.channel == 0)
            if m.type == "note_on":
                self.assertEqual(m.velocity, 100)
                self.assertNotIn(m.note, sounding_now)
                sounding_now[m.note] = u
            elif m.type == "note_off":
                played.append((m.note, sounding_now.pop(m.note), u))
        self.assertEqual(sounding_now, {})
        self.assertEqual(sorted(played, key=lambda n: n[1]), midi_notes(lines))

        # The WAV file: a stretch of sound where the listing has one, from and to
        # the samples its units fall on.
        if end > 12 * 3600 / UNIT:
            return
        path = os.path.join(self.dir.name, "x.wav")
        code, _, err = bravolt("-o", path, "--", *args)
        self.assertEqual(code, 0, err)
        runs, total = wav_stretches(path)
        self.assertEqual(total, sample_at(end))
        self.assertEqual(runs, [(sample_at(a), sample_at(z)) for a, z in sounding(lines)])

    def test_table(self):
        for name, strings in CASES:
            with self.subTest(name):
                self.check(strings)


class Listing(unittest.TestCase):
    """The columns of bravolt --notes, the names and numbers in them, and that it
    sounds nothing."""

    def test_names_and_numbers(self):
        # O2's A is 440 Hz and MIDI note 69; signs as the text spelled them; a note
        # by number is named by its pitch; the table's two ends.
        lines = listing(["O2 A C# D- E+ F- O6 B# O0 C- N50 N0 P8"])
        self.assertEqual([(ln["name"], ln["hz"], ln["midi"]) for ln in lines],
                         [("A2", 440, 69), ("C#2", 277, 61), ("Db2", 277, 61), ("E#2", 349, 65),
                          ("Fb2", 329, 64), ("B#6", 8372, 120), ("Cb0", 61, 35), ("C#4", 1108, 85),
                          ("rest", None, None), ("pause", None, None)])

    def test_midi_numbers_are_the_pitches_of_the_tones(self):
        # In equal temperament from A at 440 Hz every note's number lies within a
        # few hundredths of the frequency the PC plays (its table's rounding, and
        # the lowest octave's cut to whole Hz): never a semitone (6 %) off.
        strings = ["".join("O%d C C# D D# E F F# G G# A A# B" % o for o in range(7)),
                   "O0 C- O6 B#", " ".join("N%d" % n for n in range(1, 85))]
        lines = [ln for ln in listing(strings) if ln["midi"] is not None]
        self.assertEqual(len(lines), 7 * 12 + 2 + 84)
        for ln in lines:
            tempered = 440 * 2 ** ((ln["midi"] - 69) / 12)
            self.assertLess(abs(ln["hz"] / tempered - 1), 0.015, ln)

    def test_columns(self):
        lines = listing(None)
        self.assertEqual(len(lines), 152)
        for ln in lines:
            self.assertRegex(ln["clock"], r"^\d+:[0-5]\d\.\d\d\d$")
            m, s = ln["clock"].split(":")
            ms = round(ln["start"] * UNIT * 1000)
            self.assertEqual(int(m) * 60000 + round(float(s) * 1000), ms, ln)
            self.assertEqual(ln["length"] in ("1/8", "1/4", "1/2"), True, ln)
            self.assertEqual((ln["tempo"], ln["articulation"]), (170, "staccato"))
            self.assertEqual(ln["sound"], 3 * ln["silent"])
            self.assertRegex(ln["name"], r"^[A-G][#b]?[34]$")
        self.assertEqual(end_of(lines), 34560)
        # Every line is laid out in the header's columns while its fields fit them.
        code, out, _ = bravolt("--notes", "T120 MS C ML D P16")
        rows = out.decode("ascii").splitlines()
        starts = [m.start() for m in re.finditer(r"\S+", rows[0])]
        for row in rows[1:]:
            self.assertEqual([m.start() for m in re.finditer(r"\S+", row)], starts, row)
        self.assertEqual([r.split()[9] for r in rows[1:]], ["staccato", "legato", "legato"])

    def test_sounds_nothing_and_reads_standard_input(self):
        env = dict(os.environ, SDL_AUDIODRIVER="nosuchdriver")
        code, by_args, err = bravolt("--notes", "T150 L8", "CDEC", env=env)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(bravolt("--notes", "-", stdin=b"T150 L8\nCDEC\n", env=env)[1], by_args)
        self.assertEqual(bravolt("--notes", "-", "--quiet", stdin=b"T150 L8\nCDEC\n", env=env), (0, by_args, b""))
        self.assertEqual(bravolt("--notes", "", env=env), (0, (HEADER + "\n").encode(), b""))
        self.assertEqual(len(by_args.splitlines()), 5)


class MidiFile(unittest.TestCase):
    """The MIDI file's bytes: empty music, the program, the choice of format, the
    tune."""

    EMPTY = (b"MThd\x00\x00\x00\x06\x00\x00\x00\x01" + struct.pack(">H", TICKS_PER_QUARTER) +
             b"MTrk\x00\x00\x00\x04\x00\xff\x2f\x00")

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="pb-midi-")

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_nothing_to_play_is_a_header_and_an_end_of_track(self):
        for args, stdin in (([""], b""), (["XYZ 9!"], b""), (["P", "P0", "N97", "T31 L65 O7"], b""),
                            (["-"], b""), (["-"], b"\n\n")):
            with self.subTest(args=args, stdin=stdin):
                code, _, err = bravolt("-o", self.path("e.mid"), *args, stdin=stdin)
                self.assertEqual((code, err), (0, b""))
                data = read(self.path("e.mid"))
                self.assertEqual(data, self.EMPTY)
                f = mido.MidiFile(self.path("e.mid"))
                self.assertEqual([m.type for m in f.tracks[0]], ["end_of_track"])
        code, out, err = bravolt("--format=midi", "-o", "-", "")
        self.assertEqual((code, out, err), (0, self.EMPTY, b""))

    def test_program(self):
        music = ["T200 L8 CDE ML FG"]
        files = {}
        for option, wire in (([], 80), (["--program=81"], 80), (["--program=1"], 0), (["--program=128"], 127),
                             (["--program", "30"], 29)):
            with self.subTest(option=option):
                code, _, err = bravolt("-o", self.path("p.mid"), *option, *music)
                self.assertEqual((code, err), (0, b""))
                f = mido.MidiFile(self.path("p.mid"))
                self.assertEqual([m.program for m in f.tracks[0] if m.type == "program_change"], [wire])
                data = read(self.path("p.mid"))
                at = data.index(bytes([0xC0, wire]))
                files[wire] = data[:at] + data[at + 2:]
        self.assertEqual(len(set(files.values())), 1, "the program changes nothing else")

    def test_the_kind_of_file(self):
        music = "L16 CEG"
        code, reference, _ = bravolt("--format=midi", "-o", "-", music)
        self.assertEqual(code, 0)
        self.assertTrue(reference.startswith(b"MThd"))
        code, wav, _ = bravolt("-o", "-", music)
        self.assertTrue(wav.startswith(b"RIFF"))
        for args, kind in ((["-o", "x.mid"], reference), (["-o", "X.MID"], reference), (["-o", "x.midi"], reference),
                           (["--output=x.Midi"], reference), (["-o", "x.wav"], wav), (["-o", "x.mid.wav"], wav),
                           (["-o", "xmid"], wav), (["-o", "x.mid", "--format=wav"], wav),
                           (["--format=midi", "-o", "x.wav"], reference), (["--format=wav", "-o", "x.wav"], wav)):
            with self.subTest(args=args):
                args = [a.replace("x", self.path("x")).replace("X.", self.path("X.")) for a in args]
                path = next(a for a in args if self.dir.name in a).split("=")[-1]
                code, out, err = bravolt(*args, music)
                self.assertEqual((code, out, err), (0, b"", b""))
                self.assertEqual(read(path), kind)
                os.remove(path)

    def test_the_tune(self):
        code, _, err = bravolt("-o", self.path("tune.mid"))
        self.assertEqual((code, err), (0, b""))
        f, events = midi_events(self.path("tune.mid"))
        self.assertEqual((f.type, len(f.tracks)), (0, 1))
        ons = [(u, m) for u, m in events if m.type == "note_on"]
        offs = [(u, m) for u, m in events if m.type == "note_off"]
        self.assertEqual((len(ons), len(offs)), (152, 152))
        # T170: a quarter note of 360 units, 366,169 us; the tune's first notes are
        # D E F G A F A of octave 3 (MIDI 74 to 81), eighths every 180 units, each
        # sounding 135.
        self.assertEqual([m.tempo for _, m in events if m.type == "set_tempo"], [366169])
        self.assertEqual([m.note for _, m in ons[:7]], [74, 76, 77, 79, 81, 77, 81])
        self.assertEqual([u for u, _ in ons[:7]], [0, 180, 360, 540, 720, 900, 1080])
        self.assertEqual([u for u, _ in offs[:7]], [135, 315, 495, 675, 855, 1035, 1350])
        self.assertEqual(events[-1][0], 34560)
        # The notes lie on their grid of quarter notes: the tempo's whole microseconds
        # (366,169 for 366,169.38) drift less than a tick of 1/7,680 quarter in the
        # whole tune, and the first half is on the grid exactly.
        tick, at = 0, 0
        for message in f.tracks[0]:
            tick += message.time
            if message.type in ("note_on", "note_off"):
                grid = events[at][0] * TICKS_PER_QUARTER / 360
                self.assertEqual(grid, int(grid))
                self.assertLessEqual(abs(tick - grid), 1 if events[at][0] > 34560 // 2 else 0, message)
            at += 1
        self.assertAlmostEqual(f.length, 34560 * UNIT, delta=UNIT / 2)
        lines = listing(None)
        self.assertEqual([m.note for _, m in ons], [ln["midi"] for ln in lines])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bravolt", required=True)
    p.add_argument("--tune-trace", required=True)
    a, rest = p.parse_known_args()
    TOOLS["bravolt"] = os.path.abspath(a.bravolt)
    TOOLS["tune-trace"] = os.path.abspath(a.tune_trace)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
