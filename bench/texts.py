# SPDX-License-Identifier: MIT
"""The text files both pagers are timed on, made afresh for every run of the bench.

Every file is exactly FILE_BYTES long, the most our pager reads, so both programs
hold the same text. Lines end with CR LF except in the file that has no CR at all;
the pager ends a line only at a CR, so that file is one single line for it and
about a thousand lines for less. The contents are drawn from a seeded generator:
the same bytes on every machine.
"""

import random

# The most our pager reads of a file.
FILE_BYTES = 65469

# The 31-character search text: thirty letters that match almost everywhere in the
# file of a's, and one that never does, so every candidate position compares 31 bytes
# before it fails.
SEARCH_TEXT = b"a" * 30 + b"b"

_WORDS = (b"the of and to in is was that for it with as his on be at by had are but from "
          b"not have this which or one were all they an when their there been has more "
          b"pager screen line page file text search down key quit shadow retrace column "
          b"memory buffer banner marker offset terminal sound tune note octave").split()


def _line(rng, number, length):
    """A line of about `length` bytes: a five-digit line number, then words."""
    words = [b"%05d" % number]
    size = 5
    while size < length:
        word = rng.choice(_WORDS)
        words.append(word)
        size += 1 + len(word)
    return b" ".join(words)[:max(length, 5)]


def _fill(lines, end, total):
    """Joins lines with `end` and cuts or pads (with a last line of words) to
    exactly `total` bytes, ending with `end`."""
    data = bytearray()
    for line in lines:
        if len(data) + len(line) + len(end) > total:
            break
        data += line + end
    pad = total - len(data)
    if pad >= len(end) + 1:
        data += b"x" * (pad - len(end)) + end
    else:
        data += b"x" * pad
    assert len(data) == total
    return bytes(data)


def prose(end=b"\r\n"):
    """Text of lines from 10 to 78 characters, numbered from 1."""
    rng = random.Random(8)
    lines = [_line(rng, n, rng.randint(10, 78)) for n in range(1, 5000)]
    return _fill(lines, end, FILE_BYTES)


def uniform():
    """Numbered lines of exactly 60 characters: every line costs the same to show,
    so the bytes of a step compare the programs and not the lines they happen to
    bring up."""
    rng = random.Random(10)
    lines = [(_line(rng, n, 60) + b" " * 60)[:60] for n in range(1, 5000)]
    return _fill(lines, b"\r\n", FILE_BYTES)


def long_lines():
    """Lines of 500 to 2,500 characters (about 43 of them), numbered from 1."""
    rng = random.Random(9)
    lines = [_line(rng, n, rng.randint(500, 2500)) for n in range(1, 200)]
    return _fill(lines, b"\r\n", FILE_BYTES)


def letters_a():
    """Lines of 78 a's: the worst case for a byte-by-byte search of SEARCH_TEXT."""
    return _fill([b"a" * 78] * 1000, b"\r\n", FILE_BYTES)


# The files by name. The first page of each of them and one page and one line
# down are timed; the search runs on "letters".
def make_all():
    return {
        "prose": prose(),
        "uniform": uniform(),
        "long-lines": long_lines(),
        "no-cr": prose(end=b"\n"),
        "letters": letters_a(),
    }


DESCRIPTIONS = {
    "prose": "65,469 bytes of numbered lines of 10 to 78 characters, CR LF",
    "uniform": "65,469 bytes of numbered lines of exactly 60 characters, CR LF",
    "long-lines": "65,469 bytes of lines of 500 to 2,500 characters, CR LF",
    "no-cr": "the prose file with LF alone (no CR at all): one line for our pager",
    "letters": "lines of 78 a's, CR LF: the search text is 30 a's and a b",
}
