# SPDX-License-Identifier: MIT
"""A private folder for everything a test would otherwise leave in the user's home or
in /tmp: HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME,
XDG_STATE_HOME, TMUX_TMPDIR, HISTFILE, LESSHISTFILE and TMPDIR all point inside it,
and it goes away with everything in it at the end.

As a program: sandbox.py [--keep-tmpdir] -- COMMAND... runs COMMAND in a fresh
sandbox and removes it afterwards; the exit status is COMMAND's.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

# Variables that lead programs to the user's own session: a bus, a display's sound
# server, a tmux server the test runs inside.
SESSION_VARIABLES = ["DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PULSE_SINK", "PULSE_COOKIE",
                     "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR",
                     "TMUX", "TMUX_PANE", "XDG_SESSION_ID", "XAUTHORITY", "DISPLAY", "WAYLAND_DISPLAY"]


class Sandbox:
    """A fresh folder in the temporary folder; `env` is the environment of a program
    that lives in it. A context manager; close() removes the folder."""

    def __init__(self, prefix="pbtest-", parent=None, existing=None):
        """With `existing`, the sandbox made before in that folder."""
        self.dir = existing or tempfile.mkdtemp(prefix=prefix, dir=parent)
        os.chmod(self.dir, 0o755)  # a run with dropped privileges must reach its files
        self.home = self.make("home")
        self.run_dir = self.make("run", 0o700)
        self.tmp = self.make("tmp", 0o1777)
        self.env = dict(os.environ)
        for name in SESSION_VARIABLES:
            self.env.pop(name, None)
        self.env.update(self.variables())

    def variables(self):
        """The variables that point inside the sandbox."""
        return {
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.run_dir,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "TMUX_TMPDIR": self.run_dir,
            "HISTFILE": os.path.join(self.home, ".bash_history"),
            "LESSHISTFILE": os.path.join(self.home, ".lesshst"),
            "TMPDIR": self.tmp,
        }

    def make(self, name, mode=0o755):
        path = os.path.join(self.dir, name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        return path

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def main(argv):
    if "--" not in argv:
        print("usage: sandbox.py -- COMMAND...", file=sys.stderr)
        return 2
    command = argv[argv.index("--") + 1:]
    with Sandbox() as box:
        child = subprocess.Popen(command, env=box.env)
        # ctest ends a test that runs too long with SIGTERM: pass it on, then clean up.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, lambda n, _frame: child.send_signal(n))
        status = child.wait()
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
