# SPDX-License-Identifier: MIT
"""A program of a ProgramPane run as the user nobody (uid and gid 65534) when the tests
run as root, for whom no file is unreadable: the checks of a file without read
permission need a user whom the permission stops.

nobody must reach the program first. A build in root's home folder (mode 700, as
Debian makes it) is out of its reach: the pane then runs a copy of the program, of the
same name (its messages quote it), in the pane's own folder, which goes with the pane.
"""

import os
import shutil
import subprocess
import unittest

NOBODY = 65534
SETPRIV = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]


def can_run(path):
    """Whether nobody can run the file `path`: every folder on the way searchable and
    the file executable for that user. Asked of the kernel as that user, so that
    owners, groups and access lists all count as they will when it runs."""
    return subprocess.run(SETPRIV + ["test", "-x", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=10).returncode == 0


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
    return " ".join(SETPRIV) + " " + command
