#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the 256 glyphs of code page 437 (8 x 16 pixels, 16 bytes each, top row
first, bit 7 the left pixel) from a Linux console font with a Unicode table.

    make_font.py FONT.psf.gz OUT.bin

Each byte of the code page is looked up by its Unicode character in the font's
table; a character the font lacks keeps the glyph at its own position, as console
fonts are laid out in this code page's order.
"""
import gzip
import sys

# The pictures that stand for the control codes and for 7Fh on the PC's screen.
LOW = ("\u0000\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c"
       "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")


def code_page_437():
    chars = list(LOW) + [bytes([b]).decode("cp437") for b in range(0x20, 0x100)]
    chars[0x7F] = "\u2302"
    return chars


def read_psf1(data):
    if data[:2] != b"\x36\x04":
        sys.exit("not a PSF1 font")
    mode, height = data[2], data[3]
    if height != 16:
        sys.exit("the font must be 16 pixels high")
    count = 512 if mode & 1 else 256
    glyphs = [data[4 + i * 16:4 + (i + 1) * 16] for i in range(count)]
    table = {}
    if mode & 2:
        pos = 4 + count * 16
        for index in range(count):
            while pos + 1 < len(data):
                value = data[pos] | data[pos + 1] << 8
                pos += 2
                if value == 0xFFFF:
                    break
                if value != 0xFFFE:
                    table.setdefault(chr(value), index)
    return glyphs, table


def main():
    font, out = sys.argv[1], sys.argv[2]
    glyphs, table = read_psf1(gzip.open(font).read())
    result = bytearray()
    for code, char in enumerate(code_page_437()):
        result += glyphs[table.get(char, code)]
    with open(out, "wb") as f:
        f.write(result)


if __name__ == "__main__":
    main()
