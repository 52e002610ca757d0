# SPDX-License-Identifier: MIT
"""A private sound server for the tests and the bench: its sockets, state and
configuration in a folder of its own, no session bus, nothing shared with the
machine's sound, and one null sink (48,000 Hz, mono, 16 bits) whose monitor can be
recorded (parec). Programs reach it through `env` (PULSE_SERVER and friends).

Where the machine's sound is served by PipeWire (pipewire-pulse runs, or its user
units are enabled), the server is a private PipeWire (pipewire, wireplumber and
pipewire-pulse, on a session bus of their own), so that PulseAudio need not be installed beside it, which would
enable PulseAudio's user units next to PipeWire's. Elsewhere it is a private
PulseAudio. Both speak PulseAudio's protocol, so pactl, parec and SDL's pulseaudio
driver talk to either.

As a program:
  sound.py kind                       "pipewire" or "pulseaudio": what the tests use here
  sound.py serve DIR [--sink NAME] [--realtime]
      starts a server in DIR (made if missing), writes DIR/env (NAME=value lines)
      once the sink takes streams, and runs until SIGTERM or SIGINT, then stops the
      server and removes what it made in DIR.
"""

import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

START_SECONDS = 10.0

# Variables of the user's session that would lead a client elsewhere.
FOREIGN = ["PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE", "PULSE_COOKIE", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH",
           "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "SDL_AUDIODRIVER", "DBUS_SESSION_BUS_ADDRESS", "AUDIODEV",
           "ALSA_CARD"]

# Where `systemctl --global enable` or `systemctl --user enable` links PipeWire's units.
PIPEWIRE_UNIT_LINKS = ["/etc/systemd/user/*.wants/pipewire-pulse.*",
                       os.path.expanduser("~/.config/systemd/user/*.wants/pipewire-pulse.*")]


class SoundError(RuntimeError):
    """The sound server did not start."""


def _running(name):
    for comm in glob.glob("/proc/[0-9]*/comm"):
        try:
            with open(comm) as f:
                if f.read().strip() == name:
                    return True
        except OSError:
            continue
    return False


def machine_sound():
    """"pipewire" when this machine's sound is PipeWire's, otherwise "pulseaudio". A
    pipewire-pulse that runs from elsewhere (a root or a folder of its own) while
    this machine has no PipeWire of its own does not count: the tests' server is
    started from the machine's programs."""
    if not shutil.which("pipewire-pulse"):
        return "pulseaudio"
    if _running("pipewire-pulse") or any(glob.glob(p) for p in PIPEWIRE_UNIT_LINKS):
        return "pipewire"
    return "pulseaudio"


def tools_present(kind=None):
    """True when the server of `kind` (by default this machine's), pactl and parec are
    installed."""
    kind = kind or machine_sound()
    servers = ["pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon"] if kind == "pipewire" else ["pulseaudio"]
    return all(shutil.which(name) for name in servers + ["pactl", "parec"])


class SoundServer:
    """A private server with the null sink `sink`, made the default sink; a context
    manager. `realtime` asks PulseAudio for a desktop server's priorities where they
    are granted (a machine whose every CPU is busy would starve it into gaps)."""

    def __init__(self, sink="ci", kind=None, folder=None, realtime=False):
        self.kind = kind or machine_sound()
        self.sink = sink
        self.owned = folder is None
        self.dir = tempfile.mkdtemp(prefix="pbtest-sound-") if folder is None else folder
        os.makedirs(self.dir, exist_ok=True)
        run = os.path.join(self.dir, "run")
        os.makedirs(run, mode=0o700, exist_ok=True)
        self.processes = []
        base = {k: v for k, v in os.environ.items() if k not in FOREIGN}
        private = {
            "HOME": self.dir,
            "XDG_RUNTIME_DIR": run,
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_STATE_HOME": os.path.join(self.dir, "state"),
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
            "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
            "PULSE_STATE_PATH": os.path.join(self.dir, "state"),
            "SDL_AUDIODRIVER": "pulseaudio",
            "PULSE_SINK": sink,
        }
        if self.kind == "pipewire":
            private.update({"PIPEWIRE_RUNTIME_DIR": run, "PULSE_RUNTIME_PATH": os.path.join(run, "pulse"),
                            "PULSE_SERVER": "unix:" + os.path.join(run, "pulse", "native")})
        else:
            private.update({"PULSE_RUNTIME_PATH": run, "PULSE_SERVER": "unix:" + os.path.join(self.dir, "native")})
        # What a client of the server needs, and nothing that leads elsewhere.
        self.env = dict(base, **private)
        self.log = open(os.path.join(self.dir, "server.log"), "wb")
        try:
            if self.kind == "pipewire":
                self._start_pipewire(run)
            else:
                self._start_pulseaudio(realtime)
        except BaseException:
            self.close()
            raise

    def _spawn(self, argv):
        self.processes.append(subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=self.log,
                                               stderr=self.log, start_new_session=True))

    def _until(self, what, ready):
        deadline = time.monotonic() + START_SECONDS
        while not ready():
            for p in self.processes:
                if p.poll() is not None:
                    raise SoundError("%s ended at start (status %d); see %s" % (p.args[0], p.returncode,
                                                                                self.log.name))
            if time.monotonic() > deadline:
                raise SoundError("%s; see %s" % (what, self.log.name))
            time.sleep(0.02)

    def _pactl(self, *args):
        return subprocess.run(["pactl"] + list(args), env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def _start_pulseaudio(self, realtime):
        socket = os.path.join(self.dir, "native")
        self._spawn(["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
                     "--use-pid-file=no", "--system=no", "--log-target=stderr"]
                    + (["--realtime=yes", "--high-priority=yes"] if realtime else [])
                    + ["--load=module-native-protocol-unix socket=%s auth-anonymous=1" % socket,
                       "--load=module-null-sink sink_name=%s rate=48000 channels=1 format=s16le norewinds=1"
                       % self.sink])
        self.serving = self.processes[-1]
        self._until("pulseaudio did not answer", lambda: self._pactl("set-default-sink", self.sink))

    def _start_pipewire(self, run):
        # WirePlumber ends at once without a session bus (status 70), and the user's
        # bus is no business of the tests: a bus of its own, in the folder.
        bus = os.path.join(run, "bus")
        self._spawn(["dbus-daemon", "--session", "--address=unix:path=" + bus, "--nofork", "--nopidfile",
                     "--nosyslog"])
        self._until("dbus-daemon made no socket", lambda: os.path.exists(bus))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        self._spawn(["pipewire"])
        self._until("pipewire made no socket", lambda: os.path.exists(os.path.join(run, "pipewire-0")))
        self._spawn(["wireplumber"])
        self._spawn(["pipewire-pulse"])
        self.serving = self.processes[-1]
        self._until("pipewire-pulse did not answer", lambda: self._pactl("info"))
        if not self._pactl("load-module", "module-null-sink", "sink_name=" + self.sink, "rate=48000", "channels=1",
                           "format=s16le"):
            raise SoundError("pipewire-pulse made no null sink")
        self._until("the null sink did not come up", lambda: self._pactl("set-default-sink", self.sink))

    def close(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.processes = []
        self.log.close()
        if self.owned:
            shutil.rmtree(self.dir, ignore_errors=True)
        else:
            for name in os.listdir(self.dir):
                path = os.path.join(self.dir, name)
                shutil.rmtree(path, ignore_errors=True) if os.path.isdir(path) else os.unlink(path)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def main(argv):
    parser = argparse.ArgumentParser(prog="sound.py")
    sub = parser.add_subparsers(dest="what", required=True)
    sub.add_parser("kind")
    serve = sub.add_parser("serve")
    serve.add_argument("folder")
    serve.add_argument("--sink", default="ci")
    serve.add_argument("--realtime", action="store_true")
    args = parser.parse_args(argv)
    if args.what == "kind":
        print(machine_sound())
        return 0
    stop = []
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda n, _frame: stop.append(n))
    try:
        server = SoundServer(args.sink, folder=args.folder, realtime=args.realtime)
    except SoundError as failure:
        print("sound.py: %s" % failure, file=sys.stderr)
        return 1
    try:
        ready = os.path.join(args.folder, "env")
        with open(ready + ".part", "w") as f:
            for k in sorted(set(server.env) - set(os.environ) | {k for k in server.env
                                                                 if os.environ.get(k) != server.env[k]}):
                f.write("%s=%s\n" % (k, server.env[k]))
        # The process the clients talk to, for tests that stop or kill it under them.
        with open(os.path.join(args.folder, "pid"), "w") as f:
            f.write("%d\n" % server.serving.pid)
        os.rename(ready + ".part", ready)
        while not stop and all(p.poll() is None for p in server.processes):
            time.sleep(0.05)
        return 0 if stop else 1
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
