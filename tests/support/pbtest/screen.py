# SPDX-License-Identifier: MIT
"""A captured tmux pane as cells with their colours and modes, and how a PC
attribute byte should look on a terminal of 16, 8 or no colours."""

from . import pc

# Colours as tmux reports them: ANSI numbers 0-7, bright ones 8-15.
ANSI_OF_PC = [0, 4, 2, 6, 1, 5, 3, 7]


class Cell:
    """One character cell as tmux holds it."""

    def __init__(self, char=" ", fg=None, bg=None, bold=False, blink=False, reverse=False, underline=False):
        self.char = char
        self.fg = fg  # None: the terminal's default colour
        self.bg = bg
        self.bold = bold
        self.blink = blink
        self.reverse = reverse
        self.underline = underline

    def look(self):
        return (self.fg, self.bg, self.bold, self.blink, self.reverse, self.underline)

    def __repr__(self):
        return "Cell(%r, fg=%r, bg=%r%s%s%s%s)" % (
            self.char, self.fg, self.bg, ", bold" if self.bold else "", ", blink" if self.blink else "",
            ", reverse" if self.reverse else "", ", underline" if self.underline else "")


def pc_look(attribute, colours=16):
    """How a PC attribute byte should look on a terminal with `colours` colours
    (16 or more, 8), or on one without colours (0): the look() tuple of a Cell."""
    fg, bg, blink = pc.foreground(attribute), pc.background(attribute), bool(attribute & pc.BLINK)
    if colours == 0:
        # The monochrome adapter: black on black is not shown, black on light grey is
        # reverse video, foreground 1 underlines on any background; high intensity is
        # bold but for the black character of reverse video.
        low = fg & 7
        shown = not (low == 0 and bg == 0)
        reverse = low == 0 and bg == pc.MONO_REVERSE_BACKGROUND
        return (None, None, shown and not reverse and bool(fg & pc.INTENSITY), shown and blink, reverse,
                low == pc.MONO_UNDERLINE_FOREGROUND)
    if colours >= 16:
        return (ANSI_OF_PC[fg & 7] + (8 if fg & pc.INTENSITY else 0), ANSI_OF_PC[bg], False, blink, False, False)
    return (ANSI_OF_PC[fg & 7], ANSI_OF_PC[bg], bool(fg & pc.INTENSITY), blink, False, False)


DEFAULT_LOOK = (None, None, False, False, False, False)


def parse_capture(text, width, height):
    """The cells of `capture-pane -p -e -N` output: rows of `width` Cells. SGR state
    carries over from one line to the next, as tmux writes it."""
    state = Cell()
    rows = []
    for line in text.split("\n")[:height]:
        row = []
        i = 0
        while i < len(line):
            ch = line[i]
            if ch == "\x1b" and i + 1 < len(line) and line[i + 1] == "[":
                j = i + 2
                while j < len(line) and not ("\x40" <= line[j] <= "\x7e"):
                    j += 1
                if j < len(line) and line[j] == "m":
                    apply_sgr(state, line[i + 2:j])
                i = j + 1
                continue
            if ch == "\x1b":
                i += 2
                continue
            row.append(Cell(ch, state.fg, state.bg, state.bold, state.blink, state.reverse, state.underline))
            i += 1
        while len(row) < width:
            row.append(Cell())
        rows.append(row[:width])
    while len(rows) < height:
        rows.append([Cell() for _ in range(width)])
    return rows


def apply_sgr(state, params):
    codes = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else [0]
    k = 0
    while k < len(codes):
        c = codes[k]
        if c == 0:
            state.fg = state.bg = None
            state.bold = state.blink = state.reverse = state.underline = False
        elif c == 1:
            state.bold = True
        elif c == 22:
            state.bold = False
        elif c == 4:
            state.underline = True
        elif c == 24:
            state.underline = False
        elif c == 5:
            state.blink = True
        elif c == 25:
            state.blink = False
        elif c == 7:
            state.reverse = True
        elif c == 27:
            state.reverse = False
        elif 30 <= c <= 37:
            state.fg = c - 30
        elif 90 <= c <= 97:
            state.fg = c - 90 + 8
        elif c == 39:
            state.fg = None
        elif 40 <= c <= 47:
            state.bg = c - 40
        elif 100 <= c <= 107:
            state.bg = c - 100 + 8
        elif c == 49:
            state.bg = None
        elif c in (38, 48) and k + 2 < len(codes) and codes[k + 1] == 5:
            if c == 38:
                state.fg = codes[k + 2]
            else:
                state.bg = codes[k + 2]
            k += 2
        k += 1


def row_text(row):
    return "".join(c.char for c in row)
