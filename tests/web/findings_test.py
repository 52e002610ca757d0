#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The strings box of the site in headless Chromium: what the interpreter skips or
ignores in one's own strings, shown under the box as the user types, from the
same WebAssembly module that plays them. Its findings are compared with those of
bravolt --check for the same strings (the same places and the same messages),
over a table of strings from the notation's rules and strings made at random;
the places are underlined in the copy of the text over the box, listed in a
polite live region whose buttons select them in the box, and axe-core finds
nothing to say about the page with them shown, light and dark.

    findings_test.py --site DIR --bravolt PATH --axe axe.min.js --artifacts DIR
"""
import argparse
import base64
import json
import os
import random
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, Checker  # noqa: E402

BRAVOLT = None


def check_lines(strings):
    """bravolt --check's lines for the strings: (string number, column, message)."""
    p = subprocess.run([BRAVOLT, "--check", "--", *strings], capture_output=True, timeout=60,
                       env=dict(os.environ, SDL_AUDIODRIVER="dummy"))
    out = []
    for line in p.stdout.decode("latin-1").splitlines():
        m = re.fullmatch(r"string (\d+):(\d+): (.*)", line)
        out.append((int(m.group(1)), int(m.group(2)), m.group(3)) if m else ("?", 0, line))
    return out, p.returncode


def expected_places(text):
    """What the page must show for the box's `text`: bravolt --check's findings of its
    non-empty lines, as (line of the box, column, message)."""
    lines = [(n, line) for n, line in enumerate(text.split("\n"), 1) if line]
    if not lines:
        return []
    found, _ = check_lines([line for _, line in lines])
    return [(lines[s - 1][0], column, message) for s, column, message in found]


def set_text(b, text):
    """The box's text replaced, as an edit does, and the check it starts waited for."""
    b.evaluate("""(() => { const t = document.getElementById('strings'); t.value = %s;
        t.dispatchEvent(new Event('input', {bubbles: true})); return 0; })()""" % json.dumps(text))
    return wait_checked(b, text)


def wait_checked(b, text, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        # The check of this text shown, and its marks drawn over it.
        if b.evaluate("BravoltPage.shownFindings.text === %s && document.getElementById('strings-marks')"
                      ".textContent === %s" % (json.dumps(text), json.dumps(text + "\u200b"))):
            return True
        time.sleep(0.03)
    return False


def shown(b):
    """The places the page shows: from its record, its list and its marks."""
    return b.evaluate("""(() => {
        const s = BravoltPage.shownFindings;
        const items = [...document.querySelectorAll('#findings-list li')].map(li => li.textContent);
        const marks = [...document.querySelectorAll('#strings-marks mark')].map(m => [+m.dataset.from, m.textContent]);
        return {places: s.places.map(p => [p.line, p.column, p.message]), froms: s.places.map(p => [p.from, p.to]),
                items, marks, summary: document.getElementById('findings-summary').textContent,
                copy: document.getElementById('strings-marks').textContent,
                value: document.getElementById('strings').value}; })()""")


# Strings of the notation's rules, one box's text each ("\n" between lines), that
# bravolt --check and the page must read alike.
TABLE = [
    "T120 L8 O4 CDEFGAB O5 C4",           # nothing to say
    "L8 T170 MS\nO3DEFGAFA4G+EG+4GE-G4",  # the tune's way of writing: nothing
    "T1200C",
    "C,4",
    "MCD",
    "O7C",
    ">>>C",
    "C #",
    "C65",
    "T31 L0 O N97 N90 P0 P C-- C4. <<<<<",
    "X\n\nO6\n>",                          # an empty line is no string: line 4 is the third
    "XH9+#!/",
    "L1234 T,120 MC4 M",
]

# Bytes of printable ASCII (no quote, whose quoting as a shell word the page leaves
# out) with weight on the commands and what trips them.
ALPHABET = "ABCDEFGNPTLOMXHabcdeglnot0123456789#+-.,!/<>  "


def random_text(rng):
    lines = []
    for _ in range(rng.choice([1, 1, 2, 3])):
        lines.append("".join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 24))))
    return "\n".join(lines)


def check_text(b, c, text, title):
    want = expected_places(text)
    ok = set_text(b, text)
    got = shown(b)
    places = [tuple(p) for p in got["places"]]
    c.check(ok and places == want, "%s: the page's findings are bravolt --check's (%d)" % (title, len(want)),
            "page %s\n     bravolt --check %s" % (places[:6], want[:6]))
    items = ["line %d, column %d: %s" % p for p in want[:100]]
    if len(want) > 100:
        items.append("and %d more" % (len(want) - 100))
    c.check(got["items"] == items, "%s: the list names each place and its message" % title,
            "%s" % got["items"][:4])
    # Each mark lies on the character of its place, and the copy is the box's text.
    value = got["value"]
    marks_ok = len(got["marks"]) == min(len(want), 100) and all(
        value[f:t] == m for (f, t), (mf, m) in zip(got["froms"], got["marks"]) if mf == f)
    c.check(marks_ok and got["copy"] == value + "\u200b",
            "%s: %d places underlined, each on its own character" % (title, len(got["marks"])), str(got["marks"][:4]))
    return got


def axe_violations(b, source):
    if not b.evaluate("typeof axe === 'object'"):
        b.evaluate(source + "\n;0")
    return b.evaluate("""axe.run(document, {resultTypes: ['violations']}).then(r => r.violations.map(v =>
        v.id + ' (' + v.impact + '): ' + v.nodes.map(n => n.target.join(' ')).join(', ')))""", timeout=120)


def screenshot(b, path):
    r = b.evaluate("""(() => { const e = document.getElementById('strings-box').parentElement, r = e.getBoundingClientRect();
        return [r.x + scrollX, r.y + scrollY, r.width, Math.min(r.height, 900)]; })()""")
    data = b.send("Page.captureScreenshot", format="png", captureBeyondViewport=True,
                  clip=dict(x=r[0], y=r[1], width=r[2], height=r[3], scale=1))["data"]
    with open(path, "wb") as f:
        f.write(base64.b64decode(data))


def run(b, c, axe, artifacts):
    b.open("index.html?blink=off")
    c.check(b.evaluate("document.getElementById('findings').getAttribute('aria-live')") == "polite"
            and b.evaluate("document.getElementById('strings-marks').getAttribute('aria-hidden')") == "true",
            "the findings are a polite live region; the underlined copy is hidden from screen readers")
    first = shown(b)
    c.check(first["places"] == [] and first["summary"].startswith("Nothing skipped or ignored"),
            "the box's first strings have nothing to say", first["summary"])

    for text in TABLE:
        check_text(b, c, text, repr(text))
    rng = random.Random(20270103)
    mismatches = 0
    for i in range(40):
        text = random_text(rng)
        want = expected_places(text)
        set_text(b, text)
        if [tuple(p) for p in shown(b)["places"]] != want:
            mismatches += 1
            if mismatches <= 3:
                print("     mismatch for %r" % text)
    c.check(mismatches == 0, "40 strings made at random: the page's findings are bravolt --check's",
            "%d mismatching" % mismatches)

    # Beyond the ASCII letters: a symbol is the character typed, not its shell quoting.
    set_text(b, "C \u00e9\u00a0X")
    got = shown(b)
    c.check([tuple(p) for p in got["places"]] == [(1, 3, "'\u00e9' skipped: no command"), (1, 4,
            "'\u00a0' skipped: no command"), (1, 5, "'X' skipped: no command")],
            "a character beyond ASCII is named as typed, at its column", str(got["places"]))
    set_text(b, "\U0001F3B5 X")     # a character of two UTF-16 units is one column, '?'
    got = shown(b)
    c.check([tuple(p) for p in got["places"]] == [(1, 1, "'?' skipped: no command"), (1, 3, "'X' skipped: no command")]
            and got["froms"] == [[0, 2], [3, 4]] and got["marks"] == [[0, "\U0001F3B5"], [3, "X"]],
            "a character beyond U+FFFF is one column, and its mark covers it whole", str(got))

    # Typed, as a user types: the findings follow after a pause.
    b.evaluate("(() => { const t = document.getElementById('strings'); t.focus(); t.select(); return 0; })()")
    b.insert_text("T1200C")
    c.check(wait_checked(b, "T1200C") and [tuple(p) for p in shown(b)["places"]] ==
            [(1, 5, "'0' skipped: a digit where no number is read")],
            "typed into the box: the findings come as the typing pauses", str(shown(b)["places"]))
    # More that needs nothing said: the list stays as it was (nothing new is read out).
    b.evaluate("document.querySelector('#findings-list li').dataset.seen = 'yes'")
    b.insert_text(" D E")
    same = wait_checked(b, "T1200C D E") and b.evaluate(
        "document.querySelector('#findings-list li').dataset.seen === 'yes'")
    c.check(same, "typing that adds no finding leaves the live region's list untouched")
    # A place's button selects it in the box.
    b.evaluate("document.querySelector('#findings-list button').click()")
    sel = b.evaluate("""(() => { const t = document.getElementById('strings');
        return [document.activeElement === t, t.selectionStart, t.selectionEnd]; })()""")
    c.check(sel == [True, 4, 5], "the button of a place selects it in the box", str(sel))

    # Many findings: the first hundred listed and underlined, and how many more.
    got = check_text(b, c, "X" * 150, "150 findings")
    c.check(got["items"][-1] == "and 50 more" and len(got["items"]) == 101, "150 findings: 100 listed, then 'and 50 more'",
            str(got["items"][-2:]))

    # A box that scrolls: the copy follows its scrolling and its inner size.
    text = "\n".join("X%d C %s" % (i, "#" if i % 3 == 0 else "") for i in range(40))
    check_text(b, c, text, "forty lines")
    geometry = b.evaluate("""(() => { const t = document.getElementById('strings'), m = document.getElementById('strings-marks');
        t.scrollTop = t.scrollHeight; t.dispatchEvent(new Event('scroll'));
        return new Promise(r => requestAnimationFrame(() => r([t.scrollTop, m.scrollTop, t.clientWidth, m.clientWidth,
            t.clientHeight, m.clientHeight, t.rows]))); })()""")
    c.check(geometry[0] > 0 and geometry[0] == geometry[1] and geometry[2] == geometry[3] and geometry[4] == geometry[5]
            and geometry[6] == 12,
            "a long text: the box grows to 12 rows and scrolls, the copy with it at its inner size", str(geometry))

    source = open(axe).read()
    for scheme in ("light", "dark"):
        b.send("Emulation.setEmulatedMedia", features=[{"name": "prefers-color-scheme", "value": scheme}])
        set_text(b, "T1200C L8 MCD O7C\n\n>>>C # X\nC65 C4. N97")
        found = axe_violations(b, source)
        c.check(found == [], "axe-core: no violations with findings shown, %s" % scheme, "\n     ".join(found))
        screenshot(b, os.path.join(artifacts, "findings-%s.png" % scheme))
    b.send("Emulation.setEmulatedMedia", features=[])
    set_text(b, "")
    got = shown(b)
    c.check(got["places"] == [] and got["items"] == [] and got["summary"].startswith("Nothing"),
            "an empty box: nothing to say", str(got))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--site", required=True)
    p.add_argument("--bravolt", required=True)
    p.add_argument("--axe", required=True)
    p.add_argument("--artifacts", required=True)
    a = p.parse_args()
    global BRAVOLT
    BRAVOLT = os.path.abspath(a.bravolt)
    if not os.path.exists(os.path.join(a.site, "index.html")):
        print("no site in %s: cmake --preset web && cmake --build --preset web" % a.site)
        return 1
    os.makedirs(a.artifacts, exist_ok=True)
    c = Checker()
    with Browser(a.site) as b:
        run(b, c, a.axe, a.artifacts)
    print("%d of %d checks failed" % (c.failures, c.cases))
    return 1 if c.failures or c.cases == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
