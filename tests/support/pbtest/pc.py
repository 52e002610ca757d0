# SPDX-License-Identifier: MIT
"""The PC's own constants, written from the machine's definitions (the keyboard's
scan codes, the colour attribute byte, the BIOS equipment word, code page 437), not
from the programs under test. Plain data: the independent models may use it too.

tests/support/pc.h holds the same scan codes and bits for the C++ tests.
"""

# ---- Keys ------------------------------------------------------------------------------

# Scan codes of the keys that have no character: INT 16h returns 00h in AL and the
# scan code in AH for them.
SCAN = {
    "F1": 0x3B, "F2": 0x3C, "F3": 0x3D, "F4": 0x3E, "F5": 0x3F,
    "F6": 0x40, "F7": 0x41, "F8": 0x42, "F9": 0x43, "F10": 0x44,
    "Home": 0x47, "Up": 0x48, "PgUp": 0x49, "Left": 0x4B, "Right": 0x4D,
    "End": 0x4F, "Down": 0x50, "PgDn": 0x51, "Ins": 0x52, "Del": 0x53,
}

# The character codes of the keys that have one.
ESC = 0x1B
ENTER = 0x0D
BACKSPACE = 0x08
TAB = 0x09


def extended(name):
    """The two bytes a program reading the keyboard by character gets for a key
    without a character: 00h, then its scan code."""
    return bytes([0x00, SCAN[name]])


# ---- The attribute byte of a character cell ----------------------------------------------

# Bits 0-3 the foreground, 4-6 the background, 7 blink (or a bright background,
# when the adapter is told so). Bit 3 of the foreground is intensity.
FOREGROUND_MASK = 0x0F
BACKGROUND_MASK = 0x70
BACKGROUND_SHIFT = 4
INTENSITY = 0x08
BLINK = 0x80

# The eight colours by their number in the attribute.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHT_GREY = range(8)
DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, LIGHT_MAGENTA, YELLOW, WHITE = range(8, 16)

# On the monochrome adapter: foreground 1 underlines, whatever the background;
# foreground 0 on background 7 is reverse video.
MONO_UNDERLINE_FOREGROUND = 1
MONO_REVERSE_BACKGROUND = 7


def attribute(foreground, background=BLACK, blink=False):
    return foreground | background << BACKGROUND_SHIFT | (BLINK if blink else 0)


def foreground(attr):
    return attr & FOREGROUND_MASK


def background(attr):
    return (attr & BACKGROUND_MASK) >> BACKGROUND_SHIFT


# ---- The display in the BIOS equipment word (INT 11h, bits 4-5) -------------------------

EQUIPMENT_DISPLAY_SHIFT = 4
EQUIPMENT_DISPLAY_MASK = 0x30
EQUIPMENT_DISPLAY = {
    "vga": 0b00,     # an adapter with its own BIOS (EGA, VGA)
    "cga40": 0b01,   # colour, 40 x 25
    "cga": 0b10,     # colour, 80 x 25
    "mono": 0b11,    # monochrome, 80 x 25
}
# The video mode each starts in (INT 10h function 00h), and its columns.
VIDEO_MODE = {"vga": 0x03, "cga40": 0x01, "cga": 0x03, "mono": 0x07}
COLUMNS = {"vga": 80, "cga40": 40, "cga": 80, "mono": 80}
ROWS = 25
# Where video memory starts: segment B800h for colour, B000h for monochrome.
VIDEO_SEGMENT = {"vga": 0xB800, "cga40": 0xB800, "cga": 0xB800, "mono": 0xB000}

# ---- Code page 437 -------------------------------------------------------------------------

# The glyphs of the bytes 00h-1Fh and 7Fh; the bytes 80h-FFh are Python's cp437
# codec; 00h and FFh are blanks on the screen.
_CONTROL_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(byte):
    """The character a cell holding `byte` shows."""
    if byte < 0x20:
        return _CONTROL_GLYPHS[byte]
    if byte == 0x7F:
        return "⌂"
    if byte == 0xFF:
        return " "
    return bytes([byte]).decode("cp437")


def glyphs(data):
    return "".join(glyph(b) for b in data)
