#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/ (pager/ and music/).

Each seed is a readable case built here, so that the corpus can be made again and
its files say what they hold. The input layouts are described at the top of
fuzz/pager_fuzz.cpp and fuzz/music_fuzz.cpp.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "corpus")

# Display kinds (options bits 0-1) and the other option fields of the pager target.
VGA, CGA40, CGA, MONO = 0, 1, 2, 3
def memory(choice): return choice << 2       # 0 full, 1: 5 paragraphs, ...
def stretch(choice): return choice << 5      # 6: the full read count, 7: 100,000 bytes

# Key tokens of the pager target (see AppendKeys).
PGUP, PGDN, UP, DOWN, RIGHT, LEFT, HOME, END, F10 = (bytes([k << 4]) for k in range(9))
OTHER_EXT, OTHER_BYTE, ESC = b"\x90", b"\xa0", b"\xef"
def search(text):
    assert len(text) < 16
    return bytes([0xB0 | len(text)]) + text
def search_file(offset, length): return bytes([0xC0 | (length - 1), offset >> 8, offset & 0xFF])
def right_left(n): return bytes([0xD0 | (n - 1)])
def raw(b): return b"\xf0" + bytes([b])

def lines(n, end=b"\r\n"): return b"".join(b"Line %d" % i + end for i in range(1, n + 1))

def pager(options, keys, text):
    assert len(keys) < 32
    return bytes([options, len(keys)]) + keys + text

PAGER = {
    "thirty-lines": pager(VGA, PGDN + PGDN + PGDN + DOWN + DOWN + UP + UP + END + PGDN + PGDN + PGUP + HOME, lines(30)),
    "search-f10": pager(CGA, search(b"line 2") + F10 + F10 + F10 + F10 + OTHER_BYTE, lines(40)),
    "search-40-columns": pager(CGA40, search(b"END OF") + search(b"") + F10 + search(b"nowhere") + OTHER_EXT, lines(25)),
    "mono-end-marker-inside": pager(MONO, DOWN * 3 + PGDN + END + UP + PGUP + search(b"after"),
                                    lines(10) + b"cut\x1ahere\r\nafter\r\n" + lines(5)),
    "empty-file": pager(VGA, END + PGDN + DOWN + UP + PGUP + search(b"a") + ESC, b""),
    "lf-lines": pager(CGA, search(b"line 7") + F10 + END + PGDN, lines(50, b"\n")),
    "every-byte": pager(VGA, RIGHT * 3 + LEFT + search_file(20, 8) + F10 + END, bytes(range(256))),
    "full-read-count": pager(VGA | stretch(6), END + PGDN + PGDN + PGUP + search_file(300, 31) + HOME, lines(12)),
    "beyond-64k": pager(MONO | stretch(7), END + search(b"End of") + HOME + search(b"x"), b"x\r\nyz\r" ),
    "small-memory": pager(CGA | memory(1), END + DOWN + DOWN + PGUP + search(b"ab"), b"ab\r\ncd\r\nef\r\n" * 20),
    "horizontal": pager(CGA40, RIGHT * 25 + LEFT + right_left(16) + HOME + LEFT, b"0123456789" * 20 + b"\r\n" + lines(3)),
    "endings": pager(VGA, END + PGDN + DOWN + DOWN + UP + UP, b"x\r\n\x1a\x1a"),
    "cr-only": pager(CGA, PGDN + END + search(b"line 3") + raw(0x00) + raw(0x51) + raw(0x1b), lines(60, b"\r")),
    "rubout-in-search": pager(VGA, search(b"lime\x08\x08ne 4") + search(b"\x08\x08") + F10, lines(45)),
}

# The music target: strings separated by FFh 00h.
def music(*strings): return b"\xff\x00".join(strings)

MUSIC = {
    "tune": music(b"L8 T170 MS", b"O3DEFGAFA4G+EG+4GE-G4DEFGAFAO4DCO3AFAO4C2",
                  b"O3DEFGAFA4G+EG+4GE-G4DEFGAFAO4DO3AFAO4DO3D2", b"ABO4C+DEC+E4FC+F4EC+E4O3ABO4C+DECE4FC+F4E2",
                  b"O3ABO4C+DEC+E4FC+F4EC+E4O3ABO4C+DECE4FC+F4E2"),
    "lengths": music(b"C C64 C1 C65 C0 C,4 C 8 C #"),
    "signs": music(b"C- B# E+ O0C- O6B# c o3c C--"),
    "tempo": music(b"T31 T T32 C1 T999 C T300 C T1200C"),
    "octaves": music(b"O7 O C O,C O 3 C > > > > > > > C < < < < < < < < C", b"O"),
    "articulation": music(b"MC D MB ML C D ML C N0 D", b"ML C P4 D ML C MN N0 D MS"),
    "numbers": music(b"N0 N N, N85 N96 NC N97 N260 N1 N84 L123 L1234 L64 L0", b"N"),
    "pauses": music(b"P P0 P4 P1 T32 P1 L1 C"),
    "empty-strings": music(b"", b"", b"C", b""),
    "other-bytes": music(b"X H 9 # \x00\x01\x1f\x7f\x80\xff\xfe Z", b"\xff\x01"),
    "longest": music(b"T32 L1 ML C MN C N1 N84 O0 C- O6 B#"),
}

def write(folder, cases):
    path = os.path.join(CORPUS, folder)
    os.makedirs(path, exist_ok=True)
    for name, data in cases.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)

write("pager", PAGER)
write("music", MUSIC)
