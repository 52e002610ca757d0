# SPDX-License-Identifier: MIT
"""What a test run leaves behind. `snapshot FILE` notes the entries of the places a
test could leave something in: the home folder (two levels), the temporary folder,
the tmux socket folder (/tmp/tmux-UID), the runtime folder (/run/user/UID) and man's
cat pages; `compare FILE` lists what the run made or changed there since, fails if
there is anything, and removes FILE.

How much can be blamed on the run depends on where it runs:
- isolated (isolate.py, PB_ISOLATION set): the run has a /tmp of its own and sees
  the other places through overlays whose upper layers hold exactly what it wrote.
  Every new, changed or removed entry there is the run's, and is reported.
- otherwise: the places are shared with every other program of the machine (a shell
  writing ~/.bash_history, a browser's files in /tmp) and with the run's own output
  (`scripts/test > ~/test.log`). Only new entries with a name that the programs of
  the tests make (TOOL_NAMES) are reported.
The checkout and the build folder (the FOLDERs, and the isolation's checkout) are
never leftovers.

Usage: leftovers.py snapshot FILE | compare FILE [FOLDER]...
"""

import fnmatch
import json
import os
import stat
import sys
import tempfile

# Folders any X server makes once per machine and shares between all its displays
# (Xvfb of the DOS tests makes the first when there is none); what is inside counts.
SHARED_FOLDERS = {"/tmp/.X11-unix", "/tmp/.ICE-unix"}

# What the programs that the tests start make in the shared places, as paths
# relative to the place, when they miss the sandbox's variables (tests/support's
# sandbox.py points HOME, TMPDIR and the XDG folders inside a folder of its own).
TOOL_NAMES = {
    "temporary": ["pbtest-*", "pb-web-*", "pane-*", "pager-diff-*", "pager-repro-*", "model-selftest-*",
                  "bench-*", "fuzz-*",
                  "tmux-*", "tmux-*/*", ".X*-lock", ".X11-unix/*", ".ICE-unix/*", "pulse-*",
                  ".org.chromium.*", "dosbox*", "xvfb-run.*", "lintian*", "dpkg*", "debootstrap*"],
    "home": [".bash_history", ".lesshst", ".dosbox", ".pulse", ".pulse-cookie", ".pki", ".npm",
             ".config", ".config/dosbox", ".config/pulse", ".config/chromium", ".config/pipewire",
             ".cache", ".cache/chromium", ".cache/fontconfig", ".cache/mesa_shader_cache",
             ".local", ".local/state", ".local/state/*", ".local/share", ".local/share/*",
             ".devscripts", ".lintian*", ".gnupg", ".python_history", ".node_repl_history"],
    "runtime": ["pulse", "pipewire-*", "tmux-*", "dconf", "dbus-*", "bus"],
    "man": ["*"],
}


def temporary_folders():
    return sorted({"/tmp", tempfile.gettempdir()})


def places():
    """(folder, depth, kind) of every place the check looks at."""
    uid = os.getuid()
    return ([(os.path.expanduser("~"), 2, "home")]
            + [(t, 1, "temporary") for t in temporary_folders()]
            + [(os.path.join(t, "tmux-%d" % uid), 1, "temporary") for t in temporary_folders()]
            + [("/run/user/%d" % uid, 1, "runtime"), ("/var/cache/man", 2, "man")])


def overlay_places():
    """The places other than /tmp, which isolate.py shows through overlays."""
    return sorted({folder for folder, _, _ in places()
                   if folder != "/tmp" and not folder.startswith("/tmp/tmux-")})


def entries(root, depth):
    """{path: (kind, size, mtime)} below `root` to `depth` levels; an overlay's
    whiteout (a removed entry) is of kind "removed"."""
    found = {}
    if not os.path.isdir(root):
        return found
    pending = [(root, depth)]
    while pending:
        folder, left = pending.pop()
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            path = os.path.join(folder, name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if stat.S_ISDIR(st.st_mode):
                found[path] = ("folder", 0, 0)
                if left > 1:
                    pending.append((path, left - 1))
            elif stat.S_ISCHR(st.st_mode) and st.st_rdev == 0:
                found[path] = ("removed", 0, 0)
            else:
                found[path] = ("file", st.st_size, st.st_mtime_ns)
    return found


def isolation():
    """The isolation's record ({"uppers": {place: upper}, "checkout": DIR}), or None."""
    folder = os.environ.get("PB_ISOLATION")
    if not folder:
        return None
    with open(os.path.join(folder, "places.json")) as f:
        return json.load(f)


def within(path, folder):
    return folder and (path == folder or path.startswith(os.path.join(folder, "")))


def snapshot():
    """{path: (kind, size, mtime)} of every entry the check looks at; in isolation,
    the overlays' entries are those of their upper layers, under the place's name."""
    isolated = isolation()
    uppers = isolated["uppers"] if isolated else {}
    whole = {}
    for root, depth, _ in places():
        if root in uppers:
            upper = uppers[root]
            for path, seen in entries(upper, 64).items():
                whole[root + path[len(upper):]] = seen
        elif not isolated or within(root, "/tmp"):
            # In isolation the places that are not overlays are those the run cannot
            # write to, but for its own /tmp.
            whole.update(entries(root, depth))
    for folder in SHARED_FOLDERS:
        whole.pop(folder, None)
        whole.update(entries(folder, 1))
    return whole


def kind_of(path):
    """The kind of the deepest place that holds `path`."""
    best = None
    for root, _, kind in places():
        if within(path, root) and (best is None or len(root) > len(best[0])):
            best = (root, kind)
    return best


def made_by_a_tool(path):
    found = kind_of(path)
    if not found:
        return False
    root, kind = found
    relative = os.path.relpath(path, root)
    if kind == "temporary" and root.startswith("/tmp/tmux-"):
        relative = os.path.join(os.path.basename(root), relative)
    return any(fnmatch.fnmatchcase(relative, pattern) for pattern in TOOL_NAMES[kind])


def left_behind(before, now, isolated, ignored):
    """The lines that name what the run left: every difference in isolation, only
    new entries with a tool's name otherwise."""
    left = []
    for entry, seen in sorted(now.items()):
        if any(within(entry, folder) for folder in ignored):
            continue
        if entry not in before:
            if isolated or made_by_a_tool(entry):
                left.append(("removed: " if seen[0] == "removed" else "new: ") + entry)
        elif isolated and seen[0] == "file" and seen != tuple(before[entry]):
            left.append("changed: " + entry)
    return left


def main(argv):
    if len(argv) < 2 or argv[0] not in ("snapshot", "compare") or (argv[0] == "snapshot" and len(argv) > 2):
        print(__doc__, file=sys.stderr)
        return 2
    what, path, folders = argv[0], argv[1], argv[2:]
    if what == "snapshot":
        with open(path, "w") as f:
            json.dump(snapshot(), f)
        return 0
    if not os.path.exists(path):
        print("no snapshot at %s: run the whole suite, whose first test takes it" % path)
        return 1
    with open(path) as f:
        before = {k: tuple(v) for k, v in json.load(f).items()}
    os.unlink(path)
    isolated = isolation()
    ignored = [path] + [os.path.realpath(f) for f in folders]
    if isolated:
        ignored += [isolated["checkout"], os.environ["PB_ISOLATION"]]
    left = left_behind(before, snapshot(), isolated is not None, [i for i in ignored if i])
    if left:
        print("The test run left these behind:\n  " + "\n  ".join(left))
        return 1
    how = "in a private view of them" if isolated else "names that the tests' programs make"
    print("nothing left behind in %s (%s)" % (", ".join(root for root, _, _ in places()), how))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
