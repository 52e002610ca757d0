#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The report's prose is wrapped (bench.py's wrap_prose): paragraph lines of at most
PROSE_WIDTH characters that say the same words, tables, headings and list items
left whole, and no line that would read as markup; and a whole report made from
figures of the shape the bench gathers is wrapped so. bravolt's figures: the
percentile of the first sounds and the verdicts on its targets."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bench  # noqa: E402

WIDTH = bench.PROSE_WIDTH
LONG = ("Times are medians with the lowest and highest value; a ratio is the median of the ratios "
        "of the runs (each pair measured next to each other), with a 95 % confidence interval of "
        "that median in brackets: a goal is met when the whole interval lies at or below it.")


def paragraphs(lines):
    """The text of each run of prose lines, joined by blanks."""
    found, current = [], []
    for line in lines + [""]:
        if line and not line.startswith(("|", "#", "- ")):
            current.append(line)
        elif current:
            found.append(" ".join(current))
            current = []
    return found


class WrapProse(unittest.TestCase):
    def test_lines_left_whole(self):
        # (what, line): each comes back as it was.
        cases = [
            ("a short line", "Medians, with the lowest and the highest value."),
            ("a table row", "| " + " | ".join(["1.63 ms (1.17 ms – 2.38 ms)"] * 6) + " |"),
            ("a heading", "## " + LONG),
            ("a list item", "- long-lines: " + LONG),
            ("a line of exactly the width", "x" * WIDTH),
            ("an empty line", ""),
        ]
        for what, line in cases:
            with self.subTest(what):
                self.assertEqual(bench.wrap_prose([line]), [line])

    def test_exact_breaks(self):
        # (what, line, width, lines)
        cases = [
            ("greedy, at blanks", "aa bb cc dd", 5, ["aa bb", "cc dd"]),
            ("a word longer than the width stays whole", "a " + "b" * 9 + " c", 4, ["a", "b" * 9, "c"]),
            ("a dash does not start a line", "ab cd - ef", 5, ["ab cd -", "ef"]),
            ("nor a number that reads as a list item", "ab cd 1. ef", 5, ["ab cd 1.", "ef"]),
            ("nor a bar, that reads as a table row", "ab cd |x ef", 5, ["ab cd |x", "ef"]),
            ("a plain number may", "ab cd 95 ef", 5, ["ab cd", "95 ef"]),
        ]
        for what, line, width, expected in cases:
            with self.subTest(what):
                self.assertEqual(bench.wrap_prose([line], width), expected)

    def test_long_paragraph(self):
        wrapped = bench.wrap_prose(["", LONG, ""])
        self.assertGreater(len(wrapped), 4)
        self.assertEqual(wrapped[0], "")
        self.assertEqual(wrapped[-1], "")
        self.assertEqual(" ".join(wrapped[1:-1]), LONG)
        for line in wrapped[1:-1]:
            self.assertLessEqual(len(line), WIDTH, line)
            self.assertFalse(bench.starts_markup(line.split(" ")[0]), line)
        # Greedy: the next word would not have fitted on any line.
        for line, after in zip(wrapped[1:-2], wrapped[2:-1]):
            self.assertGreater(len(line) + 1 + len(after.split(" ")[0]), WIDTH, line)


def figures():
    """Figures of the shape bench_pagers, bench_start and bench_bravolt gather."""
    ours, theirs = {}, {}
    for name in bench.PAGE_FILES + ("letters",):
        for figure, _, _ in bench.DETAIL:
            ours[(name, figure)] = [0.0021, 0.0019, 0.0023]
            theirs[(name, figure)] = [0.0030, 0.0028, 0.0033]
    sessions = [[0.0002 + 0.00001 * i for i in range(4)] for _ in range(3)]
    ours[("prose", "down_sessions")] = sessions
    theirs[("prose", "down_sessions")] = [[v * 1.1 for v in s] for s in sessions]
    results = {"pager": ours, "less": theirs, "floor": {("prose", "floor"): [0.0014, 0.0015]}}
    start = {"less": [0.0020 + 0.0001 * i for i in range(9)]}
    for build in ("Release", "Debian flags"):
        start[f"pager, {build}"] = [0.0015 + 0.0001 * i for i in range(9)]
        start[f"limit, {build}"] = [0.0014 + 0.0001 * i for i in range(9)]
    builds = [("Release", None, None), ("Debian flags", None, None)]
    servers = []
    for kind in bench.sound.SERVER_KINDS:
        servers.append({
            "kind": kind, "version": f"{kind} 1.0",
            "builds": [{"name": build, "command": [""], "cpu": [0.006, 0.007],
                        "first_sound": [0.012 + 0.0001 * i for i in range(9)], "wall": [35.3, 35.4],
                        "comparisons": []} for build in ("Release", "Debian flags")],
            "peers": [{"name": peer, "command": [peer], "first_sound": [0.011 + 0.0001 * i for i in range(9)]}
                      for peer in bench.sound.PEERS[kind]]})
    servers.append({"kind": "pipewire", "version": "pipewire", "skipped": "pipewire or parec is not installed"})
    bravolt = {"render_samples": bench.sound.EXPECTED_SAMPLES, "servers": servers}
    return results, bravolt, builds, start


class Report(unittest.TestCase):
    def test_prose_is_wrapped_and_says_the_same(self):
        results, bravolt, builds, start = figures()
        wrapped = bench.report(results, bravolt, 3, ("0.1 0.1 0.1", "0.2 0.2 0.2"), start, builds).splitlines()
        whole = bench.wrap_prose
        try:
            bench.wrap_prose = lambda lines: lines
            unwrapped = bench.report(results, bravolt, 3, ("0.1 0.1 0.1", "0.2 0.2 0.2"), start, builds).splitlines()
        finally:
            bench.wrap_prose = whole
        long_prose = [p for p in paragraphs(unwrapped) if len(p) > WIDTH]
        self.assertGreaterEqual(len(long_prose), 2, "the figures make no long paragraph to wrap")
        self.assertEqual(paragraphs(wrapped), paragraphs(unwrapped))
        for line in wrapped:
            if not line.startswith(("|", "- ")):
                self.assertLessEqual(len(line), WIDTH, line)
        rows = [line for line in unwrapped if line.startswith("|")]
        self.assertEqual([line for line in wrapped if line.startswith("|")], rows)
        self.assertTrue(rows)


class BravoltFigures(unittest.TestCase):
    def test_percentile_is_the_nearest_rank(self):
        # (values, fraction, expected)
        cases = [
            (list(range(1, 51)), 0.9, 45),   # 50 starts: the 45th value
            (list(range(50, 0, -1)), 0.9, 45),  # whatever the order they came in
            (list(range(1, 11)), 0.9, 9),
            (list(range(1, 12)), 0.9, 10),   # 9.9 of 11 rounds up to the 10th
            ([7], 0.9, 7),
            ([3, 1, 2], 1.0, 3),
        ]
        for values, fraction, expected in cases:
            with self.subTest(values=values, fraction=fraction):
                self.assertEqual(bench.percentile(values, fraction), expected)

    def test_first_sound_is_judged_on_every_start(self):
        fast = [0.012] * 49
        self.assertEqual(bench.first_sound_verdict(fast + [0.025]), "met")
        # One slow start of fifty misses the target, though median and 90th
        # percentile meet it.
        self.assertEqual(bench.first_sound_verdict(fast + [0.060]), "**missed** in 1 of 50 starts")

    def test_first_sound_against_a_peer(self):
        # (bravolt's starts, the peer's in the same rounds, verdict on the median,
        # verdict on the maximum)
        peer = [0.006] * 50
        cases = [
            ("equal", [0.006] * 50, "met", "met"),
            # Two pieces of 2 ms later in every round: the interval lies above 2 ms.
            ("later by 4 ms", [0.010] * 50, "**missed**", "met"),
            # Later by 2 ms at most in every round: the target holds at its edge.
            ("later by 2 ms", [0.008] * 50, "met", "met"),
            # Half the rounds equal, half 4 ms later: the interval holds 2 ms.
            ("undecided", [0.006, 0.010] * 25, "undecided: more starts", "met"),
            # The median equal, one start 10 ms slower than the peer's slowest.
            ("one slow start", [0.006] * 49 + [0.016], "met", "**missed**"),
        ]
        for name, ours, on_median, on_maximum in cases:
            with self.subTest(name):
                (_, judged_median), (cells, judged_maximum) = bench.against_peer(ours, peer)
                self.assertEqual(judged_median, on_median)
                self.assertEqual(judged_maximum, on_maximum)
        (_, _), (cells, _) = bench.against_peer([0.006] * 49 + [0.016], peer)
        self.assertEqual(cells, "16.00 ms vs 6.00 ms: +10.00 ms")

    def test_where_a_recording_parts_from_the_render(self):
        # (first difference, shift found behind it, the words)
        cases = [
            (None, None, ""),
            (3.5, None, ", from 3.500 s of the tune on"),
            (3.5, 0, ", from 3.500 s on: other samples in place of the render's, then in step with it again"),
            (3.5, 256, ", from 3.500 s on: a gap of 256 samples of silence, the rest equal but later"),
            (3.5, -256, ", from 3.500 s on: 256 samples lost, the rest equal but earlier"),
        ]
        for at, shift, expected in cases:
            with self.subTest(shift=shift):
                self.assertEqual(bench.where({"first_difference_seconds": at, "shift_samples": shift}), expected)

    def test_cpu_is_judged_on_every_play(self):
        # (plays, verdict)
        cases = [
            ([0.006, 0.0099, 0.01], "met"),
            ([0.006, 0.008, 0.012], "**missed** in 1 of 3 plays"),
            ([0.011, 0.012, 0.006], "**missed**"),
        ]
        for plays, expected in cases:
            with self.subTest(plays=plays):
                self.assertEqual(bench.cpu_cells(plays)[1], expected)
        self.assertEqual(bench.cpu_cells([0.006, 0.0099, 0.0071])[0], "0.71 % (0.60 – 0.99 %)")

    def test_each_build_has_its_rows_on_each_server(self):
        _, bravolt, _, _ = figures()
        lines = bench.bravolt_rows(bravolt)
        # Each server's section holds its own rows; the one not installed says so.
        sections, current = {}, None
        for line in lines:
            if line.startswith("### "):
                current = line
                sections[current] = []
            elif current:
                sections[current].append(line)
        self.assertEqual(list(sections), ["### On PulseAudio 1.0", "### On PipeWire 1.0", "### On PipeWire"])
        self.assertEqual(sections["### On PipeWire"], ["", "Not measured: pipewire or parec is not installed."])
        for title, kind in (("### On PulseAudio 1.0", "pulseaudio"), ("### On PipeWire 1.0", "pipewire")):
            rows = [r for r in sections[title] if r.startswith("| ")]
            for build in ("Release", "Debian flags"):
                self.assertEqual(sum(1 for r in rows if r.startswith(f"| bravolt, {build} |")), 1, title)
                self.assertEqual(sum(1 for r in rows if r.startswith("| First sound, the slowest")
                                     and f"| {build} |" in r), 1, title)
                self.assertEqual(sum(1 for r in rows if r.startswith("| CPU time") and f"| {build} |" in r), 1, title)
                for peer in bench.sound.PEERS[kind]:
                    for what in ("medians", "maxima"):
                        self.assertEqual(sum(1 for r in rows if r.startswith(f"| First sound against {peer}: {what}")
                                             and f"| {build} |" in r), 1, title)
            for peer in bench.sound.PEERS[kind]:
                self.assertEqual(sum(1 for r in rows if r.startswith(f"| {peer} |")), 1, title)


if __name__ == "__main__":
    unittest.main()
