#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The browser site in headless Chromium, as a user drives it: keys, the wheel,
the file picker, the sound buttons, and on a phone's viewport the key bar, swipes
and the search field. What the page shows is compared with the simulated PC
(pager-sim's video memory, cell for cell), with a rendering of the same cells in
the console font's glyphs (pixel for pixel), and what it plays with the Linux
player (bravolt-wav's samples, bravolt -o's WAV and MIDI files) and tune-trace's
speaker operations.

    web_test.py GROUP --site DIR --pager-sim P --tune-trace P --bravolt-wav P --bravolt P
                [--axe axe.min.js] --artifacts DIR

GROUP is screens (and which keys the browser keeps), pixels, sound, hostile
(keyboard and mouse on a desktop), touch (the key bar, swipes, the search field
and the search line's keys on phones and a desktop), fit (the screen at widths of
320 to 2560 CSS px, in full screen, and in view at load on laptops and phones),
tunes (one tune at a time, the piano roll, WAV and MIDI files), app (manifest,
service worker, a shared file, offline), access (axe-core in both colour schemes,
the screen as text, the pager's end announced) or media (less motion, a dark
colour scheme). A group is a list of named tests, run in their order in one browser,
each one's name printed before its checks. Screenshots go to the artefacts folder.
"""
import argparse
import base64
import gzip
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, Checker  # noqa: E402

DISPLAYS = ["vga", "cga", "cga40", "mono"]
TOOLS = {}  # pager-sim, tune-trace, bravolt-wav, bravolt: their paths
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples")  # the bundled samples

# PC keys: the DevTools key event a keyboard sends, and the bytes the PC reads.
KEYS = {
    "PgDn": (dict(code="PageDown", key="PageDown", windowsVirtualKeyCode=34), b"\x00\x51"),
    "PgUp": (dict(code="PageUp", key="PageUp", windowsVirtualKeyCode=33), b"\x00\x49"),
    "Up": (dict(code="ArrowUp", key="ArrowUp", windowsVirtualKeyCode=38), b"\x00\x48"),
    "Down": (dict(code="ArrowDown", key="ArrowDown", windowsVirtualKeyCode=40), b"\x00\x50"),
    "Left": (dict(code="ArrowLeft", key="ArrowLeft", windowsVirtualKeyCode=37), b"\x00\x4b"),
    "Right": (dict(code="ArrowRight", key="ArrowRight", windowsVirtualKeyCode=39), b"\x00\x4d"),
    "Home": (dict(code="Home", key="Home", windowsVirtualKeyCode=36), b"\x00\x47"),
    "End": (dict(code="End", key="End", windowsVirtualKeyCode=35), b"\x00\x4f"),
    "F10": (dict(code="F10", key="F10", windowsVirtualKeyCode=121), b"\x00\x44"),
    "Esc": (dict(code="Escape", key="Escape", windowsVirtualKeyCode=27), b"\x1b"),
    "Enter": (dict(code="Enter", key="Enter", windowsVirtualKeyCode=13, text="\r"), b"\x0d"),
    "Backspace": (dict(code="Backspace", key="Backspace", windowsVirtualKeyCode=8), b"\x08"),
    "Insert": (dict(code="Insert", key="Insert", windowsVirtualKeyCode=45), b"\x00\x52"),
    "Delete": (dict(code="Delete", key="Delete", windowsVirtualKeyCode=46), b"\x00\x53"),
    "Tab": (dict(code="Tab", key="Tab", windowsVirtualKeyCode=9), b"\x09"),
    "Space": (dict(code="Space", key=" ", windowsVirtualKeyCode=32, text=" "), b" "),
    "Shift-Tab": (dict(code="Tab", key="Tab", windowsVirtualKeyCode=9, modifiers=8), b"\x00\x0f"),
    "Shift-F5": (dict(code="F5", key="F5", windowsVirtualKeyCode=116, modifiers=8), b"\x00\x58"),
    "Shift-Up": (dict(code="ArrowUp", key="ArrowUp", windowsVirtualKeyCode=38, modifiers=8), b"\x00\x48"),
    "Keypad Del": (dict(code="NumpadDecimal", key="Delete", windowsVirtualKeyCode=46), b"\x00\x53"),
}
# The function keys: F1 to F10 are 3Bh to 44h, F11 and F12 85h and 86h.
for n, scan in zip(range(1, 13), [*range(0x3B, 0x45), 0x85, 0x86]):
    KEYS["F%d" % n] = (dict(code="F%d" % n, key="F%d" % n, windowsVirtualKeyCode=111 + n), bytes([0, scan]))

# Browser shortcuts: Ctrl, Alt and Meta with a key stay the browser's and never reach the pager.
SHORTCUTS = {
    "Ctrl-F": dict(code="KeyF", key="f", windowsVirtualKeyCode=70, modifiers=2),
    "Ctrl-PgDn": dict(code="PageDown", key="PageDown", windowsVirtualKeyCode=34, modifiers=2),
    "Alt-Left": dict(code="ArrowLeft", key="ArrowLeft", windowsVirtualKeyCode=37, modifiers=1),
    "Alt-F4": dict(code="F4", key="F4", windowsVirtualKeyCode=115, modifiers=1),
    "Meta-C": dict(code="KeyC", key="c", windowsVirtualKeyCode=67, modifiers=4),
}


def typed(ch):
    """A character typed on the keyboard, and its code page 437 byte."""
    code = "Key" + ch.upper() if ch.isascii() and ch.isalpha() else {"/": "Slash", " ": "Space"}.get(ch, "Digit2")
    return dict(code=code, key=ch, text=ch), ch.encode("cp437")


def keys_of(keys):
    """['PgDn', '/needle', 'Enter'] -> DevTools events and PC bytes; a word after
    '/' is typed character by character after the slash."""
    events, data = [], b""
    for k in keys:
        if k in KEYS:
            ev, b = KEYS[k]
            events.append(ev)
            data += b
        else:
            for ch in k:
                ev, b = typed(ch)
                events.append(ev)
                data += b
    return events, data


# ---- Fixtures -----------------------------------------------------------------------

def fixtures(folder):
    files = {}
    lines = []
    for i in range(1, 121):
        text = "Line %03d of the test text" % i
        if i % 17 == 0:
            text += " holds the needle"
        if i % 10 == 3:
            text += " and runs on past the right edge of the screen " + "0123456789" * 12
        lines.append(text)
    files["lines.txt"] = ("\r\n".join(lines) + "\r\n").encode()
    boxes = [b"\xc9" + b"\xcd" * 30 + b"\xbb", b"\xba caf\x82 na\x8bve \x84\x94\x81 \x9c\x9d \xba",
             b"\xc8" + b"\xcd" * 30 + b"\xbc", b"", b"\xb0\xb1\xb2\xdb \x01\x02\x03\x04\x05\x06 end"]
    files["boxes.txt"] = b"\r\n".join(boxes) + b"\r\n"
    files["unix.txt"] = b"".join(b"unix line %d\n" % i for i in range(1, 60)) + b"mixed\r\nends\n\nlast"
    rnd = random.Random(7)
    files["binary.bin"] = bytes(rnd.randrange(256) for _ in range(5000))
    files["escapes.txt"] = b"".join(b"\x1b[%dm\x1b[2J\x1b]0;title\x07\x1b[H text %d\r\n" % (i % 50, i) for i in range(200))
    files["empty.txt"] = b""
    big = bytearray()
    while len(big) < 10 * 1024 * 1024:
        big += b"big file line %08d\r\n" % (len(big) // 24)
    files["big.txt"] = bytes(big)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return files


def unix_text(data):
    """Every LF not directly behind a CR becomes CR, one byte for one."""
    out = bytearray(data)
    for i, b in enumerate(data):
        if b == 0x0A and (i == 0 or data[i - 1] != 0x0D):
            out[i] = 0x0D
    return bytes(out)


def sim_dump(tools, folder, name, display, keys):
    with tempfile.NamedTemporaryFile(suffix=".dump") as dump:
        subprocess.run([TOOLS["pager-sim"], "--display=" + display, "--dump=" + dump.name, name],
                       input=keys, cwd=folder, stdout=subprocess.DEVNULL, check=False, timeout=60)
        return open(dump.name, "rb").read()


def difference(page, sim, columns):
    for i in range(0, min(len(page), len(sim)), 2):
        if page[i:i + 2] != sim[i:i + 2]:
            return "first difference at row %d column %d: page %s, pager-sim %s" % (
                i // 2 // columns, i // 2 % columns, page[i:i + 2].hex(), sim[i:i + 2].hex())
    return "sizes differ: page %d, pager-sim %d" % (len(page), len(sim))


def open_bytes(b, name, data, display, unix=False):
    b.evaluate("document.getElementById('display').value = %r; document.getElementById('unix-text').checked = %s"
               % (display, "true" if unix else "false"))
    b.evaluate("PagerPage.start({name: %r, bytes: Uint8Array.from(atob(%r), c => c.charCodeAt(0))}).then(() => 0)"
               % (name, base64.b64encode(data).decode()), timeout=120)


def pick_file(b, folder, name, display):
    """Opens a file through the page's file picker, as a user picks one."""
    b.evaluate("document.getElementById('display').value = %r; document.getElementById('file-name').textContent = '';"
               " document.getElementById('file-picker').value = ''"
               % display)
    b.send("DOM.enable")
    root = b.send("DOM.getDocument")["root"]["nodeId"]
    node = b.send("DOM.querySelector", nodeId=root, selector="#file-picker")["nodeId"]
    b.send("DOM.setFileInputFiles", nodeId=node, files=[os.path.join(folder, name)])
    deadline = time.time() + 30
    while time.time() < deadline and name not in b.evaluate("document.getElementById('file-name').textContent"):
        time.sleep(0.02)


def page_cells(b):
    s = b.evaluate("PagerPage.snapshot()")
    return bytes.fromhex(s["hex"]), s


# ---- Groups -------------------------------------------------------------------------

# Who acts on a key besides the pager: the browser keeps F5, F11 and F12 (reload,
# full screen, the developer tools); the pager's own keys and the other PC keys are
# its alone.
KEY_OWNERS = dict.fromkeys(["F5", "Shift-F5", "F11", "F12"], "browser")
KEY_OWNERS.update(dict.fromkeys(["PgDn", "PgUp", "Up", "Down", "Left", "Right", "Home", "End", "F10", "/", "Esc",
                                 "F1", "F3", "F4", "F6", "F7", "Insert", "Delete", "Backspace", "Enter", "Space"],
                                "pager"))

SCREEN_CASES = [
    # name, file, keys
    ("first screen", "lines.txt", []),
    ("pages and lines", "lines.txt", ["PgDn", "PgDn", "Up", "Down", "Down", "PgUp"]),
    ("end", "lines.txt", ["End"]),
    ("end, then home", "lines.txt", ["End", "PgUp", "Right", "Home"]),
    ("sideways", "lines.txt", ["Right"] * 7 + ["Left"] * 2),
    ("search", "lines.txt", ["/needle", "Enter"]),
    ("search prompt while typing", "lines.txt", ["/nee"]),
    ("search not found", "lines.txt", ["/zzz", "Enter"]),
    ("not found goes at the next key", "lines.txt", ["/zzz", "Enter", "Down"]),
    ("search again with F10", "lines.txt", ["/NEEDLE", "Enter", "F10", "F10"]),
    ("backspace in the search line", "lines.txt", ["/nex", "Backspace", "edle", "Enter"]),
    ("code page 437 text and a typed \u00e9", "boxes.txt", ["/caf\u00e9", "Enter"]),
    ("Esc ends with a blank screen", "lines.txt", ["PgDn", "Esc"]),
]


# The group screens, its tests in this order in one browser: the first opens the
# site, and each one after it starts from the page as the one before left it.

def screens_equal_pager_sim(b, c, tools, folder, files, artifacts):
    """Each case of SCREEN_CASES on every display: the page equals pager-sim."""
    b.open("index.html?blink=off")
    for display in DISPLAYS:
        for title, name, keys in SCREEN_CASES:
            events, data = keys_of(keys)
            open_bytes(b, name, files[name], display)
            for ev in events:
                b.key(**ev)
            page, state = page_cells(b)
            sim = sim_dump(tools, folder, name, display, data)
            c.check(page == sim, "%s, %s: page equals pager-sim" % (title, display),
                    difference(page, sim, state["columns"]))


def unix_text_as_pager_sim_reads_it(b, c, tools, folder, files, artifacts):
    """Unix text: the page reads LF files as pager-sim reads them with lone LFs
    made CR, on every display."""
    with open(os.path.join(folder, "unix-as-cr.txt"), "wb") as f:
        f.write(unix_text(files["unix.txt"]))
    for display in DISPLAYS:
        for keys in ([], ["PgDn", "End"]):
            events, data = keys_of(keys)
            open_bytes(b, "unix-as-cr.txt", files["unix.txt"], display, unix=True)
            for ev in events:
                b.key(**ev)
            page, state = page_cells(b)
            sim = sim_dump(tools, folder, "unix-as-cr.txt", display, data)
            c.check(page == sim, "Unix text %s, %s: page equals pager-sim" % (keys, display),
                    difference(page, sim, state["columns"]))


def every_pc_key_reaches_the_pager(b, c, tools, folder, files, artifacts):
    """Every PC key reaches the pager: after "Not Found!" any key clears it, as on
    the PC."""
    for display in ("vga", "cga40"):
        for name in ["F%d" % n for n in range(1, 13)] + ["Insert", "Delete", "Keypad Del", "Shift-F5",
                                                          "Shift-Up", "Tab", "Shift-Tab"]:
            events, data = keys_of(["/zzz", "Enter", name])
            open_bytes(b, "lines.txt", files["lines.txt"], display)
            for ev in events:
                b.key(**ev)
            page, state = page_cells(b)
            sim = sim_dump(tools, folder, "lines.txt", display, data)
            c.check(page == sim, "%s after \"Not Found!\" reaches the pager as on the PC, %s" % (name, display),
                    difference(page, sim, state["columns"]))


def browser_shortcuts_do_not_reach_the_pager(b, c, tools, folder, files, artifacts):
    """A browser shortcut does not reach the pager, so "Not Found!" stays."""
    for name, event in SHORTCUTS.items():
        events, data = keys_of(["/zzz", "Enter"])
        open_bytes(b, "lines.txt", files["lines.txt"], "vga")
        for ev in events:
            b.key(**ev)
        before = b.evaluate("PagerPage.snapshot().presses")
        b.key(**event)
        page, state = page_cells(b)
        sim = sim_dump(tools, folder, "lines.txt", "vga", data)
        c.check(page == sim and state["presses"] == before, "%s stays the browser's: \"Not Found!\" stays" % name,
                "presses %d -> %d; %s" % (before, state["presses"], difference(page, sim, 80)))


def which_keys_the_browser_keeps(b, c, tools, folder, files, artifacts):
    """F5, F11 and F12, which the pager does nothing with, keep the browser's use
    (reload, full screen, the developer tools) and reach the pager as well; every
    other key is the pager's alone: the browser never acts on it, wherever the
    focus."""
    b.evaluate("window.keysSeen = []; window.addEventListener('keydown', (e) =>"
               " keysSeen.push([e.key, e.defaultPrevented])); 0")
    for focus in ("screen", "body"):
        for name in KEY_OWNERS:
            if focus == "body" and name in ("Enter", "Space"):
                continue   # on a button or the body these press it, as a page's keys do
            browser = KEY_OWNERS[name] == "browser"
            events, data = keys_of([name])
            open_bytes(b, "lines.txt", files["lines.txt"], "vga")
            b.evaluate("keysSeen.length = 0; %s" % ("document.getElementById('screen').focus()" if focus == "screen"
                                                    else "document.activeElement.blur()"))
            before = b.evaluate("PagerPage.snapshot().presses")
            for ev in events:
                b.key(**ev)
            seen, presses = b.evaluate("[keysSeen, PagerPage.snapshot().presses]")
            prevented = [p for _, p in seen]
            c.check(len(seen) == 1 and prevented == [not browser] and presses == before + 1,
                    "%s, the focus on the %s: reaches the pager%s" % (name, focus, ", and the browser keeps its use"
                                                                      if browser else ", the browser's use prevented"),
                    "keydown seen %s, presses %d -> %d" % (seen, before, presses))


def tab_moves_the_focus_and_the_keys_still_reach_the_pager(b, c, tools, folder, files, artifacts):
    """Tab moves the focus on (and reaches the pager, as on the PC); the keys after
    it still go to the pager, and none of them scrolls the page."""
    for keys in (["Tab", "PgDn", "Down"], ["Tab", "Tab", "End", "Up", "Up"], ["Shift-Tab", "PgDn", "Left"]):
        open_bytes(b, "lines.txt", files["lines.txt"], "vga")
        b.evaluate("window.scrollTo(0, 0)")
        tabs = [k for k in keys if k.endswith("Tab")]
        events, data = keys_of(keys)
        for ev in events[:len(tabs)]:
            b.key(**ev)
        y0 = b.evaluate("window.scrollY")
        for ev in events[len(tabs):]:
            b.key(**ev)
        page, state = page_cells(b)
        where = b.evaluate("[document.activeElement.id || document.activeElement.tagName, window.scrollY]")
        sim = sim_dump(tools, folder, "lines.txt", "vga", data)
        c.check(page == sim and where[0] != "screen" and where[1] == y0,
                "%s: the focus moves on (to %s), the keys after it reach the pager, not the page's scrolling"
                % (keys, where[0]), "scrolled %s -> %s; %s" % (y0, where[1], difference(page, sim, 80)))


def esc_blanks_the_screen_and_offers_to_open_again(b, c, tools, folder, files, artifacts):
    """After Esc: the canvas is blank and the page offers to open the file again,
    which runs the pager again."""
    open_bytes(b, "lines.txt", files["lines.txt"], "vga")
    b.key(**KEYS["Esc"][0])
    hidden = b.evaluate("document.getElementById('ended').hidden")
    dark = b.evaluate("(() => { const d = document.getElementById('screen').getContext('2d')"
                      ".getImageData(0, 0, 640, 400).data; for (let i = 0; i < d.length; i += 4)"
                      " if (d[i] | d[i + 1] | d[i + 2]) return false; return true; })()")
    c.check(not hidden and dark, "Esc: blank screen and an offer to open again", "hidden=%s dark=%s" % (hidden, dark))
    b.send("Runtime.evaluate", expression="document.getElementById('open-again').click()")
    time.sleep(0.2)
    state = b.evaluate("PagerPage.snapshot().state")
    c.check(state == "waiting", "open again runs the pager again", state)


def screen_point(b):
    """A point 100 CSS px into the screen from its top left corner, the screen
    scrolled into view first, and the screen's height."""
    return b.evaluate("(() => { document.getElementById('screen').scrollIntoView(); const r = document.getElementById('screen').getBoundingClientRect();"
                      " return {x: r.x + 100, y: r.y + 100, h: r.height}; })()")


def the_wheel_scrolls_like_the_arrow_keys(b, c, tools, folder, files, artifacts):
    """The wheel scrolls like Down and Up, and sideways like Right and Left."""
    rect = screen_point(b)
    open_bytes(b, "lines.txt", files["lines.txt"], "vga")
    for _ in range(2):
        b.send("Input.dispatchMouseEvent", type="mouseWheel", x=rect["x"], y=rect["y"], deltaX=0, deltaY=100)
    b.send("Input.dispatchMouseEvent", type="mouseWheel", x=rect["x"], y=rect["y"], deltaX=0, deltaY=-40)
    time.sleep(0.1)
    page, _ = page_cells(b)
    sim = sim_dump(tools, folder, "lines.txt", "vga", b"\x00\x50" * 6 + b"\x00\x48")
    c.check(page == sim, "wheel: 2 notches down, a little up is 6 Down and 1 Up", difference(page, sim, 80))
    open_bytes(b, "lines.txt", files["lines.txt"], "vga")
    for dx in (100, 100, -40):
        b.send("Input.dispatchMouseEvent", type="mouseWheel", x=rect["x"], y=rect["y"], deltaX=dx, deltaY=0)
    time.sleep(0.1)
    page, _ = page_cells(b)
    sim = sim_dump(tools, folder, "lines.txt", "vga", b"\x00\x4d" * 6 + b"\x00\x4b")
    c.check(page == sim, "wheel sideways: 2 notches right, a little left is 6 Right and 1 Left",
            difference(page, sim, 80))


def a_swipe_scrolls_like_the_arrow_keys(b, c, tools, folder, files, artifacts):
    """A touch swipe up of four rows is four Down."""
    rect = screen_point(b)
    open_bytes(b, "lines.txt", files["lines.txt"], "vga")
    row = rect["h"] / 25 + 0.5  # touch points land on whole pixels: a little over a row each
    y = rect["y"] + 200
    b.send("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": rect["x"], "y": y}])
    for step in range(1, 5):
        b.send("Input.dispatchTouchEvent", type="touchMove", touchPoints=[{"x": rect["x"], "y": y - step * row}])
    b.send("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
    page, _ = page_cells(b)
    sim = sim_dump(tools, folder, "lines.txt", "vga", b"\x00\x50" * 4)
    c.check(page == sim, "touch: a swipe up of four rows is 4 Down", difference(page, sim, 80))


def the_file_picker_opens_the_picked_file(b, c, tools, folder, files, artifacts):
    pick_file(b, folder, "boxes.txt", "vga")
    page, _ = page_cells(b)
    sim = sim_dump(tools, folder, "boxes.txt", "vga", b"")
    c.check(page == sim, "file picker: the picked file's first screen", difference(page, sim, 80))


def a_bundled_sample_opens_by_its_address(b, c, tools, folder, files, artifacts):
    """?file= for each bundled sample, on a colour and the monochrome display."""
    for name in sorted(os.listdir(SAMPLES)):
        for display in ("vga", "mono"):
            b.open("index.html?file=%s&display=%s" % (name, display))
            page, _ = page_cells(b)
            sim = sim_dump(tools, SAMPLES, name, display, b"\x00\x51")  # one key more, then compared after it
            b.key(**KEYS["PgDn"][0])
            page, _ = page_cells(b)
            c.check(page == sim, "?file=%s&display=%s, PgDn" % (name, display), difference(page, sim, 80))


def a_file_outside_the_samples_is_refused(b, c, tools, folder, files, artifacts):
    b.open("index.html?file=..%2Fpager.wasm")
    text = b.evaluate("document.getElementById('ended').hidden ? '' : document.getElementById('ended-text').textContent")
    c.check("no bundled sample" in text, "?file= outside the samples is refused with a message", text)


SCREENS = [screens_equal_pager_sim, unix_text_as_pager_sim_reads_it, every_pc_key_reaches_the_pager,
           browser_shortcuts_do_not_reach_the_pager, which_keys_the_browser_keeps,
           tab_moves_the_focus_and_the_keys_still_reach_the_pager, esc_blanks_the_screen_and_offers_to_open_again,
           the_wheel_scrolls_like_the_arrow_keys, a_swipe_scrolls_like_the_arrow_keys,
           the_file_picker_opens_the_picked_file, a_bundled_sample_opens_by_its_address,
           a_file_outside_the_samples_is_refused]


# ---- Touch: the key bar, swipes and the search field ---------------------------------

# The key bar's button of each key, and the swipe that stands for it (the text moves
# with the finger: a row up is Down, a column to the left is Right).
BAR = {"PgDn": "PageDown", "PgUp": "PageUp", "Up": "ArrowUp", "Down": "ArrowDown", "Left": "ArrowLeft",
       "Right": "ArrowRight", "Home": "Home", "End": "End", "F10": "F10", "Esc": "Escape", "/": "/"}
SWIPES = {"Down": (0, -1), "Up": (0, 1), "Right": (-1, 0), "Left": (1, 0)}
PHONE = dict(width=390, height=844, scale=3, mobile=True, touch=True)
SMALL_PHONE = dict(width=320, height=568, scale=2, mobile=True, touch=True)
SMALL_PHONE_ON_ITS_SIDE = dict(width=568, height=320, scale=2, mobile=True, touch=True)
DESKTOP = dict(width=1280, height=900, scale=1, mobile=False, touch=False)


def centre(b, selector):
    """The middle of an element, brought into the viewport first."""
    return b.evaluate("(() => { const e = document.querySelector(%r); e.scrollIntoView({block: 'nearest'});"
                      " const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()"
                      % selector)


def touch_keys(b, keys, phone):
    """Drives the keys of `keys` as a person without a keyboard does: the key bar's
    buttons (tapped on the phone, clicked on the desktop), swipes on the phone's
    screen for the arrows, and the search field after /, typed into as the phone's
    keyboard types (character by character) or as a desktop keyboard does."""
    for k in keys:
        if k in ("Enter", "Backspace"):
            b.key(**KEYS[k][0])      # the keyboard's Enter and Backspace, into the field
        elif phone and k in SWIPES:
            r = b.evaluate("(() => { const r = document.getElementById('screen').getBoundingClientRect();"
                           " return [r.x, r.y, r.width, r.height, PagerPage.snapshot().columns]; })()")
            step = (r[2] / r[4] * 1.5, r[3] / 25 * 1.5)   # a row or a column and a half
            dx, dy = SWIPES[k]
            b.swipe(r[0] + r[2] / 2, r[1] + r[3] / 2, dx * step[0], dy * step[1])
        elif k in BAR:
            x, y = centre(b, "#key-bar button[data-key=%r]" % BAR[k])
            (b.tap if phone else b.click)(x, y)
        else:
            if k.startswith("/"):
                x, y = centre(b, "#key-bar button[data-key='/']")
                (b.tap if phone else b.click)(x, y)
                k = k[1:]
            for ch in k:
                if phone:
                    b.insert_text(ch)
                else:
                    b.key(**typed(ch)[0])


def group_touch(b, c, tools, folder, files, artifacts):
    for device, phone in ((PHONE, True), (DESKTOP, False)):
        kind = "phone" if phone else "desktop"
        b.emulate(**device)
        b.open("index.html?blink=off")
        bar = b.evaluate("!document.getElementById('key-bar').hidden")
        c.check(bar == phone, "%s: the key bar shows by itself only for a coarse pointer" % kind, "shown=%s" % bar)
        if not phone:
            b.click(*centre(b, "#key-bar-toggle"))
        heights = b.evaluate("Array.from(document.querySelectorAll('#key-bar button'), e => "
                             "[e.dataset.key, e.getBoundingClientRect().height])")
        c.check(len(heights) == 11 and all(h >= 44 for _, h in heights),
                "%s: the key bar has its 11 keys, each at least 44 CSS px high" % kind, str(heights))
        for display in DISPLAYS:
            for title, name, keys in SCREEN_CASES:
                events, data = keys_of(keys)
                open_bytes(b, name, files[name], display)
                touch_keys(b, keys, phone)
                page, state = page_cells(b)
                sim = sim_dump(tools, folder, name, display, data)
                c.check(page == sim, "%s, %s, by touch on the %s: page equals pager-sim" % (title, display, kind),
                        difference(page, sim, state["columns"]))
                if display == "vga" and title in ("first screen", "search prompt while typing", "end"):
                    shot = b.send("Page.captureScreenshot", format="png")["data"]
                    with open(os.path.join(artifacts, "%s-%s.png" % (kind, title.replace(" ", "-"))), "wb") as f:
                        f.write(base64.b64decode(shot))
        # The search field: open while the pager reads the line, with the phone's
        # keyboard's focus; gone, and the focus back on the screen, after Enter.
        open_bytes(b, "lines.txt", files["lines.txt"], "vga")
        touch_keys(b, ["/ne"], phone)
        shown = b.evaluate("[!document.getElementById('search-form').hidden,"
                           " document.activeElement.id, PagerPage.snapshot().lineOpen]")
        touch_keys(b, ["Enter"], phone)
        after = b.evaluate("[!document.getElementById('search-form').hidden,"
                           " document.activeElement.id, PagerPage.snapshot().lineOpen]")
        c.check(shown == [True, "search-field", True] and after == [False, "screen", False],
                "%s: / opens the search field with the focus, Enter closes it" % kind, "%s then %s" % (shown, after))
        # A word the phone's keyboard puts in at once, or corrects: the pager's line
        # gets what the field holds.
        open_bytes(b, "lines.txt", files["lines.txt"], "vga")
        touch_keys(b, ["/"], phone)
        b.insert_text("nedle")
        b.evaluate("(() => { const f = document.getElementById('search-field'); f.value = 'needle';"
                   " f.dispatchEvent(new InputEvent('input', {inputType: 'insertReplacementText'})); })()")
        touch_keys(b, ["Enter"], phone)
        page, _ = page_cells(b)
        sim = sim_dump(tools, folder, "lines.txt", "vga", b"/nedle" + b"\x08" * 3 + b"edle\r")
        c.check(page == sim, "%s: a word corrected in the field is typed again from the change" % kind,
                difference(page, sim, 80))
    line_keys(b, c, folder, files, artifacts)
    b.emulate(**DESKTOP)


# Where the search line's keys are tried: a name, the device, a phone or not, the
# page's query, and how the line is begun and typed into: by the key bar and the
# search field, or by the keyboard on the screen.
LINE_KEY_CASES = [
    ("phone 390x844", PHONE, True, "", "bar"),
    ("phone 320x568", SMALL_PHONE, True, "", "bar"),
    ("phone 568x320", SMALL_PHONE_ON_ITS_SIDE, True, "", "bar"),
    ("desktop, the bar's /", DESKTOP, False, "&keys=on", "bar"),
    ("desktop, the keyboard's /", DESKTOP, False, "&keys=on", "keyboard"),
]
SHOWN_KEYS = ("Array.from(document.querySelectorAll('#screen-area button[data-key]'))"
              ".filter((e) => e.offsetParent !== null).map((e) => e.dataset.key)")


def line_keys(b, c, folder, files, artifacts):
    """While the pager reads the search line, the key bar has the keys the line takes,
    Backspace and Enter, and none that it ignores (Esc among them); after Enter the
    pager's keys are back."""
    pager_keys = ["PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "/",
                  "F10", "Escape"]
    for title, device, phone, query, way in LINE_KEY_CASES:
        b.emulate(**device)
        b.open("index.html?blink=off" + query)
        press = lambda selector: (b.tap if phone else b.click)(*centre(b, selector))  # noqa: E731
        open_bytes(b, "lines.txt", files["lines.txt"], "vga")
        before = b.evaluate(SHOWN_KEYS)
        if way == "bar":
            press("#key-bar button[data-key='/']")
        else:
            b.key(**typed("/")[0])
        keys = b.evaluate(SHOWN_KEYS)
        heights = b.evaluate("Array.from(document.querySelectorAll('#line-keys button'),"
                             " (e) => e.getBoundingClientRect().height)")
        m = b.evaluate(IN_VIEW)
        wrong = in_view(m, phone)
        c.check(before == pager_keys and keys == ["Backspace", "Enter"] and min(heights) >= 44 and not wrong,
                "%s: with the search line open the key bar has Backspace and Enter, at least 44 CSS px high, "
                "in view with the whole screen" % title, "before %s, then %s, heights %s; %s" % (before, keys, heights, wrong))
        if title == "phone 320x568":
            shot = b.send("Page.captureScreenshot", format="png")["data"]
            with open(os.path.join(artifacts, "phone-320x568-search-line.png"), "wb") as f:
                f.write(base64.b64decode(shot))
        focus = b.evaluate("document.activeElement.id")
        type_in = (lambda text: b.insert_text(text)) if phone else \
            (lambda text: [b.key(**typed(ch)[0]) for ch in text])  # noqa: E731
        type_in("nex")
        press("#line-keys button[data-key='Backspace']")
        held = b.evaluate("[document.getElementById('search-field').value, document.activeElement.id,"
                          " PagerPage.snapshot().lineOpen]")
        want = ["ne" if way == "bar" else "", "search-field" if way == "bar" else "screen", True]
        c.check(focus == want[1] and held == want,
                "%s: the bar's Backspace takes a character back, the focus stays (%s)" % (title, focus),
                "field, focus, line open: %s, wanted %s" % (held, want))
        if way == "keyboard":
            # The line ignores Esc: nothing changes, and the line stays open.
            cells = b.evaluate("PagerPage.snapshot().hex")
            b.key(**KEYS["Esc"][0])
            still = b.evaluate("[PagerPage.snapshot().hex, PagerPage.snapshot().lineOpen]")
            c.check(still == [cells, True], "%s: Esc in the search line changes nothing, the line stays open" % title,
                    "line open %s, cells %s" % (still[1], "the same" if still[0] == cells else "changed"))
        type_in("edle")
        press("#line-keys button[data-key='Enter']")
        page, state = page_cells(b)
        keys = b.evaluate(SHOWN_KEYS)
        sim = sim_dump(None, folder, "lines.txt", "vga", b"/nex\x08edle\r")
        c.check(page == sim and not state["lineOpen"] and keys == pager_keys,
                "%s: the bar's Enter ends the line, the search is pager-sim's, the pager's keys are back" % title,
                "line open %s, keys %s; %s" % (state["lineOpen"], keys, difference(page, sim, 80)))


# ---- A screen that fits ----------------------------------------------------------------

WIDTHS = [320, 360, 375, 390, 412, 480, 600, 672, 768, 800, 1024, 1280, 1366, 1440, 1680, 1920, 2560]

MEASURE = """new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))).then(() => {
  const rect = (id) => { const r = document.getElementById(id).getBoundingClientRect();
    return {x: r.x, y: r.y, w: r.width, h: r.height, hidden: document.getElementById(id).hidden}; };
  window.scrollTo(window.scrollX, 0);
  const de = document.documentElement;
  return {view: de.clientWidth, scroll: de.scrollWidth, height: innerHeight, ratio: devicePixelRatio,
    screen: rect('screen'), box: rect('screen-area'), bar: rect('key-bar'), form: rect('search-form'),
    ended: rect('ended'), scale: PagerPage.stats.scale};
})"""


def fits(m, phone):
    """What is wrong with the screen's place in the measures of MEASURE, or ''."""
    s, wrong = m["screen"], []
    if m["scroll"] > m["view"]:
        wrong.append("the page scrolls sideways (%s > %s)" % (m["scroll"], m["view"]))
    if s["x"] < -0.01 or s["x"] + s["w"] > m["view"] + 0.01:
        wrong.append("the screen is cut at the sides (%.1f to %.1f of %s)" % (s["x"], s["x"] + s["w"], m["view"]))
    if abs(s["w"] * 400 / 640 - s["h"]) > 0.5:
        wrong.append("the screen is not 640 x 400 in shape (%.1f x %.1f)" % (s["w"], s["h"]))
    reserved = sum(m[k]["h"] for k in ("bar", "form") if not m[k]["hidden"])
    if s["h"] + reserved > m["height"] + 0.5:
        wrong.append("the screen and its keys are higher than the window (%.1f + %.1f > %s)"
                     % (s["h"], reserved, m["height"]))
    device = s["w"] * m["ratio"]
    room = min(m["box"]["w"], (m["height"] - reserved - 4) * 1.6) * m["ratio"]
    whole = abs(device / 640 - round(device / 640)) < 0.01 and round(device / 640) >= 1
    upright = m["height"] > m["view"]
    if whole and (device < 0.9 * room - 1 or upright) and abs(device - room) > m["ratio"] + 0.5:
        wrong.append("whole pixels, but only %.0f of %.0f device pixels of room" % (device, room))
    if not whole and abs(device - room) > m["ratio"] + 0.5:
        wrong.append("neither whole pixels nor the whole room (%.1f of %.1f device pixels)" % (device, room))
    if upright and phone and abs(s["w"] - m["view"]) > 0.5:
        wrong.append("an upright phone's screen is not the window's width (%.1f of %s)" % (s["w"], m["view"]))
    return "; ".join(wrong)


def group_fit(b, c, tools, folder, files, artifacts):
    for phone in (True, False):
        kind = "phone" if phone else "desktop"
        for scale in (1, 1.5, 2, 3):
            # A device keeps its pixel ratio: the page is opened on each, then the
            # window takes each width.
            b.emulate(390, 844, scale, phone, phone)
            b.open("index.html?blink=off")
            for width in WIDTHS if not phone else [w for w in WIDTHS if w <= 1024]:
                height = 844 if phone and width < 600 else 900 if not phone else width * 3 // 4
                b.emulate(width, height, scale, phone, phone)
                for display in ("vga", "cga40"):
                    open_bytes(b, "lines.txt", files["lines.txt"], display)
                    m = b.evaluate(MEASURE)
                    wrong = fits(m, phone)
                    c.check(not wrong, "%s %dx%d at %.1f device pixels, %s: the whole screen fits (%.3f device pixels a pixel)"
                            % (kind, width, height, scale, display, m["scale"]), wrong)
                b.key(**KEYS["Esc"][0])
                m = b.evaluate(MEASURE)
                e, s = m["ended"], m["screen"]
                inside = (not e["hidden"] and e["x"] >= s["x"] - 0.5 and e["y"] >= s["y"] - 0.5
                          and e["x"] + e["w"] <= s["x"] + s["w"] + 0.5 and e["y"] + e["h"] <= s["y"] + s["h"] + 0.5)
                c.check(inside and m["scroll"] <= m["view"],
                        "%s %dx%d at %.1f: the box after Esc stays inside the screen" % (kind, width, height, scale),
                        "box %s, screen %s" % (e, s))
    # Full screen: the screen alone, as large as the window allows, upright and on its side.
    for width, height, phone in ((390, 844, True), (844, 390, True), (1280, 800, False)):
        b.emulate(width, height, 3 if phone else 1, phone, phone)
        b.open("index.html?blink=off")
        offered = b.evaluate("!document.getElementById('fullscreen').hidden")
        b.click(*centre(b, "#fullscreen"))
        deadline = time.time() + 5
        while time.time() < deadline and not b.evaluate("document.fullscreenElement !== null"):
            time.sleep(0.05)
        time.sleep(0.2)
        m = b.evaluate(MEASURE)
        full = b.evaluate("document.fullscreenElement && document.fullscreenElement.id")
        s = m["screen"]
        reserved = sum(m[k]["h"] for k in ("bar", "form") if not m[k]["hidden"])
        fills = (s["x"] >= -0.5 and s["y"] >= -0.5 and s["x"] + s["w"] <= m["view"] + 0.5
                 and s["y"] + s["h"] + reserved <= m["height"] + 0.5
                 and (s["w"] >= 0.74 * m["view"] or s["h"] + reserved >= 0.74 * m["height"]))
        c.check(offered and full == "screen-area" and fills,
                "full screen at %dx%d: the screen alone, filling the window" % (width, height),
                "offered %s, element %s, screen %s in %sx%s" % (offered, full, s, m["view"], m["height"]))
        shot = b.send("Page.captureScreenshot", format="png")["data"]
        with open(os.path.join(artifacts, "fullscreen-%dx%d.png" % (width, height)), "wb") as f:
            f.write(base64.b64decode(shot))
        b.evaluate("document.exitFullscreen().catch(() => 0)")
    in_view_at_load(b, c, artifacts)
    b.emulate(**DESKTOP)


# Windows of laptops and phones: width, height, device pixels a CSS px, a phone (touch,
# a coarse pointer) or not, and more of the page's query.
LOAD_CASES = [
    (1280, 720, 1, False, ""), (1366, 768, 1, False, ""), (1280, 800, 1, False, ""), (1440, 900, 1, False, ""),
    (1536, 864, 1, False, ""), (1920, 1080, 1, False, ""), (2560, 1440, 1, False, ""), (1280, 720, 1, False, "keys=on"),
    (320, 568, 2, True, ""), (568, 320, 2, True, ""), (844, 390, 3, True, ""), (390, 844, 3, True, ""),
    (412, 915, 2.625, True, ""), (1024, 768, 2, True, ""),
]
# A phone turned on its side and back, the page not opened again: from, to.
TURNS = [((844, 390), (390, 844)), ((390, 844), (844, 390)), ((320, 568), (568, 320)), ((568, 320), (320, 568))]

IN_VIEW = """new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))).then(() => {
  const box = (e) => { const r = e.getBoundingClientRect();
    return {top: r.top, bottom: r.bottom, left: r.left, right: r.right, w: r.width, h: r.height}; };
  const de = document.documentElement;
  const rows = ['key-bar', 'line-keys', 'search-form'].filter((id) => document.getElementById(id) &&
    !document.getElementById(id).hidden);
  return {scrollY, height: innerHeight, view: de.clientWidth, scroll: de.scrollWidth,
    screen: box(document.getElementById('screen')), rows: rows.map((id) => [id, box(document.getElementById(id))]),
    buttons: Array.from(document.querySelectorAll('#key-bar:not([hidden]) button, #line-keys:not([hidden]) button'), box),
    section: document.getElementById('pager').clientWidth, layout: PagerPage.stats.layout};
})"""


def rows_in_view(m):
    """How many of the screen's 25 rows lie wholly inside the window."""
    s, row = m["screen"], m["screen"]["h"] / 25
    if s["left"] < -0.5 or s["right"] > m["view"] + 0.5:
        return 0
    return sum(1 for r in range(25) if s["top"] + r * row >= -0.5 and s["top"] + (r + 1) * row <= m["height"] + 0.5)


def in_view(m, phone):
    """What keeps the screen (and a phone's key bar) out of view in the measures of
    IN_VIEW, or wastes the room it has, or ''."""
    s, wrong = m["screen"], []
    rows = rows_in_view(m)
    if m["scrollY"] != 0:
        wrong.append("the page is scrolled by %s" % m["scrollY"])
    if rows != 25:
        wrong.append("%d of 25 rows in view (the screen from %.1f to %.1f of %s)" % (rows, s["top"], s["bottom"], m["height"]))
    if m["scroll"] > m["view"]:
        wrong.append("the page scrolls sideways (%s > %s)" % (m["scroll"], m["view"]))
    shown = dict(m["rows"])
    if phone and "key-bar" not in shown and "line-keys" not in shown:
        wrong.append("no key bar on a phone")
    for name, r in m["rows"]:
        if r["top"] < s["bottom"] - 0.5 or r["bottom"] > m["height"] + 0.5:
            wrong.append("%s from %.1f to %.1f, not between the screen's bottom and the window's" % (name, r["top"], r["bottom"]))
    for r in m["buttons"]:
        if r["top"] < -0.5 or r["bottom"] > m["height"] + 0.5 or r["left"] < -0.5 or r["right"] > m["view"] + 0.5:
            wrong.append("a key at %s is out of view" % r)
            break
    # The screen takes the room the page leaves it: the page's width, or the height
    # below what stands above it and above its keys (whole pixels may cost a tenth).
    reserved = sum(r["h"] for _, r in m["rows"])
    room = min(m["section"], (m["height"] - s["top"] - reserved - 4) * 1.6)
    if s["w"] < 0.9 * room - 2:
        wrong.append("the screen is %.1f CSS px wide of %.1f of room" % (s["w"], room))
    return "; ".join(wrong)


def in_view_at_load(b, c, artifacts):
    """At load, with no scrolling, the whole screen is in view, and on a phone the key
    bar under it; so too after a phone is turned."""
    for width, height, scale, phone, query in LOAD_CASES:
        b.emulate(width, height, scale, phone, phone)
        address = "index.html?blink=off" + ("&" + query if query else "")
        b.open(address)
        m = b.evaluate(IN_VIEW)
        wrong = in_view(m, phone)
        c.check(not wrong, "%s %dx%d at %g (%s): at load %d of 25 rows of the screen in view, %s, in the %s layout"
                % ("phone" if phone else "desktop", width, height, scale, address, rows_in_view(m),
                   "with the key bar" if m["rows"] else "no key bar", m.get("layout")), wrong)
        wrong = fits(b.evaluate(MEASURE), phone)
        c.check(not wrong, "%dx%d (%s): the screen's size keeps its rule" % (width, height, address), wrong)
        shot = b.send("Page.captureScreenshot", format="png")["data"]
        name = "load-%dx%d%s.png" % (width, height, "-" + query.replace("=", "-") if query else "")
        with open(os.path.join(artifacts, name), "wb") as f:
            f.write(base64.b64decode(shot))
    for (w0, h0), (w1, h1) in TURNS:
        b.emulate(w0, h0, 3, True, True)
        b.open("index.html?blink=off")
        b.emulate(w1, h1, 3, True, True)
        m = b.evaluate(IN_VIEW)
        wrong = in_view(m, True)
        c.check(not wrong, "a phone turned from %dx%d to %dx%d: all rows and the key bar in view (%s)"
                % (w0, h0, w1, h1, m.get("layout")), wrong)


HOSTILE_CASES = [
    ("a 10 MB file", "big.txt", ["End"]),
    ("a binary file", "binary.bin", ["PgDn", "Right"]),
    ("a file of escape sequences", "escapes.txt", ["End"]),
    ("an empty file", "empty.txt", ["End", "/x", "Enter"]),
]


def group_hostile(b, c, tools, folder, files, artifacts):
    b.open("index.html?blink=off")
    for title, name, keys in HOSTILE_CASES:
        for display in ("vga", "cga40", "mono"):
            events, data = keys_of(keys)
            started = time.time()
            if len(files[name]) > 1 << 20:
                pick_file(b, folder, name, display)
            else:
                open_bytes(b, name, files[name], display)
            for ev in events:
                b.key(**ev)
            page, state = page_cells(b)
            took = time.time() - started
            sim = sim_dump(tools, folder, name, display, data)
            c.check(page == sim and state["state"] == "waiting" and took < 10,
                    "%s, %s: shown as pager-sim shows it, waiting for keys after %.2f s" % (title, display, took),
                    "state %s; %s" % (state["state"], difference(page, sim, state["columns"])))
    # A music string of 10,000 characters: written down as tune-trace writes it, at once.
    music = ("T200 L32 O3 CDEFGAB>C<BAGFED MN P64 " * 400)[:10000]
    started = time.time()
    page_ops = operations_text(b, [music])
    took = time.time() - started
    trace = subprocess.run([TOOLS["tune-trace"], music], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    c.check(page_ops == trace and took < 10,
            "a music string of 10,000 characters: %d operations as tune-trace's, in %.2f s" % (len(trace), took),
            "page %d operations, tune-trace %d" % (len(page_ops), len(trace)))
    junk = "".join(chr(c) for c in range(1, 127)) * 40
    page_ops = operations_text(b, [junk])
    trace = subprocess.run([TOOLS["tune-trace"], junk], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    c.check(page_ops == trace, "a string of every ASCII character: %d operations as tune-trace's" % len(trace),
            "page %d operations, tune-trace %d" % (len(page_ops), len(trace)))


def operations_text(b, strings):
    listing = b.evaluate("""BravoltPage.operations(%s).then(o => Array.from(o.list, op => {
        const v = op & 0xFFFF;
        return ['', 'setup', 'divisor ' + v, 'on', 'off', 'wait ' + v][op >>> 16]; }))"""
                         % ("null" if strings is None else repr(strings)), timeout=120)
    return listing


def wav_samples(path):
    data = open(path, "rb").read()
    at = 12
    while at < len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"data":
            raw = data[at + 8:at + 8 + size]
            return struct.unpack("<%dh" % (len(raw) // 2), raw)
        at += 8 + size
    raise ValueError("no data chunk in " + path)


def group_sound(b, c, tools, folder, files, artifacts):
    b.open("index.html")
    # The tune, rendered offline by the page's worklet, against the Linux render.
    wav = os.path.join(folder, "tune.wav")
    subprocess.run([TOOLS["bravolt-wav"], wav], check=True, timeout=120)
    linux = wav_samples(wav)
    encoded = b.evaluate("""BravoltPage.renderOffline(null).then(r => {
        const bytes = new Uint8Array(r.samples.buffer); let s = '';
        for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));
        return btoa(s); })""", timeout=300)
    raw = base64.b64decode(encoded)
    page = struct.unpack("<%dh" % (len(raw) // 2), raw)
    first = next((i for i, (x, y) in enumerate(zip(page, linux)) if x != y), None)
    c.check(len(page) == len(linux) and first is None,
            "the tune rendered offline equals bravolt-wav, %d samples at 48 kHz" % len(linux),
            "page %d samples, Linux %d; first difference at %s" % (len(page), len(linux), first))
    # The built-in tune and one's own strings: the same speaker operations as tune-trace.
    for strings in (None, ["T120 L8 O4 CDEFGAB O5 C4"], ["MB T90 O2 L4 C.D.E.", "P8 ML C#D-E+ N40 N0 > A < A"],
                    ["X"], [""]):
        page_ops = operations_text(b, strings)
        trace = subprocess.run([TOOLS["tune-trace"], *(strings or [])], capture_output=True,
                               text=True, check=True).stdout.splitlines()
        c.check(page_ops == trace, "operations of %s equal tune-trace's (%d)" % (strings or "the tune", len(trace)),
                "page %s... tune-trace %s..." % (page_ops[:8], trace[:8]))
    # Play and stop with the buttons, through the audio device.
    click(b, "#play-tune")
    time.sleep(1.0)
    state = b.evaluate("""({playing: BravoltPage.playing !== null, value: document.getElementById('progress').value,
        max: document.getElementById('progress').max, stop: !document.getElementById('stop').disabled,
        status: document.getElementById('sound-status').textContent})""")
    c.check(state["playing"] and 0 < state["value"] < state["max"] and state["stop"],
            "Play the tune: the progress bar moves (%s)" % state["status"], str(state))
    click(b, "#stop")
    time.sleep(0.1)
    state = b.evaluate("""({playing: BravoltPage.playing !== null, stop: !document.getElementById('stop').disabled})""")
    c.check(not state["playing"] and not state["stop"], "Stop silences at once", str(state))
    b.evaluate("document.getElementById('strings').value = 'T255 L64 CDEFG'")
    click(b, "#play-strings")
    deadline = time.time() + 10
    while time.time() < deadline and "done" not in b.evaluate("document.getElementById('sound-status').textContent"):
        time.sleep(0.05)
    status = b.evaluate("document.getElementById('sound-status').textContent")
    c.check("done" in status, "Play these strings plays them to the end", status)


def running_tunes(b):
    return b.evaluate("BravoltPage.stats.contexts.filter(c => c.state === 'running').length")


def settle(b, seconds):
    time.sleep(seconds)
    return running_tunes(b)


def double_click(b, selector):
    r = b.evaluate("(() => { const e = document.querySelector(%r); e.scrollIntoView({block: 'center'});"
                   " const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()"
                   % selector)
    for count in (1, 2):
        for kind in ("mousePressed", "mouseReleased"):
            b.send("Input.dispatchMouseEvent", type=kind, x=r[0], y=r[1], button="left", clickCount=count)


def trace_notes(strings):
    """The notes of tune-trace's operations: where the speaker sounds a divisor, in
    samples at 48 kHz on the player's grid, and the note's name in music strings
    (O2 A is 440 Hz)."""
    grid = lambda u: (u * 48000 * 65536 + 1193182 * 54 // 2) // (1193182 * 54)  # noqa: E731
    notes, units, divisor, on, start = [], 0, 65536, False, 0
    def end():
        if on and units > start:
            notes.append((start, units, divisor))
    for line in subprocess.run([TOOLS["tune-trace"], *strings], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        word, _, value = line.partition(" ")
        if word == "divisor":
            end()
            divisor, start = int(value) or 65536, units
        elif word == "on" and not on:
            on, start = True, units
        elif word == "off":
            end()
            on = False
        elif word == "wait":
            units += int(value)
    end()
    names = "C C# D D# E F F# G G# A A# B".split()
    out = []
    for a, z, d in notes:
        key = round(69 + 12 * math.log2(1193182 / d / 440))
        out.append({"start": grid(a), "end": grid(z), "name": "O%d %s" % (key // 12 - 3, names[key % 12])})
    return out


def group_tunes(b, c, tools, folder, files, artifacts):
    b.open("index.html")
    # One tune at a time: a double click, Play during play and clicks in a row leave
    # one playing, and Stop leaves none.
    double_click(b, "#play-tune")
    c.check(settle(b, 1.0) == 1, "a double click on Play the tune plays one tune", str(running_tunes(b)))
    click(b, "#play-strings")
    c.check(settle(b, 0.6) == 1, "Play these strings while the tune plays: the tune stops", str(running_tunes(b)))
    for _ in range(3):
        click(b, "#play-tune")
        click(b, "#play-strings")
    c.check(settle(b, 1.0) == 1, "six clicks on the two Play buttons in a row: one tune plays", str(running_tunes(b)))
    click(b, "#stop")
    c.check(settle(b, 0.4) == 0, "Stop stops it: none plays", str(running_tunes(b)))

    # The piano roll: the notes of the interpreter's operations, named as music
    # strings name them, the play-head moving, the note under it named.
    for strings, names in ((["T120 L4 O4 C D E P4 F#"], ["O4 C", "O4 D", "O4 E", "O4 F#"]),
                           (["O2 A", "MN T200 L16 O0 C O6 B"], ["O2 A", "O0 C", "O6 B"]),
                           (["MB T90 O2 L4 C.D.E.", "P8 ML C#D-E+ N40 N0 > A < A"], None)):
        page = b.evaluate("BravoltPage.operations(%r).then(o => BravoltPage.notesOf(o.list)"
                          ".map(n => ({start: n.start, end: n.end, name: n.name})))" % strings)
        want = trace_notes(strings)
        c.check(page == want and (names is None or [n["name"] for n in page] == names),
                "piano roll of %s: %d notes as tune-trace sounds them" % (strings, len(want)),
                "page %s, tune-trace %s" % (page[:4], want[:4]))
    b.evaluate("document.getElementById('strings').value = 'T60 L2 O3 C E G > C'")
    click(b, "#play-strings")
    want = trace_notes(["T60 L2 O3 C E G > C"])
    seen = []
    for _ in range(3):
        time.sleep(0.7)
        seen.append(b.evaluate("""(() => { const r = BravoltPage.roll, g = document.getElementById('roll')
            .getContext('2d').getImageData(0, 0, 640, 160).data; let lit = 0;
            for (let i = 0; i < g.length; i += 4) if (g[i] === 255 && g[i + 1] === 255 && g[i + 2] === 85) lit++;
            return [r.position, document.getElementById('now-note').textContent, lit]; })()"""))
    ok = all(q[0] > p[0] for p, q in zip(seen, seen[1:]))
    for position, text, lit in seen:
        under = next((n for n in want if n["start"] <= position < n["end"]), None)
        ok = ok and (text.startswith(under["name"] + " (") and lit > 0 if under else text == "pause")
    c.check(ok, "while it plays the play-head moves and the note under it is named and lit", str(seen))
    click(b, "#stop")

    # One's own strings saved as WAV: byte for byte what bravolt -o writes for them.
    downloads = os.path.join(folder, "downloads")
    os.makedirs(downloads, exist_ok=True)
    b.send("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
    for strings in (["T120 L8 O4 CDEFGAB O5 C4"], ["MB T90 O2 L4 C.D.E.", "P8 ML C#D-E+ N40 N0 > A < A"],
                    ["T255 L64 MS O6 CDEFG P16 ML O0 C", "X", "MN T32 L1 N84"]):
        ours, theirs, first = saved_against_bravolt(b, folder, downloads, "#save-wav", "bravolt.wav", strings)
        c.check(ours == theirs, "Save as WAV of %s: byte for byte bravolt -o's %d bytes" % (strings, len(theirs)),
                "%d bytes against %d, first difference at byte %s" % (len(ours), len(theirs), first))

    # Their notes saved as MIDI: byte for byte what bravolt -o x.mid writes for them,
    # tempo changes, held notes, pauses and text without a note among them.
    for strings in (["T120 L8 O4 CDEFGAB O5 C4"], ["MB T90 O2 L4 C.D.E.", "P8 ML C#D-E+ N40 N0 > A < A"],
                    ["T255 L64 MS O6 CDEFG P16 ML O0 C", "X", "MN T32 L1 N84"], ["XYZ"]):
        ours, theirs, first = saved_against_bravolt(b, folder, downloads, "#save-midi", "bravolt.mid", strings)
        c.check(ours == theirs and theirs.startswith(b"MThd"),
                "Save as MIDI of %s: byte for byte bravolt -o x.mid's %d bytes" % (strings, len(theirs)),
                "%d bytes against %d, first difference at byte %s" % (len(ours), len(theirs), first))


def saved_against_bravolt(b, folder, downloads, button, name, strings):
    """The file the page saves as `name` by `button` for these strings, the file that
    bravolt -o writes for them (its kind by the same name's extension), and the first
    byte at which they differ (None)."""
    saved = os.path.join(downloads, name)
    if os.path.exists(saved):
        os.remove(saved)
    b.evaluate("document.getElementById('strings').value = %r" % "\n".join(strings))
    click(b, button)
    deadline = time.time() + 30
    while time.time() < deadline and not (os.path.exists(saved) and not any(
            n.endswith(".crdownload") for n in os.listdir(downloads))):
        time.sleep(0.05)
    ours = open(saved, "rb").read() if os.path.exists(saved) else b""
    reference = os.path.join(folder, "reference" + os.path.splitext(name)[1])
    subprocess.run([TOOLS["bravolt"], "-o", reference, *strings], check=True, timeout=120,
                   stdout=subprocess.DEVNULL)
    theirs = open(reference, "rb").read()
    first = next((i for i, (x, y) in enumerate(zip(ours, theirs)) if x != y), None)
    return ours, theirs, first


def click(b, selector):
    r = b.evaluate("(() => { const e = document.querySelector(%r); e.scrollIntoView({block: 'center'});"
                   " const r = e.getBoundingClientRect();"
                   " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % selector)
    for kind in ("mousePressed", "mouseReleased"):
        b.send("Input.dispatchMouseEvent", type=kind, x=r[0], y=r[1], button="left", clickCount=1)


# ---- Pixels -------------------------------------------------------------------------

def read_png(data):
    """Width, height and RGB rows of an 8-bit non-interlaced PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        at += 12 + size
    assert depth == 8 and colour in (2, 6)
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            up = prev[i]
            ul = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + up) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + up) // 2) & 0xFF
            elif f == 4:
                p = a + up - ul
                pa, pb, pc = abs(p - a), abs(p - up), abs(p - ul)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else up if pb <= pc else ul)) & 0xFF
        rows.append(bytes(line[j:j + 3]) for j in range(0, stride, bpp))
        rows[-1] = list(rows[-1])
        prev = line
    return width, height, rows


COLOURS = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
LOW = ("\u0000\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c"
       "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")


def console_glyphs(path="/usr/share/consolefonts/default8x16.psf.gz"):
    """The font's glyph of each code page 437 byte, by the font's own Unicode table."""
    data = gzip.open(path).read()
    count = 512 if data[2] & 1 else 256
    table, pos = {}, 4 + count * 16
    for index in range(count):
        while True:
            value = struct.unpack("<H", data[pos:pos + 2])[0]
            pos += 2
            if value == 0xFFFF:
                break
            table.setdefault(value, index)
    glyphs = []
    for code in range(256):
        ch = LOW[code] if code < 32 else "\u2302" if code == 0x7F else bytes([code]).decode("cp437")
        index = table.get(ord(ch), code)
        glyphs.append(data[4 + index * 16:4 + index * 16 + 16])
    return glyphs


def reference(cells, columns, mono, glyphs):
    """The screen as RGB pixels: 640 x 400, blinking text shown, no cursor."""
    rows = [[None] * 640 for _ in range(400)]
    width = 640 // columns
    for i in range(columns * 25):
        ch, attr = cells[2 * i], cells[2 * i + 1]
        underline = False
        if mono:
            low = attr & 0x77
            if low == 0x70:
                fg, bg = 0, 0xAAAAAA
            elif low == 0:
                fg = bg = 0
            else:
                fg, bg, underline = (0xFFFFFF if attr & 8 else 0xAAAAAA), 0, (attr & 7) == 1
        else:
            fg, bg = COLOURS[attr & 15], COLOURS[attr >> 4 & 7]
        x0, y0 = (i % columns) * width, (i // columns) * 16
        for y in range(16):
            bits = 0xFF if underline and y == 14 else glyphs[ch][y]
            for x in range(width):
                on = bits & (0x80 >> (x * 8 // width))
                rows[y0 + y][x0 + x] = fg if on else bg
    return rows


def group_pixels(b, c, tools, folder, files, artifacts):
    glyphs = console_glyphs()
    # Windows where whole pixels fill the room: each canvas pixel is one screen pixel
    # in a window of 720 x 700 CSS px, a square of 2 x 2 in one of 1400 x 900.
    for width, height, scale in ((720, 700, 1), (1400, 900, 2)):
        b.emulate(width, height)
        b.open("index.html?blink=off")
        for title, name, display, keys in (("welcome", None, "vga", []), ("boxes", "boxes.txt", "cga40", []),
                                           ("not found", "lines.txt", "mono", ["/zzz", "Enter"])):
            if name:
                open_bytes(b, name, files[name], display)
            events, data = keys_of(keys)
            for ev in events:
                b.key(**ev)
            page, state = page_cells(b)
            r = b.evaluate("(() => { const e = document.getElementById('screen'); e.scrollIntoView();"
                           " const r = e.getBoundingClientRect();"
                           " return {x: r.x + scrollX, y: r.y + scrollY, width: r.width, height: r.height}; })()")
            png = b.screenshot(r)
            with open(os.path.join(artifacts, "screen-%s-%s-%dx.png" % (title.replace(" ", "-"), display, scale)),
                      "wb") as f:
                f.write(png)
            width_px, height_px, shot = read_png(png)
            want = reference(page, state["columns"], display == "mono", glyphs)
            bad = [(x, y) for y in range(min(height_px, 400 * scale)) for x in range(min(width_px, 640 * scale))
                   if shot[y][x] != want[y // scale][x // scale].to_bytes(3, "big")]
            c.check((width_px, height_px) == (640 * scale, 400 * scale) and not bad,
                    "screenshot of %s (%s) at %d screen pixels a pixel equals the rendering of its cells"
                    % (title, display, scale),
                    "%dx%d, %d pixels differ, first at %s" % (width_px, height_px, len(bad), bad[:1]))
            # The cells themselves are pager-sim's (the welcome sample is the page's default).
            sim = sim_dump(tools, folder if name else os.path.join(os.path.dirname(__file__), "..", "..", "samples"),
                           name or "welcome.txt", display, data)
            c.check(page == sim, "cells of the screenshot of %s equal pager-sim's" % title,
                    difference(page, sim, state["columns"]))
    b.emulate(**DESKTOP)


# ---- The user's preferences: less motion, a dark colour scheme ------------------------

CURSOR_LIT = """(() => {
  const ex = PagerPage.run.ex, width = 640 / ex.screen_columns();
  const d = document.getElementById('screen').getContext('2d')
    .getImageData(ex.cursor_column() * width, ex.cursor_row() * 16, width, 16).data;
  let lit = 0;
  for (let y = 0; y < 16; y++) {
    let all = true;
    for (let x = 0; x < width; x++) { const k = (y * width + x) * 4; if (!(d[k] | d[k + 1] | d[k + 2])) all = false; }
    if (all) lit++;
  }
  return lit;
})()"""


def prefer(b, **features):
    """The user's preferences as media features, such as prefers_reduced_motion="reduce"."""
    b.send("Emulation.setEmulatedMedia", media="",
           features=[{"name": k.replace("_", "-"), "value": v} for k, v in features.items()])


def cursor_watch(b, seconds=2.0, samples=20):
    """Repaints of the screen in `seconds` at the search prompt, and the pixel rows
    the cursor lights in its cell (a blank, so nothing else lights it) seen meanwhile,
    looked at more than twice in each of the blink's phases of 133 ms."""
    time.sleep(0.3)
    paints = b.evaluate("PagerPage.stats.paints")
    lit = []
    for _ in range(samples):
        time.sleep(seconds / samples)
        lit.append(b.evaluate(CURSOR_LIT))
    return b.evaluate("PagerPage.stats.paints") - paints, lit


def relative_luminance(css):
    """The relative luminance of a CSS rgb() or rgba() colour."""
    values = [float(v) for v in css[css.index("(") + 1:css.index(")")].replace("/", ",").split(",")[:3]]
    linear = [v / 255 / 12.92 if v / 255 <= 0.04045 else ((v / 255 + 0.055) / 1.055) ** 2.4 for v in values]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def group_media(b, c, tools, folder, files, artifacts):
    # Less motion: the cursor at the search prompt stays lit and the screen is not
    # painted again, whether asked for before the page opens or while it shows;
    # without it the cursor blinks (about 15 paints in 2 s).
    for motion in ("no-preference", "reduce"):
        prefer(b, prefers_reduced_motion=motion)
        b.open("index.html")
        open_bytes(b, "lines.txt", files["lines.txt"], "vga")
        b.key(**typed("/")[0])
        paints, lit = cursor_watch(b)
        if motion == "reduce":
            c.check(paints == 0 and len(set(lit)) == 1 and 0 < lit[0] < 16,
                    "less motion asked for: a steady cursor at the prompt, no paint in 2 s",
                    "%d paints, cursor rows lit %s" % (paints, lit))
        else:
            c.check(paints >= 8 and 0 in lit and any(0 < n < 16 for n in lit),
                    "no preference: the cursor at the prompt blinks (%d paints in 2 s)" % paints,
                    "%d paints, cursor rows lit %s" % (paints, lit))
            prefer(b, prefers_reduced_motion="reduce")
            paints, lit = cursor_watch(b)
            c.check(paints == 0 and len(set(lit)) == 1 and 0 < lit[0] < 16,
                    "less motion asked for while the cursor blinks: it stops, lit, at once",
                    "%d paints, cursor rows lit %s" % (paints, lit))
    prefer(b)

    # A dark colour scheme: a dark page around the screen, light text on it; the
    # screen's pixels are the PC's in both, the rendering of its cells exactly.
    glyphs = console_glyphs()
    for device, phone in ((dict(width=720, height=700, scale=1, mobile=False, touch=False), False), (PHONE, True)):
        kind = "phone" if phone else "desktop"
        b.emulate(**device)
        for scheme in ("light", "dark"):
            prefer(b, prefers_color_scheme=scheme)
            b.open("index.html?blink=off")
            looks = b.evaluate("""(() => { const css = (e) => getComputedStyle(e);
                const r = document.getElementById('screen').getBoundingClientRect();
                const bar = document.getElementById('key-bar');
                // A point of the page beside the screen, or on a phone, where the screen
                // is as wide as the window, at the key bar's edge.
                const beside = bar.hidden ? r.y + r.height / 2 : bar.getBoundingClientRect().y + 22;
                return {beside, page: css(document.body).backgroundColor, area: css(document.getElementById('screen-area'))
                  .backgroundColor, text: css(document.body).color, hint: css(document.querySelector('.hint')).color,
                  x: r.x, y: r.y + scrollY, w: r.width, h: r.height}; })()""")
            page_l, text_l = relative_luminance(looks["page"]), relative_luminance(looks["text"])
            hint_l, area_l = relative_luminance(looks["hint"]), relative_luminance(looks["area"])
            png = b.send("Page.captureScreenshot", format="png")["data"]
            with open(os.path.join(artifacts, "%s-%s.png" % (scheme, kind)), "wb") as f:
                f.write(base64.b64decode(png))
            # What is shown beside the screen, from the screenshot.
            width_px, _, shot = read_png(base64.b64decode(png))
            side = shot[int(looks["beside"] * device["scale"])][device["scale"]]
            side_l = relative_luminance("rgb(%d, %d, %d)" % tuple(side))
            contrast = (max(page_l, text_l) + 0.05) / (min(page_l, text_l) + 0.05)
            if scheme == "dark":
                ok = max(page_l, area_l, side_l) < 0.03 and text_l > 0.6 and hint_l > 0.3 and contrast >= 7
            else:
                ok = min(page_l, area_l, side_l) > 0.8 and text_l < 0.05 and contrast >= 7
            c.check(ok, "%s, %s scheme: a %s page around the screen (contrast %.1f)"
                    % (kind, scheme, "dark" if scheme == "dark" else "light", contrast),
                    "page %s, area %s, beside the screen %s, text %s, hint %s"
                    % (looks["page"], looks["area"], side, looks["text"], looks["hint"]))
            if phone:
                continue
            page, state = page_cells(b)
            r = {"x": looks["x"], "y": looks["y"], "width": looks["w"], "height": looks["h"]}
            width_px, height_px, shot = read_png(b.screenshot(r))
            want = reference(page, state["columns"], False, glyphs)
            bad = [(x, y) for y in range(min(height_px, 400)) for x in range(min(width_px, 640))
                   if shot[y][x] != want[y][x].to_bytes(3, "big")]
            c.check((width_px, height_px) == (640, 400) and not bad,
                    "%s scheme: the screen's pixels are the rendering of its cells in the PC's colours" % scheme,
                    "%dx%d, %d pixels differ, first at %s" % (width_px, height_px, len(bad), bad[:1]))
    prefer(b)
    b.emulate(**DESKTOP)


# ---- The site as an app: installable, offline, handed files --------------------------

def network_record(b):
    """What the page asked the network for since the last open: every URL, the
    failed ones and the answers of 400 and more."""
    b.evaluate("0")   # takes the events that came meanwhile
    urls, failed, bad = [], [], []
    for e in b.events:
        p = e.get("params", {})
        if e["method"] == "Network.requestWillBeSent":
            urls.append(p["request"]["url"])
        elif e["method"] == "Network.loadingFailed" and not p.get("canceled"):
            failed.append(p.get("errorText"))
        elif e["method"] == "Network.responseReceived" and p["response"]["status"] >= 400:
            bad.append((p["response"]["url"], p["response"]["status"]))
    return urls, failed, bad


# The group app, its tests in this order in one browser: the first opens the site
# with the network recorded, and each one after it starts from the page as the one
# before left it; the offline tests come last, as they end the serving.

def the_manifest_as_chromium_reads_it(b, c, tools, folder, files, artifacts):
    """The manifest as Chromium reads it, and what it says of the installed app."""
    b.send("Network.enable")
    b.open("index.html?blink=off")
    b.evaluate("window.workerReady")
    manifest = b.send("Page.getAppManifest")
    errors = [e["message"] for e in manifest.get("errors", [])]
    data = json.loads(manifest.get("data") or "{}")
    accepts = {ext for h in data.get("file_handlers", []) for exts in h.get("accept", {}).values() for ext in exts}
    share = data.get("share_target", {})
    c.check(not errors and data.get("display") == "standalone" and {"192x192", "512x512"} <= {
            i["sizes"] for i in data.get("icons", [])} and {".txt", ".nfo", ".diz", ".asc"} <= accepts
            and share.get("method") == "POST" and share.get("params", {}).get("files"),
            "the manifest: no errors, standalone, icons of 192 and 512, the four kinds of text file, a share target",
            "errors %s; %s" % (errors, data))


def the_icons_are_images_of_their_sizes(b, c, tools, folder, files, artifacts):
    icons = b.evaluate("""Promise.all(['icon-192.png', 'icon-512.png', 'favicon.ico'].map(src =>
        new Promise(ok => { const i = new Image(); i.onload = () => ok([src, i.naturalWidth, i.naturalHeight]);
        i.onerror = () => ok([src, 0, 0]); i.src = src; })))""")
    c.check(icons == [["icon-192.png", 192, 192], ["icon-512.png", 512, 512], ["favicon.ico", 32, 32]],
            "the icons and the favicon are images of their sizes", str(icons))


def the_site_is_installable(b, c, tools, folder, files, artifacts):
    installable = b.send("Page.getInstallabilityErrors")["installabilityErrors"]
    c.check(installable == [], "Chromium finds the site installable", str(installable))


def the_whole_site_is_small(b, c, tools, folder, files, artifacts):
    """The site's own size, all of it, as a browser gets it compressed."""
    total = 0
    for root, _, names in os.walk(b.site_dir):
        for name in names:
            total += len(gzip.compress(open(os.path.join(root, name), "rb").read(), 9))
    c.check(total <= 150 * 1024, "the whole site is %.1f KiB compressed, at most 150" % (total / 1024), str(total))


def every_request_stays_on_the_site(b, c, tools, folder, files, artifacts):
    """Both programs with the network at work: every request stays on the site and
    is answered."""
    b.open("index.html?blink=off")
    b.evaluate("BravoltPage.play(null).then(() => new Promise(r => setTimeout(r, 300))).then(() => BravoltPage.stop())")
    b.evaluate("BravoltPage.renderOffline(['T200 L16 CDEFG']).then(() => 0)")
    urls, failed, bad = network_record(b)
    outside = [u for u in urls if not u.startswith(b.base) and not u.startswith(("blob:", "data:"))]
    c.check(urls and not outside and not failed and not bad,
            "%d requests, every one to the site itself and answered" % len(urls),
            "outside %s, failed %s, refused %s" % (outside, failed, bad))


def the_worker_controls_the_page_after_one_visit(b, c, tools, folder, files, artifacts):
    """On the page the visits before left open."""
    controlled = b.evaluate("navigator.serviceWorker.controller !== null")
    c.check(controlled, "after one visit the service worker controls the page", str(controlled))


def a_file_shared_to_the_app_opens(b, c, tools, folder, files, artifacts):
    """A file shared to the app: the share sheet posts it to the share target."""
    with open(os.path.join(folder, "shared.nfo"), "wb") as f:
        f.write(files["boxes.txt"])
    b.evaluate("""(() => { const f = document.createElement('form'); f.method = 'post'; f.action = 'share';
        f.enctype = 'multipart/form-data'; f.innerHTML = '<input type="file" name="file" id="share-file">';
        document.body.append(f); return 0; })()""")
    b.send("DOM.enable")
    root = b.send("DOM.getDocument")["root"]["nodeId"]
    node = b.send("DOM.querySelector", nodeId=root, selector="#share-file")["nodeId"]
    b.send("DOM.setFileInputFiles", nodeId=node, files=[os.path.join(folder, "shared.nfo")])
    b.send("Runtime.evaluate", expression="document.getElementById('share-file').form.submit()")
    deadline = time.time() + 20
    shown = ""
    while time.time() < deadline and "shared.nfo" not in shown:
        time.sleep(0.1)
        try:
            shown = b.evaluate("location.search + ' ' + (document.getElementById('file-name') || {}).textContent")
        except RuntimeError:
            pass
    page, _ = page_cells(b)
    sim = sim_dump(tools, folder, "shared.nfo", "vga", b"")
    c.check("shared.nfo" in shown and page == sim, "a file shared to the app opens in the pager (%s)" % shown.strip(),
            difference(page, sim, 80))


def a_file_the_app_is_opened_with_opens(b, c, tools, folder, files, artifacts):
    """A file the installed app is opened with: the browser's launch queue hands
    the page a file handle. Headless Chromium installs no app and so never launches
    one: the consumer the page gives the queue is kept, before the page's scripts
    run, and handed a file as the browser hands it."""
    script = b.send("Page.addScriptToEvaluateOnNewDocument", source="""(() => {
        if (window.LaunchQueue) {
          const real = LaunchQueue.prototype.setConsumer;
          LaunchQueue.prototype.setConsumer = function (consumer) {
            window.launchConsumer = consumer; return real.call(this, consumer); };
        } else {
          window.launchQueue = {setConsumer(consumer) { window.launchConsumer = consumer; }};
        } })()""")["identifier"]
    b.open("index.html?blink=off")
    b.evaluate("""window.launchConsumer({files: [{kind: 'file', getFile: async () =>
        new File([Uint8Array.from(atob(%r), c => c.charCodeAt(0))], 'handed.diz')}]})
        .then(() => new Promise(r => setTimeout(r, 200)))""" % base64.b64encode(files["boxes.txt"]).decode())
    b.send("Page.removeScriptToEvaluateOnNewDocument", identifier=script)
    page, _ = page_cells(b)
    shown = b.evaluate("document.getElementById('file-name').textContent")
    sim = sim_dump(tools, folder, "boxes.txt", "vga", b"")
    c.check(page == sim and shown.startswith("handed.diz"), "a file the app is opened with opens in the pager (%s)"
            % shown, difference(page, sim, 80))


def offline_the_site_loads_and_pages_on(b, c, tools, folder, files, artifacts):
    """Offline: the network cut off (and the server stopped as well), the site
    still loads from the service worker, shows the first page and pages on. The
    browser's own cache is set aside, so that what loads comes from the worker."""
    b.send("Network.emulateNetworkConditions", offline=True, latency=0, downloadThroughput=-1, uploadThroughput=-1)
    b.send("Network.setCacheDisabled", cacheDisabled=True)
    b.stop_serving()
    b.open("index.html?blink=off")
    page, state = page_cells(b)
    sim = sim_dump(tools, SAMPLES, "welcome.txt", "vga", b"")
    served = {e["params"]["response"]["url"][len(b.base):]: e["params"]["response"].get("fromServiceWorker")
              for e in b.events if e["method"] == "Network.responseReceived"}
    kept = all(served.get(n) for n in ("index.html?blink=off", "pager.js", "pager.wasm", "samples/welcome.txt"))
    c.check(page == sim and state["state"] == "waiting" and kept,
            "offline: the site loads from the service worker and shows the first page",
            "served %s; %s" % (served, difference(page, sim, 80)))
    b.key(**KEYS["PgDn"][0])
    page, _ = page_cells(b)
    sim = sim_dump(tools, SAMPLES, "welcome.txt", "vga", b"\x00\x51")
    c.check(page == sim, "offline: PgDn pages on", difference(page, sim, 80))


def offline_the_tune_and_ones_own_strings_play(b, c, tools, folder, files, artifacts):
    """Offline, on the page the offline load left: the tune plays, and one's own
    strings play as tune-trace's operations. The page's screenshot goes to the
    artefacts."""
    click(b, "#play-tune")
    time.sleep(1.0)
    state = b.evaluate("""({playing: BravoltPage.playing !== null, value: document.getElementById('progress').value,
        status: document.getElementById('sound-status').textContent})""")
    c.check(state["playing"] and state["value"] > 0, "offline: the tune plays (%s)" % state["status"], str(state))
    click(b, "#stop")
    ops = operations_text(b, ["T120 L8 O4 CDEFGAB O5 C4"])
    trace = subprocess.run([TOOLS["tune-trace"], "T120 L8 O4 CDEFGAB O5 C4"], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    c.check(ops == trace, "offline: one's own strings play as tune-trace's operations", "%s" % ops[:6])
    shot = b.send("Page.captureScreenshot", format="png")["data"]
    with open(os.path.join(artifacts, "offline.png"), "wb") as f:
        f.write(base64.b64decode(shot))


APP = [the_manifest_as_chromium_reads_it, the_icons_are_images_of_their_sizes, the_site_is_installable,
       the_whole_site_is_small, every_request_stays_on_the_site, the_worker_controls_the_page_after_one_visit,
       a_file_shared_to_the_app_opens, a_file_the_app_is_opened_with_opens, offline_the_site_loads_and_pages_on,
       offline_the_tune_and_ones_own_strings_play]


# ---- Readable by everyone -----------------------------------------------------------------

def screen_rows(cells, columns):
    """The rows of pager-sim's cells as the text a screen reader reads, each row's
    trailing blanks left off."""
    rows = []
    for r in range(25):
        row = ""
        for i in range(r * columns, (r + 1) * columns):
            ch = cells[2 * i]
            row += " " if ch == 0 else LOW[ch] if ch < 32 else "\u2302" if ch == 0x7F else bytes([ch]).decode("cp437")
        rows.append(row.rstrip())
    return rows


def axe_violations(b, source):
    if not b.evaluate("typeof axe === 'object'"):
        b.evaluate(source + "\n;0")
    found = b.evaluate("""axe.run(document, {resultTypes: ['violations']}).then(r => r.violations.map(v =>
        v.id + ' (' + v.impact + '): ' + v.nodes.map(n => n.target.join(' ')).join(', ')))""", timeout=120)
    return found


def group_access(b, c, tools, folder, files, artifacts):
    source = open(ARGS.axe).read()
    b.open("index.html?blink=off")
    live = b.evaluate("document.getElementById('screen-status').getAttribute('aria-live')")
    c.check(live == "polite", "the status row is a polite live region", str(live))
    states = [("first page", "vga", []), ("search prompt", "vga", ["/nee"]), ("Not Found!", "vga", ["/zzz", "Enter"]),
              ("Not Found! then a key", "mono", ["/zzz", "Enter", "Down"]), ("a search found", "cga40", ["/needle", "Enter"]),
              ("ended", "vga", ["Esc"])]
    for title, display, keys in states:
        events, data = keys_of(keys)
        open_bytes(b, "lines.txt", files["lines.txt"], display)
        for ev in events:
            b.key(**ev)
        page, state = page_cells(b)
        mirror = b.evaluate("[document.getElementById('screen-text').textContent,"
                            " document.getElementById('screen-status').textContent]")
        sim = sim_dump(tools, folder, "lines.txt", display, data)
        if title == "ended":
            c.check(mirror == ["", ""], "ended: the text of the blank screen is empty", str(mirror))
        else:
            rows = screen_rows(sim, state["columns"])
            c.check(mirror[0].split("\n") == rows and mirror[1] == rows[24].strip(),
                    "%s, %s: the hidden text is pager-sim's 25 rows, the live region its row 24 (%r)"
                    % (title, display, mirror[1]), "page %r\nsim   %r" % (mirror[0].split("\n")[:3], rows[:3]))
        found = axe_violations(b, source)
        c.check(found == [], "axe-core: no violations with %s" % title, "\n     ".join(found))
    # The pager's end, by Esc on the keyboard and by the key bar's Esc on a phone: a
    # polite live region says so, and the focus is on the button that opens the file
    # again, which Enter presses; the next run takes the message back.
    news = "The pager has ended. Open a file to view it."
    for device, phone in ((DESKTOP, False), (PHONE, True)):
        kind = "phone" if phone else "desktop"
        b.emulate(**device)
        b.open("index.html?blink=off")
        region = b.evaluate("(() => { const e = document.getElementById('pager-news');"
                            " return [e.getAttribute('aria-live'), e.textContent]; })()")
        if phone:
            touch_keys(b, ["Esc"], True)
        else:
            b.key(**KEYS["Esc"][0])
        after = b.evaluate("[document.getElementById('pager-news').textContent, document.activeElement.id,"
                           " PagerPage.snapshot().state]")
        c.check(region == ["polite", ""] and after == [news, "open-again", "ended"],
                "%s: after Esc a polite live region says %r and the focus is on Open again" % (kind, news),
                "region before %s, after [text, focus, state] %s" % (region, after))
        b.key(**KEYS["Enter"][0])
        again = b.evaluate("[document.getElementById('pager-news').textContent, document.activeElement.id,"
                           " PagerPage.snapshot().state]")
        c.check(again == ["", "screen", "waiting"], "%s: Enter on Open again runs the pager, the focus on the screen"
                % kind, "[text, focus, state] %s" % again)
    b.emulate(**DESKTOP)
    b.open("index.html?blink=off")
    b.evaluate("BravoltPage.play(null).then(() => 0)")
    time.sleep(0.5)
    playing = b.evaluate("BravoltPage.playing !== null")
    found = axe_violations(b, source)
    c.check(playing and found == [], "axe-core: no violations while the tune plays", "\n     ".join(found))
    b.evaluate("BravoltPage.stop()")
    # The phone: the key bar, and the search field open.
    b.emulate(**PHONE)
    b.open("index.html?blink=off")
    found = axe_violations(b, source)
    c.check(found == [], "axe-core: no violations on the phone with the key bar", "\n     ".join(found))
    touch_keys(b, ["/ne"], True)
    found = axe_violations(b, source)
    c.check(found == [], "axe-core: no violations on the phone with the search field", "\n     ".join(found))
    # Both colour schemes, in each layout (the header whole, the slim bar, the screen
    # first): the first page, the search line with its keys, the end.
    for scheme in ("light", "dark"):
        prefer(b, prefers_color_scheme=scheme)
        for title, device, phone in (("desktop 1280x720", dict(DESKTOP, height=720), False), ("phone 390x844", PHONE, True),
                                     ("phone 320x568", SMALL_PHONE, True), ("phone 568x320", SMALL_PHONE_ON_ITS_SIDE, True)):
            b.emulate(**device)
            b.open("index.html?blink=off&keys=on")
            layout = b.evaluate("PagerPage.stats.layout")
            for state, keys in (("the first page", []), ("the search line", ["/ne"]), ("the end", ["Enter", "Esc"])):
                touch_keys(b, keys, phone)
                found = axe_violations(b, source)
                c.check(found == [], "axe-core, %s scheme, %s (%s): no violations with %s" % (scheme, title, layout, state),
                        "\n     ".join(found))
    prefer(b)
    b.emulate(**DESKTOP)


# Each group's tests, run in their order in one browser.
GROUPS = {"screens": SCREENS, "pixels": [group_pixels], "sound": [group_sound], "hostile": [group_hostile],
          "touch": [group_touch], "fit": [group_fit], "tunes": [group_tunes], "app": APP,
          "access": [group_access], "media": [group_media]}
ARGS = None


def run_group(tests, b, c, folder, files, artifacts):
    """Runs `tests` in order, each named before its checks; the names of those with
    a failed check."""
    failed = []
    for test in tests:
        name = test.__name__.replace("_", " ")
        print("---- %s" % name, flush=True)
        failures = c.failures
        test(b, c, None, folder, files, artifacts)
        if c.failures > failures:
            failed.append(name)
    return failed


def main():
    p = argparse.ArgumentParser()
    p.add_argument("group", choices=sorted(GROUPS))
    p.add_argument("--site", required=True)
    for tool in ("pager-sim", "tune-trace", "bravolt-wav", "bravolt"):
        p.add_argument("--" + tool, required=True)
    p.add_argument("--artifacts", required=True)
    p.add_argument("--axe", help="axe-core's axe.min.js, for the group access")
    a = p.parse_args()
    global ARGS
    ARGS = a
    if not os.path.exists(os.path.join(a.site, "index.html")):
        print("no site in %s: cmake --preset web && cmake --build --preset web" % a.site)
        return 1
    os.makedirs(a.artifacts, exist_ok=True)
    for tool in ("pager-sim", "tune-trace", "bravolt-wav", "bravolt"):
        TOOLS[tool] = os.path.abspath(getattr(a, tool.replace("-", "_")))
    c = Checker()
    with tempfile.TemporaryDirectory(prefix="pb-web-fixtures-") as folder:
        files = fixtures(folder)
        with Browser(a.site) as b:
            failed = run_group(GROUPS[a.group], b, c, folder, files, a.artifacts)
    if failed:
        print("failed checks in: " + "; ".join(failed))
    print("%d of %d checks failed" % (c.failures, c.cases))
    return 1 if c.failures or c.cases == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
