# SPDX-License-Identifier: MIT
"""What a test run leaves behind. `snapshot FILE` notes the entries of the places a
test could leave something in: the home folder (two levels, with each file's size and
modification time, so that a grown ~/.bash_history shows), the temporary folder, the
tmux socket folder (/tmp/tmux-UID), the runtime folder (/run/user/UID) and man's cat
pages; `compare FILE` lists every entry that is new since, and every file of the home
folder that changed (elsewhere a file that changed was there before the run: a log
that another program appends to is not ours), fails if there is one, and removes FILE.

Usage: leftovers.py snapshot|compare FILE
"""

import json
import os
import sys
import tempfile


def places():
    uid = os.getuid()
    temporary = sorted({"/tmp", tempfile.gettempdir()})
    return ([(os.path.expanduser("~"), 2)] + [(t, 1) for t in temporary]
            + [(os.path.join(t, "tmux-%d" % uid), 1) for t in temporary]
            + [("/run/user/%d" % uid, 1), ("/var/cache/man", 2)])


def entries(root, depth):
    """{path: (kind, size, mtime)} below `root` to `depth` levels."""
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
            if os.path.isdir(path) and not os.path.islink(path):
                found[path] = ("folder", 0, 0)
                if left > 1:
                    pending.append((path, left - 1))
            else:
                found[path] = ("file", st.st_size, st.st_mtime_ns)
    return found


# Folders any X server makes once per machine and shares between all its displays
# (Xvfb of the DOS tests makes the first when there is none); what is inside counts.
SHARED_FOLDERS = {"/tmp/.X11-unix", "/tmp/.ICE-unix"}


def snapshot():
    whole = {}
    for root, depth in places():
        whole.update(entries(root, depth))
    for folder in SHARED_FOLDERS:
        whole.pop(folder, None)
        whole.update(entries(folder, 1))
    return whole


def main(argv):
    if len(argv) != 2 or argv[0] not in ("snapshot", "compare"):
        print(__doc__, file=sys.stderr)
        return 2
    what, path = argv
    if what == "snapshot":
        with open(path, "w") as f:
            json.dump(snapshot(), f)
        return 0
    with open(path) as f:
        before = {k: tuple(v) for k, v in json.load(f).items()}
    os.unlink(path)
    now = snapshot()
    left = []
    home = os.path.join(os.path.expanduser("~"), "")
    for entry, seen in sorted(now.items()):
        if entry == path:
            continue
        if entry not in before:
            left.append("new: " + entry)
        elif seen[0] == "file" and seen != before[entry] and entry.startswith(home):
            left.append("changed: " + entry)
    if left:
        print("The test run left these behind:\n  " + "\n  ".join(left))
        return 1
    print("nothing left behind in %s" % ", ".join(root for root, _ in places()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
