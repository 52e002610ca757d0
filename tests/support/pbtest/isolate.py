#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a test run in a private view of the places the leftover check watches, so
that the check blames the run alone.

    isolate.py --checkout DIR -- COMMAND...

In a mount namespace of its own, COMMAND sees a fresh empty /tmp, and the home
folder, the runtime folder (/run/user/UID), man's cat pages and a temporary folder
elsewhere as overlays: it reads what is there, and what it writes lands in an upper
layer of its own instead. The checkout DIR (with its build folders) is mounted back
in its place, so the build and the tests' own files are real. PB_ISOLATION names the
folder that holds the upper layers; leftovers.py then reports what lies in them. What
other programs write meanwhile (a shell's ~/.bash_history, a browser's file in /tmp)
and the run's own output (`scripts/test > ~/test.log`, opened before) never reach
that view.

Root makes the namespace itself; another user through an unprivileged user
namespace, mapped back to its own user and group before COMMAND starts, so that
COMMAND runs as that user. Where neither is allowed (or the kernel refuses the
overlay), COMMAND runs as it is, and leftovers.py checks only the names that the
programs of the tests make. The exit status is COMMAND's.
"""

import ctypes
import json
import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pbtest import leftovers  # noqa: E402

BOOKKEEPING = "/tmp/.pb-isolation"
MS_BIND = 0x1000
MS_REC = 0x4000


def mount(source, target, kind, flags=0, data=None):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.mount(source.encode(), target.encode(), kind.encode() if kind else None, flags,
                  data.encode() if data else None) != 0:
        error = ctypes.get_errno()
        raise OSError(error, "mount %s on %s: %s" % (kind or "--bind", target, os.strerror(error)))


def inside(checkout, user, command, ready):
    """In the new mount namespace: make the private view, tell the outer process
    (a byte on `ready`), then become COMMAND, as `user` ("UID:GID") where given."""
    cwd = os.getcwd()
    overlays = [p for p in leftovers.overlay_places()
                if os.path.isdir(p) and not os.path.islink(p) and os.access(p, os.W_OK)]
    # The real folders, held open before anything is mounted over them.
    lower = {p: os.open(p, os.O_RDONLY | os.O_DIRECTORY) for p in overlays}
    real_checkout = os.open(checkout, os.O_RDONLY | os.O_DIRECTORY)

    mount("pb-tmp", "/tmp", "tmpfs", 0, "mode=1777")
    os.mkdir(BOOKKEEPING, 0o700)
    uppers = {}
    for index, place in enumerate(overlays):
        upper = os.path.join(BOOKKEEPING, "%d-upper" % index)
        work = os.path.join(BOOKKEEPING, "%d-work" % index)
        os.mkdir(upper)
        os.mkdir(work)
        os.makedirs(place, exist_ok=True)  # a place below /tmp needs its mount point again
        options = "lowerdir=/proc/self/fd/%d,upperdir=%s,workdir=%s" % (lower[place], upper, work)
        mount("pb-" + os.path.basename(place), place, "overlay", 0,
              options + (",userxattr" if user else ""))
        uppers[place] = upper
    os.makedirs(checkout, exist_ok=True)
    mount("/proc/self/fd/%d" % real_checkout, checkout, None, MS_BIND | MS_REC)
    for fd in list(lower.values()) + [real_checkout]:
        os.close(fd)
    with open(os.path.join(BOOKKEEPING, "places.json"), "w") as f:
        json.dump({"uppers": uppers, "checkout": checkout}, f)

    os.write(ready, b"1")
    os.close(ready)
    os.environ["PB_ISOLATION"] = BOOKKEEPING
    os.chdir(cwd)
    if user:
        uid, gid = user.split(":")
        command = ["unshare", "--map-user=" + uid, "--map-group=" + gid, "--"] + command
    os.execvp(command[0], command)


def main(argv):
    if "--" not in argv or argv[:1] not in (["--checkout"], ["--inside"]):
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    options, command = argv[:split], argv[split + 1:]
    if options[0] == "--inside":
        _, checkout, user, ready = options
        try:
            inside(checkout, user if user != "-" else "", command, int(ready))
        except OSError as error:
            print("isolate: %s" % error, file=sys.stderr)
            return 1
    checkout = os.path.realpath(options[1])
    read, write = os.pipe()
    if os.geteuid() == 0:
        namespace, user = ["unshare", "--mount", "--propagation", "private"], "-"
    else:
        namespace = ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"]
        user = "%d:%d" % (os.getuid(), os.getgid())
    pid = os.fork()
    if pid == 0:
        os.close(read)
        os.set_inheritable(write, True)
        inner = namespace + ["--", sys.executable, os.path.abspath(__file__), "--inside", checkout, user,
                             str(write), "--"] + command
        try:
            os.execvp(inner[0], inner)
        finally:
            os._exit(127)
    os.close(write)
    # The run's processes take Ctrl-C and the like themselves; this one waits for them.
    for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda n, _frame: os.kill(pid, n) if n != signal.SIGINT else None)
    started = os.read(read, 1)
    os.close(read)
    _, status = os.waitpid(pid, 0)
    if started:
        return os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)
    print("isolate: no private view of the home and temporary folders here; the leftover check "
          "looks only at the names the tests' programs make", file=sys.stderr)
    os.execvp(command[0], command)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
