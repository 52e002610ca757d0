#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The pager against less, side by side, and the tune player's figures.

Runs our pager and less on the same generated files, each on a pseudo-terminal of
80 x 25 of its own, alternating the two programs at every step, and reports the
medians and the ratio ours / less: the time to the first page, the latency and the
bytes written for one PgDn and for one Down, a search that finds nothing, the time
from the quit key to the end of the process, and the peak resident memory. The
start-up gets runs of its own: the pager's first page against less's and against
the limit (bench/limit.c), for each build given (the Release build and the build
with Debian's flags). Then it plays each build of bravolt on a private sound
server and reports its CPU time per wall second, the time to its first sound
(median, 90th percentile and maximum of its starts) and the length of what it
rendered. The results go to a Markdown file; bench/README.md describes the method.

Only the Python standard library is used.
"""

import argparse
import datetime
import math
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import sound  # noqa: E402
import texts  # noqa: E402
from terminal import ProtocolTerminalAnswers, SessionError, TerminalSession  # noqa: E402

# What an xterm sends with its keypad in application mode, as both programs ask.
KEY_PGDN = b"\x1b[6~"
KEY_DOWN = b"\x1bOB"
KEY_ENTER = b"\r"
# Esc on a terminal with the progressive keyboard protocol's "disambiguate" flag.
KEY_ESC_PROTOCOL = b"\x1b[27u"

COLUMNS, ROWS = 80, 25

# Escape sequences and control bytes, removed before a text is looked for in the
# output, so that colour changes inside it do not hide it.
_CONTROLS = re.compile(rb"\x1b\[[0-9;?>=]*[ -/]*[@-~]|\x1b[()*+][0-9A-Za-z]|\x1b[=>78MDEc]|[\x00-\x08\x0e-\x1f]")


class Program:
    """How the bench starts, drives and recognises one of the two pagers."""

    def __init__(self, name, path, quit_key, not_found, first_page):
        self.name = name
        self.path = path
        self.quit_key = quit_key      # the key that ends it
        self.not_found = not_found    # the text it shows when a search finds nothing
        self.first_page = first_page  # file name -> a text on its first page, drawn last


def pager_program(path):
    # The last row of the first page that holds a known text: file line 22 under
    # the top banner; the one line of the file without CR is followed by the end
    # banner; the file of a's has only the top banner to tell.
    return Program("pager", path, b"\x1b", b"Not Found!",
                   lambda name: {"prose": b"00022", "uniform": b"00022", "long-lines": b"00022",
                                 "no-cr": b"End", "letters": b"Top"}[name])


def less_program(path):
    # less ends its first page with the prompt, which at the start is the file name.
    return Program("less", path, b"q", b"Pattern not found",
                   lambda name: (name + ".txt").encode())


def limit_program(path):
    # The limit writes the file's first 23 lines, so file line 23 is its last row.
    return Program("limit", path, None, None, lambda name: b"00023")


def session_env(home):
    """The environment both programs run in: no settings of the user's, UTF-8, and
    for less no options, no history file, no input preprocessor and the secure
    mode (which also keeps lesskey files of the user away)."""
    return {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "HOME": home,
        "TERM": "xterm-256color",
        "LANG": "C.UTF-8",
        "LESSHISTFILE": "-",
        "LESSSECURE": "1",
    }


def visible(data):
    return _CONTROLS.sub(b"", data)


class _VisibleText:
    """Looks for a text in output bytes as they would read on the screen."""

    def __init__(self, text):
        self.text = text

    def __call__(self, data):
        return self.text in visible(data)


def key_response(session, key):
    """Sends one key; returns (seconds, bytes) of what it drew, (None, 0) for nothing."""
    at = session.send(key)
    reply = session.respond(at, quiet_start=1.0)
    if reply is None:
        return None, 0
    return reply.seconds, reply.byte_count


def run_page(program, file_path, name, env, wrap=None):
    """Starts `program` on a file, waits for the first page, presses PgDn, then Down,
    then the quit key. Returns the figures of that session."""
    argv = [program.path, file_path]
    if wrap:
        argv = wrap + argv
    with TerminalSession(argv, env, COLUMNS, ROWS) as session:
        first = session.respond(session.started, until=_VisibleText(program.first_page(name)))
        pgdn, pgdn_bytes = key_response(session, KEY_PGDN)
        down, down_bytes = key_response(session, KEY_DOWN)
        at = session.send(program.quit_key)
        quit_seconds = session.wait_exit(at)
        check_status(program, session)
    return {"first_page": first.seconds, "first_page_bytes": first.byte_count,
            "pgdn": pgdn, "pgdn_bytes": pgdn_bytes, "down": down, "down_bytes": down_bytes,
            "quit": quit_seconds, "cpu": cpu_seconds(session)}


def run_search(program, file_path, name, env, wrap=None):
    """Starts `program`, types the search key and the search text, and times from
    Enter to the message that nothing was found; then quits."""
    argv = [program.path, file_path]
    if wrap:
        argv = wrap + argv
    with TerminalSession(argv, env, COLUMNS, ROWS) as session:
        session.respond(session.started, until=_VisibleText(program.first_page(name)))
        # The search key, then the text once the prompt is up (our pager drops keys
        # typed ahead of its prompt), then Enter.
        session.respond(session.send(b"/"))
        session.respond(session.send(texts.SEARCH_TEXT))
        at = session.send(KEY_ENTER)
        found = session.respond(at, until=_VisibleText(program.not_found))
        session.wait_exit(session.send(program.quit_key))
        check_status(program, session)
    return {"search": found.seconds, "search_cpu": cpu_seconds(session)}


# Downs timed in each session of the Down series, and sessions of each program in a
# run. The keys of one session share the places the program and its terminal got on
# the machine, which move a session's figures together by tens of per cent; so the
# sessions, not the keys, are what the interval of the series counts.
DOWNS_PER_SESSION = 20
DOWN_SESSIONS_PER_RUN = 6


def run_downs(program, file_path, name, env):
    """Starts `program`, then times DOWNS_PER_SESSION Down keys one after another."""
    with TerminalSession([program.path, file_path], env, COLUMNS, ROWS) as session:
        session.respond(session.started, until=_VisibleText(program.first_page(name)))
        latencies = [key_response(session, KEY_DOWN)[0] for _ in range(DOWNS_PER_SESSION)]
        session.wait_exit(session.send(program.quit_key))
        check_status(program, session)
    return latencies


# Sessions of our pager in each run that time the quit on a terminal with the
# progressive keyboard protocol.
PROTOCOL_QUITS_PER_RUN = 5


def run_protocol_quit(program, file_path, name, env):
    """Starts `program` on a terminal that answers as one with the progressive
    keyboard protocol does (ProtocolTerminalAnswers), waits for its first page and
    for it to push the protocol's flag, then times Esc, sent as that terminal sends
    it (ESC [ 27 u), to the end of the process."""
    answers = ProtocolTerminalAnswers()
    with TerminalSession([program.path, file_path], env, COLUMNS, ROWS, answers=answers) as session:
        session.respond(session.started, until=_VisibleText(program.first_page(name)))
        if not answers.pushed:
            raise SessionError(f"{program.name} did not turn the keyboard protocol on")
        seconds = session.wait_exit(session.send(KEY_ESC_PROTOCOL))
        check_status(program, session)
    return seconds


def cpu_seconds(session):
    """User and system time of the whole session. Unlike the memory high-water mark,
    these are the program's own even though Python spawned it."""
    return session.rusage.ru_utime + session.rusage.ru_stime


def run_floor(env):
    """The start of a program that only writes one word to the terminal and ends
    (/bin/echo, linked against libc alone): what starting any program costs on this
    harness, below which no first page can come."""
    with TerminalSession(["/bin/echo", "Drawn"], env, COLUMNS, ROWS) as session:
        seconds = session.arrival_of(session.started, b"Drawn")
        session.wait_exit(session.started)
    return {"floor": seconds}


def run_start(program, file_path, name, env):
    """The start alone: from the spawn to the last byte of the first page. The limit
    ends as soon as it has written, the pagers are quit."""
    with TerminalSession([program.path, file_path], env, COLUMNS, ROWS) as session:
        if program.quit_key is None:
            seconds = session.arrival_of(session.started, program.first_page(name))
            session.wait_exit(session.started)
        else:
            seconds = session.respond(session.started, until=_VisibleText(program.first_page(name))).seconds
            session.wait_exit(session.send(program.quit_key))
        check_status(program, session)
    return seconds


def check_status(program, session):
    code = os.waitstatus_to_exitcode(session.status)
    if code != 0:
        raise SessionError(f"{program.name} ended with status {code}")


def peak_memory(program, file_path, name, env, scenario, directory):
    """Runs a scenario under GNU time and gives the program's ru_maxrss in KiB.

    The rusage that the harness itself gets from wait4 is no use here: a process
    that Python spawns inherits the high-water mark of Python's memory across the
    exec. GNU time, a small C program, spawns the program and reports its rusage.
    """
    out = os.path.join(directory, "rss")
    scenario(program, file_path, name, env, wrap=["/usr/bin/time", "-f", "%M", "-o", out])
    with open(out) as report:
        return int(report.read().split()[-1])


# ---- The pager runs ------------------------------------------------------------------

PAGE_FILES = ("prose", "uniform", "long-lines", "no-cr")


def bench_pagers(programs, runs, directory, progress):
    """Runs every scenario `runs` times for each program, alternating which goes
    first. Returns {program name: {(file, figure): [values]}}."""
    env = session_env(directory)
    paths = {}
    for name, data in texts.make_all().items():
        paths[name] = os.path.join(directory, name + ".txt")
        with open(paths[name], "wb") as f:
            f.write(data)
    results = {p.name: {} for p in programs}

    def add(program, name, figures):
        for figure, value in figures.items():
            results[program.name].setdefault((name, figure), []).append(value)

    floor = results.setdefault("floor", {})
    for run in range(runs):
        order = programs if run % 2 == 0 else programs[::-1]
        floor.setdefault(("prose", "floor"), []).append(run_floor(env)["floor"])
        for name in PAGE_FILES:
            for program in order:
                add(program, name, run_page(program, paths[name], name, env))
        for program in order:
            add(program, "letters", run_search(program, paths["letters"], "letters", env))
        for _ in range(DOWN_SESSIONS_PER_RUN):
            for program in order:
                results[program.name].setdefault(("prose", "down_sessions"), []).append(
                    run_downs(program, paths["prose"], "prose", env))
        for program in programs:
            if program.name == "pager":
                for _ in range(PROTOCOL_QUITS_PER_RUN):
                    add(program, "prose", {"quit_protocol": run_protocol_quit(program, paths["prose"], "prose", env)})
        for program in order:
            add(program, "prose", {"rss": peak_memory(program, paths["prose"], "prose", env, run_page, directory)})
            add(program, "letters", {"rss": peak_memory(program, paths["letters"], "letters", env,
                                                        run_search, directory)})
        progress(f"run {run + 1} of {runs} done")
    return results


def bench_start(builds, less, runs, directory, progress):
    """Starts less and, for each build, its pager and its limit on the prose file,
    `runs` times, in an order that rotates at every run so that no program is
    always first after the harness's own work. Returns {program label: [seconds]};
    the values of one run index of two programs were measured next to each other."""
    env = session_env(directory)
    path = os.path.join(directory, "prose.txt")
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(texts.make_all()["prose"])
    entries = [("less", less)]
    for build, pager, limit in builds:
        entries += [(f"pager, {build}", pager), (f"limit, {build}", limit)]
    times = {label: [] for label, _ in entries}
    for run in range(runs):
        shift = run % len(entries)
        for label, program in entries[shift:] + entries[:shift]:
            times[label].append(run_start(program, path, "prose", env))
        if (run + 1) % 10 == 0 or run + 1 == runs:
            progress(f"start-up run {run + 1} of {runs} done")
    return times


# ---- bravolt -------------------------------------------------------------------------

def bench_bravolt(builds, bravolt_wav, starts, plays, directory, progress, kinds=None):
    """Plays each build of bravolt (`builds`: (name, path)) on a private server of
    each kind in `kinds` (default: every kind whose programs are installed), one
    server after the other. On each: `starts` starts timed to the first sound, of
    every build and of the system's own players (sound.PEERS) playing bravolt-wav's
    render of the tune, taking turns in an order that rotates at every round; then
    `plays` whole plays of each build. Returns a dict of the figures ("servers": one
    dict a server, each with "builds" and "peers"), or a reason why none were
    measured."""
    figures = {}
    wav = None
    if bravolt_wav:
        render = sound.render_wav(bravolt_wav, directory)
        figures["render_samples"] = len(render)
        wav = os.path.join(directory, "tune.wav")
    if not builds:
        return figures
    figures["servers"] = []
    for kind in kinds or sound.SERVER_KINDS:
        server_figures = {"kind": kind, "version": sound.server_version(kind)}
        figures["servers"].append(server_figures)
        if not sound.tools_present(kind):
            server_figures["skipped"] = f"{kind} or parec is not installed"
            continue
        measured = [{"name": name, "command": [path], "first_sound": [], "cpu": [], "wall": [], "comparisons": []}
                    for name, path in builds]
        peers = []
        for peer in sound.PEERS[kind]:
            command = sound.peer_command(peer, wav) if wav else None
            if command:
                peers.append({"name": peer, "command": command, "first_sound": []})
        server_figures.update(builds=measured, peers=peers)
        entries = measured + peers
        with sound.SoundServer(kind) as server:
            for i in range(starts):
                shift = i % len(entries)
                for entry in entries[shift:] + entries[:shift]:
                    result = sound.play(server, entry["command"], whole=False, piece_ms=sound.START_PIECE_MS)
                    entry["first_sound"].append(result["first_sound"])
                if (i + 1) % 10 == 0 or i + 1 == starts:
                    progress(f"bravolt on {kind}: start {i + 1} of {starts} done")
            for i in range(plays):
                for build in measured if i % 2 == 0 else measured[::-1]:
                    result = sound.play(server, build["command"], whole=True)
                    build["cpu"].append(result["cpu"])
                    build["wall"].append(result["wall"])
                    if bravolt_wav:
                        build["comparisons"].append(sound.compare(result["recording"], render))
                progress(f"bravolt on {kind}: play {i + 1} of {plays} done")
    return figures


# ---- The report ----------------------------------------------------------------------

def load_average():
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "unknown"


def commit():
    """The commit of the tree the bench ran in, marked when it had changes."""
    here = os.path.dirname(os.path.abspath(__file__))
    if not shutil.which("git"):
        return "unknown (no git)"
    head = subprocess.run(["git", "-C", here, "rev-parse", "--short", "HEAD"], capture_output=True, text=True)
    if head.returncode != 0:
        return "unknown"
    dirty = subprocess.run(["git", "-C", here, "status", "--porcelain", "--untracked-files=no"],
                           capture_output=True, text=True).stdout.strip()
    return head.stdout.strip() + (" with local changes" if dirty else "")


def machine():
    """A few lines that say what the figures were measured on."""
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    less = subprocess.run(["less", "--version"], capture_output=True, text=True).stdout.splitlines() \
        if shutil.which("less") else []
    # The servers the bench starts for bravolt, where they are installed.
    servers = ", ".join(sound.server_version(kind) if shutil.which(sound.server_program(kind)) else
                        f"{kind}, not installed" for kind in sound.SERVER_KINDS)
    return [
        ("CPU", f"{cpu}, {os.cpu_count()} logical cores"),
        ("Kernel", f"{platform.system()} {platform.release()}"),
        ("less", less[0] if less else "not found"),
        ("Sound servers", servers),
        ("Python", platform.python_version()),
        ("Commit", commit()),
    ]


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def spread(values):
    values = [v for v in values if v is not None]
    return (min(values), max(values)) if values else None


def fmt_ms(seconds):
    return "—" if seconds is None else f"{seconds * 1000:.2f} ms"


def fmt_number(value):
    return "—" if value is None else f"{value:,.0f}"


def fmt_ratio(ours, theirs):
    if ours is None or theirs in (None, 0):
        return None
    return ours / theirs


# (figure, file, label, formatter, target ratio or None, absolute target or None)
HEADLINE = [
    ("first_page", "prose", "Start to first page", fmt_ms, 0.8, None),
    ("pgdn", "prose", "PgDn latency", fmt_ms, 1.0, None),
    ("pgdn_bytes", "uniform", "Bytes written for PgDn", fmt_number, 1.0, None),
    ("down", "prose", "Down latency", fmt_ms, 1.0, None),
    ("down_bytes", "uniform", "Bytes written for Down", fmt_number, 1.0, None),
    ("search", "letters", "Search that finds nothing", fmt_ms, 0.2, None),
    ("quit", "prose", "Quit key to exit", fmt_ms, None, 0.030),
    ("quit_protocol", "prose", "Esc to exit, terminal with the keyboard protocol", fmt_ms, None, 0.002),
    ("rss", "prose", "Peak resident memory (KiB), paging", fmt_number, 1.0, None),
    ("rss", "letters", "Peak resident memory (KiB), searching", fmt_number, 1.0, None),
]

DETAIL = [
    ("first_page", "Start to first page", fmt_ms),
    ("first_page_bytes", "Bytes of the first page", fmt_number),
    ("pgdn", "PgDn latency", fmt_ms),
    ("pgdn_bytes", "Bytes for PgDn", fmt_number),
    ("down", "Down latency", fmt_ms),
    ("down_bytes", "Bytes for Down", fmt_number),
    ("quit", "Quit key to exit", fmt_ms),
    ("quit_protocol", "Esc to exit, terminal with the keyboard protocol", fmt_ms),
    ("cpu", "CPU time of the session (start, PgDn, Down, quit)", fmt_ms),
    ("search", "Search that finds nothing", fmt_ms),
    ("search_cpu", "CPU time of the search session", fmt_ms),
    ("rss", "Peak resident memory (KiB)", fmt_number),
]


def verdict(ratio, ours, target_ratio, target_absolute):
    if target_absolute is not None:
        if ours is None:
            return "—"
        return "met" if ours <= target_absolute else "**missed**"
    if ratio is None:
        return "—"
    return "met" if ratio <= target_ratio else "**missed**"


# The width of the report's prose: its paragraphs are wrapped, as the project's other
# documents are; table rows, headings and list items stay one line each.
PROSE_WIDTH = 88


def starts_markup(word):
    """Whether a line that began with `word` would read as Markdown markup: a list
    item, a heading, a quote, a table row or a heading's underline."""
    return re.match(r"[-+*>#|=]|\d+[.)]$", word) is not None


def wrap_prose(lines, width=PROSE_WIDTH):
    """`lines` with every paragraph line longer than `width` broken at blanks into
    lines of at most `width` characters (a longer word stays whole), never so that a
    line starts with a word that reads as markup."""
    wrapped = []
    for line in lines:
        if len(line) <= width or starts_markup(line.split(" ", 1)[0]):
            wrapped.append(line)
            continue
        current = []
        for word in line.split(" "):
            if current and len(" ".join(current + [word])) > width and not starts_markup(word):
                wrapped.append(" ".join(current))
                current = []
            current.append(word)
        wrapped.append(" ".join(current))
    return wrapped


def report(results, bravolt, runs, loads, start=None, builds=()):
    ours = results.get("pager", {})
    theirs = results.get("less", {})
    lines = ["# Benchmark results", "",
             f"Measured by `scripts/bench` on {datetime.date.today().isoformat()}; "
             f"{runs} runs of each program, alternating; figures are medians. "
             "The method is in bench/README.md.", "",
             "| Machine | |", "|---|---|"]
    lines += [f"| {k} | {v} |" for k, v in machine()]
    lines.append(f"| Load average (1, 5, 15 min) | {loads[0]} at the start, {loads[1]} at the end |")
    lines += ["", "## Against the targets", "",
              "| Figure | File | pager | less | pager / less | Target | |",
              "|---|---|---:|---:|---:|---|---|"]
    for figure, name, label, fmt, target_ratio, target_absolute in HEADLINE:
        a = median(ours.get((name, figure), []))
        b = median(theirs.get((name, figure), []))
        ratio = fmt_ratio(a, b)
        target = f"≤ {target_ratio:g}" if target_absolute is None else f"≤ {target_absolute * 1000:g} ms"
        judged = verdict(ratio, a, target_ratio, target_absolute)
        series = down_series(ours, theirs) if figure == "down" else None
        if figure == "first_page":
            # The start-up has runs of its own, the pager's first page next to less's:
            # the first build's ratio of those decides, as in the start-up section.
            judged_start = start_ratio(start, builds[0][0], "less", target_ratio) if start and builds else None
            if judged_start is None:
                a = b = ratio = None
                judged = "—"
            else:
                a = median(start.get(f"pager, {builds[0][0]}", []))
                b = median(start.get("less", []))
                ratio, interval, judged = judged_start
                label = f"{label} ({len(start['less'])} starts, {builds[0][0]}, see below)"
                if interval:
                    judged += f" (interval {interval[0]:.2f} – {interval[1]:.2f})"
        elif series:
            # One Down a run is too few to tell 1.0 from a few per cent either side:
            # the series of Downs decides, by the interval of its ratio.
            a_series, b_series, low, high, _ = series
            a, b = statistics.median(a_series), statistics.median(b_series)
            ratio = a / b
            label = f"{label} ({len(a_series)} keys, see below)"
            judged = "met" if high <= target_ratio else "**missed**" if low > target_ratio else "undecided"
        lines.append(f"| {label} | {name} | {fmt(a)} | {fmt(b)} | "
                     f"{'—' if ratio is None else f'{ratio:.2f}'} | {target} | {judged} |")
    floor = median(results.get("floor", {}).get(("prose", "floor"), []))
    less_first = median(theirs.get(("prose", "first_page"), []))
    if floor is not None and less_first:
        lines += ["", f"For scale: a program that only writes one word to the terminal and ends "
                  f"(`/bin/echo` of coreutils: libc, its locale set up, one write) shows it {fmt_ms(floor)} after the start, "
                  f"{floor / less_first:.2f} of less's first page, on the same harness in the same runs."]
    lines += down_series_rows(ours, theirs)
    lines += quit_rows(ours, theirs)
    lines += start_rows(start, builds)
    lines += bravolt_rows(bravolt)
    lines += ["", "## Every figure, per file", "",
              "Medians, with the lowest and the highest value of the runs in brackets.", "",
              "| File | Figure | pager | less | pager / less |", "|---|---|---:|---:|---:|"]
    for name in PAGE_FILES + ("letters",):
        for figure, label, fmt in DETAIL:
            a_values = ours.get((name, figure), [])
            b_values = theirs.get((name, figure), [])
            if not a_values and not b_values:
                continue
            a, b = median(a_values), median(b_values)
            ratio = fmt_ratio(a, b)
            # The start-up is compared in its own section, by its own runs.
            shown = "see start-up" if figure == "first_page" else "—" if ratio is None else f"{ratio:.2f}"
            lines.append(f"| {name} | {label} | {fmt(a)}{bracket(a_values, fmt)} | {fmt(b)}{bracket(b_values, fmt)} | "
                         f"{shown} |")
    lines += ["", "Files:", ""]
    lines += [f"- {name}: {texts.DESCRIPTIONS[name]}" for name in PAGE_FILES + ("letters",)]
    return "\n".join(wrap_prose(lines)) + "\n"


def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


def ratio_interval(ours, theirs, draws=2000):
    """A 95 % bootstrap interval of the ratio of the two medians of all keys, from
    lists of sessions: whole sessions are drawn again, since the keys within one are
    not independent (a fixed seed, so a report can be made again from the same
    figures)."""
    pick = random.Random(1)

    def pooled_median(sessions):
        return statistics.median([v for s in pick.choices(sessions, k=len(sessions)) for v in s])

    ratios = sorted(pooled_median(ours) / pooled_median(theirs) for _ in range(draws))
    return ratios[int(0.025 * draws)], ratios[int(0.975 * draws) - 1]


def down_series(ours, theirs):
    """Every Down key of the series of both programs, with the 95 % interval of the
    ratio of their medians and the count of sessions; None when the series is too
    short."""
    def sessions(results):
        kept = [[v for v in s if v is not None] for s in results.get(("prose", "down_sessions"), [])]
        return [s for s in kept if s]
    a_sessions, b_sessions = sessions(ours), sessions(theirs)
    a = [v for s in a_sessions for v in s]
    b = [v for s in b_sessions for v in s]
    if len(a_sessions) < 2 or len(b_sessions) < 2 or len(a) < 4 or len(b) < 4:
        return None
    return (a, b) + ratio_interval(a_sessions, b_sessions) + (min(len(a_sessions), len(b_sessions)),)


def down_series_rows(ours, theirs):
    """The Down series: every Down key of every run, medians with quartiles and
    range, and whether the ratio of the medians lies below or above 1.0."""
    series = down_series(ours, theirs)
    if series is None:
        return []
    a, b, low, high, count = series
    side = "below 1.0" if high < 1 else "above 1.0" if low > 1 else "not distinguishable from 1.0"
    rows = ["", "## Down latency against less", "",
            f"{DOWNS_PER_SESSION} Down keys in each session on prose, {DOWN_SESSIONS_PER_RUN} sessions per program "
            f"and run ({count} of each in all).", "",
            "| Program | Keys | Median | Quartiles | Range |", "|---|---:|---:|---:|---:|"]
    for label, values in (("pager", a), ("less", b)):
        q1, q3 = quartiles(values)
        rows.append(f"| {label} | {len(values)} | {fmt_ms(statistics.median(values))} | "
                    f"{fmt_ms(q1)} – {fmt_ms(q3)} | {fmt_ms(min(values))} – {fmt_ms(max(values))} |")
    rows += ["", f"pager / less, medians: {statistics.median(a) / statistics.median(b):.2f} "
             f"(95 % interval, drawing sessions again: {low:.2f} – {high:.2f}): {side}."]
    return rows
def quit_rows(ours, theirs):
    """The quit figures: our pager's Esc on the plain pseudo-terminal (the page
    sessions of every file, where it comes after PgDn and Down) and on one that
    answers as a terminal with the keyboard protocol does, and less's q, each with
    its median, quartiles and range."""
    def pooled(results, figure):
        return [v for (name, f), values in results.items() if f == figure for v in values if v is not None]

    series = [("pager, Esc, plain terminal (short wait)", pooled(ours, "quit")),
              ("pager, Esc as ESC [ 27 u, keyboard protocol", pooled(ours, "quit_protocol")),
              ("less, q", pooled(theirs, "quit"))]
    series = [(label, values) for label, values in series if len(values) >= 2]
    if not series:
        return []
    rows = ["", "## Quit key to exit", "",
            "From just before the key to the end of the process. The plain terminal's figures pool the page sessions "
            f"of every file; the keyboard protocol's come from {PROTOCOL_QUITS_PER_RUN} sessions per run on a "
            "pseudo-terminal that answers as kitty does (flags 0, then the device attributes), Esc sent once the "
            "pager has pushed the protocol's flag.", "",
            "| Program and terminal | Quits | Median | Quartiles | Range |", "|---|---:|---:|---:|---:|"]
    for label, values in series:
        q1, q3 = quartiles(values)
        rows.append(f"| {label} | {len(values)} | {fmt_ms(statistics.median(values))} | "
                    f"{fmt_ms(q1)} – {fmt_ms(q3)} | {fmt_ms(min(values))} – {fmt_ms(max(values))} |")
    return rows


def median_interval(values):
    """A distribution-free 95 % confidence interval of the median: the order
    statistics between which the median lies with at least 95 % probability
    (binomial, p = 1/2). None for fewer than 6 values."""
    values = sorted(v for v in values if v is not None)
    n = len(values)
    if n < 6:
        return None
    # The largest k with P(X < k) <= 2.5 %, X ~ Binomial(n, 1/2).
    cumulative, k = 0.0, 0
    while True:
        p = math.comb(n, k) / 2 ** n
        if cumulative + p > 0.025:
            break
        cumulative += p
        k += 1
    if k == 0:
        return None
    return values[k - 1], values[n - k]


# Start-up goals: the first page against less's and against the limit's.
START_GOALS = (("less", 0.8), ("limit", 1.15))


def start_ratio(times, build, other, goal):
    """The start-up of one build's pager against `other` ("less" or "limit"): the
    median of the ratios of the runs, each pair measured next to each other, its
    95 % interval and the verdict on `goal`; None without runs. The one statistic of
    the start-up, in the headline table as in the start-up section."""
    pager = times.get(f"pager, {build}", [])
    base = times.get("less" if other == "less" else f"limit, {build}", [])
    ratios = [a / b for a, b in zip(pager, base) if a and b]
    if not ratios:
        return None
    m = median(ratios)
    interval = median_interval(ratios)
    if interval is None:
        judged = "met" if m <= goal else "**missed**"
    elif interval[1] <= goal:
        judged = "met"
    elif interval[0] > goal:
        judged = "**missed**"
    else:
        judged = "undecided: more runs"
    return m, interval, judged


def start_rows(times, builds):
    """The start-up section: per build the pager's and the limit's first page, and
    less's; the ratios of the runs paired by run index, with their medians and a 95 %
    interval of the median, so that each goal reads as met, missed or undecided."""
    if not times:
        return []
    less = times.get("less", [])
    runs = len(less)
    lines = ["", "## Start-up: the first page against less and the limit", "",
             f"{runs} starts of each program on the prose file, in an order that rotates at every run. "
             "The limit (bench/limit.c) is the least a terminal pager does before its first page, as a "
             "minimal C program linked against the shared terminfo and C libraries: it reads the file and "
             "the terminal description and writes one screen (clear, 23 lines placed with cup), then ends. "
             "Each build's limit is compiled and linked with that build's flags. "
             "Times are medians with the lowest and highest value; a ratio is the median of the "
             "ratios of the runs (each pair measured next to each other), with a 95 % confidence interval "
             "of that median in brackets: a goal is met when the whole interval lies at or below it.", "",
             "| Build | pager | limit | less | pager / less (goal ≤ 0.8) | | pager / limit (goal ≤ 1.15) | |",
             "|---|---:|---:|---:|---:|---|---:|---|"]
    for build, _, _ in builds:
        pager = times.get(f"pager, {build}", [])
        limit = times.get(f"limit, {build}", [])
        cells = [build] + [f"{fmt_ms(median(v))}{bracket(v, fmt_ms)}" for v in (pager, limit, less)]
        for other, goal in START_GOALS:
            judged = start_ratio(times, build, other, goal)
            if judged is None:
                cells += ["—", "—"]
                continue
            m, interval, verdict_text = judged
            cells += [f"{m:.2f}" + (f" ({interval[0]:.2f} – {interval[1]:.2f})" if interval else ""), verdict_text]
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def bracket(values, fmt):
    s = spread(values)
    if s is None or len(values) < 2:
        return ""
    return f" ({fmt(s[0])} – {fmt(s[1])})"


def where(comparison):
    """Where a recording parts from the render, in words."""
    at = comparison.get("first_difference_seconds")
    if at is None:
        return ""
    shift = comparison.get("shift_samples")
    if shift is None:
        return f", from {at:.3f} s of the tune on"
    if shift == 0:
        # Other samples stand in place of the render's (on PipeWire, with every
        # processor busy, one cycle of silence was seen so), and the recording is in
        # step with it again behind them: nothing came later or earlier.
        return f", from {at:.3f} s on: other samples in place of the render's, then in step with it again"
    if shift > 0:
        return f", from {at:.3f} s on: a gap of {shift} samples of silence, the rest equal but later"
    return f", from {at:.3f} s on: {-shift} samples lost, the rest equal but earlier"


# bravolt's targets: the first sound at most this long after the start, at every
# start, and no later than the system's own player's by more than these at the
# median (the paired differences') and at the maximum; CPU over wall time while the
# tune plays at most this, in every play.
FIRST_SOUND_TARGET = 0.025
PEER_MEDIAN_TARGET = 0.002
PEER_MAXIMUM_TARGET = 0.005
CPU_TARGET = 0.01


def percentile(values, fraction):
    """The nearest-rank percentile: the smallest value with at least `fraction` of
    the values at or below it."""
    ordered = sorted(values)
    return ordered[max(math.ceil(fraction * len(ordered)), 1) - 1]


def first_sound_verdict(values):
    """The target holds for every start or it is missed."""
    over = sum(1 for v in values if v > FIRST_SOUND_TARGET)
    return "met" if over == 0 else f"**missed** in {over} of {len(values)} starts"


def cpu_cells(values):
    """The median with the range, and the verdict: met when every play is within
    the target, missed by the median or in some plays otherwise."""
    cells = f"{median(values) * 100:.2f} %" + (f" ({min(values) * 100:.2f} – {max(values) * 100:.2f} %)"
                                               if len(values) > 1 else "")
    over = sum(1 for v in values if v > CPU_TARGET)
    if over == 0:
        return cells, "met"
    if median(values) > CPU_TARGET:
        return cells, "**missed**"
    return cells, f"**missed** in {over} of {len(values)} plays"


def fmt_signed_ms(seconds):
    return f"{seconds * 1000:+.2f} ms"


def against_peer(ours, theirs):
    """bravolt's starts against a peer's, paired by round: the rows' cells and
    verdicts for the median (the paired differences' median with its 95 % interval:
    met when the whole interval lies at or below the target) and for the maximum
    (the difference of the maxima)."""
    paired = [a - b for a, b in zip(ours, theirs)]
    m = statistics.median(paired)
    interval = median_interval(paired)
    if interval is None:
        judged = "met" if m <= PEER_MEDIAN_TARGET else "**missed**"
        shown = fmt_signed_ms(m)
    else:
        judged = ("met" if interval[1] <= PEER_MEDIAN_TARGET else
                  "**missed**" if interval[0] > PEER_MEDIAN_TARGET else "undecided: more starts")
        shown = f"{fmt_signed_ms(m)} (interval {fmt_signed_ms(interval[0])} – {fmt_signed_ms(interval[1])})"
    medians = (f"{fmt_ms(statistics.median(ours))} vs {fmt_ms(statistics.median(theirs))}; paired differences' "
               f"median {shown}, 90th percentile {fmt_signed_ms(percentile(paired, 0.9))}")
    difference = max(ours) - max(theirs)
    maxima = f"{fmt_ms(max(ours))} vs {fmt_ms(max(theirs))}: {fmt_signed_ms(difference)}"
    return (medians, judged), (maxima, "met" if difference <= PEER_MAXIMUM_TARGET else "**missed**")


def server_rows(server):
    """The section of one server: the first sounds of every program side by side,
    then bravolt's figures against the targets."""
    title = {"pulseaudio": "PulseAudio", "pipewire": "PipeWire"}.get(server["kind"], server["kind"])
    version = server["version"].split(" ", 1)[1] if " " in server["version"] else ""
    lines = ["", f"### On {title} {version}".rstrip(), ""]
    if "skipped" in server:
        return lines + [f"Not measured: {server['skipped']}."]
    builds, peers = server["builds"], server["peers"]
    starts = len(builds[0]["first_sound"]) if builds else 0
    if starts:
        lines += ["First sound at the sink's monitor, from just before the spawn, every program started "
                  f"{starts} times in turn (the order rotating at every round), each start stopped once it "
                  f"had sounded, the monitor recorded in pieces of {sound.START_PIECE_MS} ms. The system's "
                  "players play bravolt-wav's render of the same tune.", "",
                  "| Program | Median | 90th percentile | Maximum | Lowest |", "|---|---:|---:|---:|---:|"]
        for entry in builds + peers:
            v = entry["first_sound"]
            label = f"bravolt, {entry['name']}" if entry in builds else entry["name"]
            lines.append(f"| {label} | {fmt_ms(statistics.median(v))} | {fmt_ms(percentile(v, 0.9))} | "
                         f"{fmt_ms(max(v))} | {fmt_ms(min(v))} |")
        lines.append("")
    lines += ["| Figure | Build | Measured | Target | |", "|---|---|---|---|---|"]
    for build in builds:
        name = build["name"]
        if build["first_sound"]:
            v = build["first_sound"]
            lines.append(f"| First sound, the slowest of {len(v)} starts | {name} | {fmt_ms(max(v))} | "
                         f"≤ {FIRST_SOUND_TARGET * 1000:g} ms at every start | {first_sound_verdict(v)} |")
            for peer in peers:
                (medians, judged_median), (maxima, judged_maximum) = against_peer(v, peer["first_sound"])
                lines.append(f"| First sound against {peer['name']}: medians | {name} | {medians} | "
                             f"≤ +{PEER_MEDIAN_TARGET * 1000:g} ms (paired) | {judged_median} |")
                lines.append(f"| First sound against {peer['name']}: maxima | {name} | {maxima} | "
                             f"≤ +{PEER_MAXIMUM_TARGET * 1000:g} ms | {judged_maximum} |")
        if build["cpu"]:
            cells, judged = cpu_cells(build["cpu"])
            lines.append(f"| CPU time over wall time while playing: median (range) of {len(build['cpu'])} plays "
                         f"| {name} | {cells} | ≤ {CPU_TARGET * 100:g} % in every play | {judged} |")
    for build in builds:
        if build["wall"]:
            lines.append(f"| Wall time of a whole play | {build['name']} | {median(build['wall']):.3f} s | "
                         f"{float(sound.TUNE_UNITS * sound.UNIT_SECONDS):.3f} s of tune | |")
    for build in builds:
        for i, c in enumerate(build["comparisons"]):
            exact = c["differing_samples"] == 0 and c["recorded_sound_samples"] == c["render_sound_samples"]
            lines.append(f"| Play {i + 1}: recorded sound against the render, first to last sounding sample "
                         f"| {build['name']} | {c['recorded_sound_samples']:,} vs {c['render_sound_samples']:,}; "
                         f"{c['differing_samples']:,} samples differ{where(c)} | equal, sample for sample | "
                         f"{'met' if exact else '**missed**'} |")
    if builds and builds[0]["cpu"]:
        lines += ["", f"Then each build played the whole tune {len(builds[0]['cpu'])} times, taking turns, "
                  f"recorded in pieces of {sound.PLAY_PIECE_MS} ms, for the CPU time and the comparison with "
                  "the render."]
    return lines


def bravolt_rows(figures):
    lines = ["", "## bravolt", ""]
    if not figures:
        return lines + ["Not measured (no bravolt given)."]
    if "render_samples" in figures:
        n = figures["render_samples"]
        lines += ["| Figure | Measured | Target | |", "|---|---:|---|---|",
                  f"| Samples rendered by bravolt-wav (48 kHz) | {n:,} | {sound.EXPECTED_SAMPLES:,} "
                  f"(34,560 time units) | {'met' if n == sound.EXPECTED_SAMPLES else '**missed**'} |"]
    for server in figures.get("servers", []):
        lines += server_rows(server)
    return lines


# ---- Entry ---------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pager", help="our pager; without it only less runs")
    parser.add_argument("--limit", help="the limit program (bench/limit.c) of the same build as --pager")
    parser.add_argument("--build", default="Release", help="what the build of --pager is called (default Release)")
    parser.add_argument("--also", nargs=3, action="append", default=[], metavar=("NAME", "PAGER", "LIMIT"),
                        help="one more build of the pager and the limit, timed at the start-up only")
    parser.add_argument("--start-runs", type=int, default=41,
                        help="starts of each program timed for the start-up section (default 41)")
    parser.add_argument("--less", default=shutil.which("less"), help="less (default: from PATH)")
    parser.add_argument("--bravolt", help="bravolt of the build named by --build, played through a private sound "
                        "server")
    parser.add_argument("--also-bravolt", nargs=2, action="append", default=[], metavar=("NAME", "BRAVOLT"),
                        help="one more build of bravolt, measured as --bravolt is")
    parser.add_argument("--bravolt-wav", help="bravolt-wav, for the length of the render")
    parser.add_argument("--runs", type=int, default=9,
                        help="runs of each pager scenario (default 9; 0 with no --pager measures bravolt alone)")
    parser.add_argument("--bravolt-starts", type=int, default=100,
                        help="starts of each bravolt and each system player timed to the first sound, stopped "
                        "then, on each server (default 100)")
    parser.add_argument("--bravolt-plays", type=int, default=5,
                        help="whole plays of each bravolt on each server (default 5)")
    parser.add_argument("--sound-servers", default=",".join(sound.SERVER_KINDS),
                        help="the kinds of server bravolt plays on, one after the other (default "
                        f"{','.join(sound.SERVER_KINDS)}; a kind that is not installed is reported so)")
    parser.add_argument("--out", help="the Markdown file to write (default: standard output)")
    args = parser.parse_args()

    def progress(message):
        print(f"bench: {message}", file=sys.stderr, flush=True)

    programs = []
    if args.pager:
        programs.append(pager_program(os.path.abspath(args.pager)))
    # less runs only in the pager's scenarios and in the start-up; bravolt alone
    # (--runs 0, no pager and limit) is measured where it is not installed.
    if not args.less and (args.runs > 0 or (args.pager and args.limit) or args.also):
        parser.error("less not found")
    programs.append(less_program(args.less))

    directory = tempfile.mkdtemp(prefix="bench-")
    loads = [load_average()]
    try:
        results = bench_pagers(programs, args.runs, directory, progress)
        builds = []
        if args.pager and args.limit:
            builds.append((args.build, pager_program(os.path.abspath(args.pager)),
                           limit_program(os.path.abspath(args.limit))))
        for name, pager, limit in args.also:
            builds.append((name, pager_program(os.path.abspath(pager)), limit_program(os.path.abspath(limit))))
        start = bench_start(builds, less_program(args.less), args.start_runs, directory, progress) if builds else None
        bravolts = ([(args.build, os.path.abspath(args.bravolt))] if args.bravolt else []) + \
            [(name, os.path.abspath(path)) for name, path in args.also_bravolt]
        kinds = [k for k in args.sound_servers.split(",") if k]
        unknown = [k for k in kinds if k not in sound.SERVER_KINDS]
        if unknown:
            parser.error(f"--sound-servers: unknown kind {unknown[0]}")
        bravolt = bench_bravolt(bravolts, args.bravolt_wav and os.path.abspath(args.bravolt_wav),
                                args.bravolt_starts, args.bravolt_plays, directory, progress, kinds)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    loads.append(load_average())
    text = report(results, bravolt, args.runs, loads, start, builds)
    if args.out:
        with open(args.out, "w") as out:
            out.write(text)
        progress(f"wrote {args.out}")
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
