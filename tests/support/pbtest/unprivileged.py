# SPDX-License-Identifier: MIT
"""A program of a ProgramPane run as the user nobody (uid and gid 65534) when the tests
run as root, for whom no file is unreadable: the checks of a file without read
permission need a user whom the permission stops.

nobody must reach the program first. A build in root's home folder (mode 700, as
Debian makes it) is out of its reach: the pane then runs a copy of the program, of the
same name (its messages quote it), in the pane's own folder, which goes with the pane.
"""

import os
import re
import shlex
import shutil
import subprocess
import unittest

NOBODY = 65534
SETPRIV = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]
# The sanitizers' options that may name a folder for their reports (scripts/test-asan).
SANITIZER_OPTIONS = ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"]


def can_run(path):
    """Whether nobody can run the file `path`: every folder on the way searchable and
    the file executable for that user. Asked of the kernel as that user, so that
    owners, groups and access lists all count as they will when it runs."""
    return subprocess.run(SETPRIV + ["test", "-x", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=10).returncode == 0


def can_write(folder):
    return subprocess.run(SETPRIV + ["test", "-w", folder, "-a", "-x", folder], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=10).returncode == 0


def sanitizer_reports(pane):
    """The sanitizers' options for a run as nobody, as `env` words: where the
    options send the reports to a folder nobody cannot write (a build in root's
    home), the sanitizer runtime would stop the program at its start for want of it
    (clang 19's does). The run's reports go to a folder of the pane instead, and are
    moved into the folder the options named when the pane closes, where the
    sanitizer run looks for them."""
    words = []
    folder = os.path.join(pane.dir, "sanitizer-reports")
    for name in SANITIZER_OPTIONS:
        options = os.environ.get(name, "")
        found = re.search(r"(^|:)log_path=([^:]*)", options)
        if not found or can_write(os.path.dirname(found.group(2)) or "."):
            continue
        reports, prefix = os.path.split(found.group(2))
        if not os.path.isdir(folder):
            os.makedirs(folder)
            os.chmod(folder, 0o1777)
            pane.before_close.append(lambda reports=reports: move_reports(folder, reports))
        words.append("%s=%s" % (name, options.replace(found.group(0),
                                                      found.group(1) + "log_path=" + os.path.join(folder, prefix))))
    return ["env"] + [shlex.quote(w) for w in words] if words else []


def move_reports(folder, reports):
    for name in os.listdir(folder):
        shutil.move(os.path.join(folder, name), os.path.join(reports, name))


def unprivileged(pane, command):
    """`command`, a shell command line for `pane` (a tmux.ProgramPane, not started yet)
    that begins with the program's $NAME or $RUN_NAME, run as nobody when the tests
    run as root; as anyone else, unchanged. The redirections stay with the shell,
    which may create files."""
    if os.geteuid() != 0:
        return command
    if not can_run(pane.program):
        folder = os.path.join(pane.dir, "unprivileged")
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, os.path.basename(pane.program))
        shutil.copyfile(pane.program, copy)
        os.chmod(copy, 0o755)
        if not can_run(copy):
            raise unittest.SkipTest("the user nobody (uid %d) can run neither %s nor its copy %s: a folder on the way "
                                    "is not searchable by others" % (NOBODY, pane.program, copy))
        pane.use_program(copy)
    return " ".join(SETPRIV + sanitizer_reports(pane)) + " " + command
