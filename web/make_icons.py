#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the site's icons from its own code page 437 glyphs: a little blue text
screen with a note on it, as PNG files of 192 and 512 pixels and as favicon.ico
(one 32-pixel PNG inside).

    make_icons.py FONT.bin OUT_DIR
"""
import os
import struct
import sys
import zlib

BLUE, WHITE, YELLOW, CYAN = (0x00, 0x00, 0xAA), (0xFF, 0xFF, 0xFF), (0xFF, 0xFF, 0x55), (0x55, 0xFF, 0xFF)
# Two rows of four glyphs, 32 x 32 font pixels: "TXT" and a pair of notes, then
# the four shades of the code page.
ROWS = [[(0x54, WHITE), (0x58, WHITE), (0x54, WHITE), (0x0E, YELLOW)],
        [(0xB0, CYAN), (0xB1, CYAN), (0xB2, CYAN), (0xDB, CYAN)]]


def design(font):
    pixels = [[BLUE] * 32 for _ in range(32)]
    for r, row in enumerate(ROWS):
        for c, (code, colour) in enumerate(row):
            for y in range(16):
                bits = font[code * 16 + y]
                for x in range(8):
                    if bits & (0x80 >> x):
                        pixels[r * 16 + y][c * 8 + x] = colour
    return pixels


def png(pixels, scale):
    size = len(pixels) * scale
    raw = bytearray()
    for row in pixels:
        line = b"\x00" + b"".join(bytes(p) * scale for p in row)
        raw += line * scale
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ico(image, size):
    # One entry whose image is a PNG, as icon readers take it since Windows Vista.
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22) + image


def main():
    font_path, out = sys.argv[1], sys.argv[2]
    font = open(font_path, "rb").read()
    pixels = design(font)
    for size in (192, 512):
        with open(os.path.join(out, "icon-%d.png" % size), "wb") as f:
            f.write(png(pixels, size // 32))
    with open(os.path.join(out, "favicon.ico"), "wb") as f:
        f.write(ico(png(pixels, 1), 32))


if __name__ == "__main__":
    main()
