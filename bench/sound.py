# SPDX-License-Identifier: MIT
"""bravolt on a private sound server: CPU per wall second, the first sound, the length.

A sound server of the bench's own (tests/support/pbtest/sound.py: PulseAudio or
PipeWire; its sockets and state in a temporary directory, nothing shared with the
machine's sound) provides one null sink of 48,000 Hz, mono, 16 bits. parec reads
that sink's monitor and hands the harness the samples as they are played; each
piece is stamped with the moment it arrived. bravolt, and the system's own players
it is measured against (paplay, pw-play), are started with that server as their
only sound device.

- The first sound: the arrival of the piece of the monitor's stream that holds the
  first non-zero sample, less the moment just before bravolt was spawned. The
  monitor's delay and the length of that piece are included, so the figure is an
  upper bound; the starts that time it alone record in pieces of 2 ms
  (START_PIECE_MS), the whole plays in pieces of 10 ms. (Taking the samples behind
  the first sound in the piece off again is no better: the null sink takes its
  blocks ahead of real time, and that estimate came out before the spawn at times.)
- CPU: user plus system time of bravolt (wait4's rusage) over its wall time from
  spawn to exit.
- The length: bravolt-wav renders the same tune into a file; its count of samples
  is compared with the count that 34,560 time units make at 48,000 Hz, and the
  recording of bravolt, aligned on its first non-zero sample, with that render
  sample by sample.
"""

import array
import os
import select
import shutil
import signal
import subprocess
import sys
import time
import wave
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from pbtest import sound as private_sound  # noqa: E402
from pbtest.sound import SoundError, tools_present  # noqa: E402,F401

SAMPLE_RATE = 48000
TUNE_UNITS = 34560
# One time unit is 65,536 / (1,193,182 x 54) seconds.
UNIT_SECONDS = Fraction(65536, 1193182 * 54)
# The samples the tune must last: 34,560 units on the sample grid, rounded once.
EXPECTED_SAMPLES = round(TUNE_UNITS * UNIT_SECONDS * SAMPLE_RATE)

SERVER_START_SECONDS = 10.0
# Silence recorded behind the end of a play, where nothing may sound any more.
TAIL_SECONDS = 0.3
# The length of the pieces the monitor is recorded in (parec's --latency-msec): the
# first sound is known to within one piece. The starts, which time the first sound
# alone, take short pieces; the whole plays take the pieces of 10 ms that the tests
# record in, with which the server does not wake every 2 ms while CPU is measured.
START_PIECE_MS = 2
PLAY_PIECE_MS = 10


class SoundServer(private_sound.SoundServer):
    """The tests' private server with the null sink "bench"; a context manager. Of
    `kind` ("pulseaudio" or "pipewire"), by default the kind of the machine's sound
    (PipeWire where the machine's sound is PipeWire's, PulseAudio otherwise)."""

    def __init__(self, kind=None):
        super().__init__(sink="bench", kind=kind)


# The kinds of server the bench can start, and the system's own players on each,
# which bravolt's first sound is measured against: PulseAudio's paplay on both
# (PipeWire's PulseAudio service serves it), PipeWire's pw-play on PipeWire.
SERVER_KINDS = ("pulseaudio", "pipewire")
PEERS = {"pulseaudio": ("paplay",), "pipewire": ("paplay", "pw-play")}


def server_program(kind):
    """The program whose version is the server's of `kind`."""
    return "pulseaudio" if kind == "pulseaudio" else "pipewire"


def server_version(kind):
    """"pulseaudio 16.1", or the kind alone when its version is not told."""
    program = server_program(kind)
    if not shutil.which(program):
        return kind
    words = subprocess.run([program, "--version"], capture_output=True, text=True).stdout.split()
    # PipeWire says "Compiled with libpipewire 0.3.65" before the version it links.
    versions = [w for w in words if w[:1].isdigit()]
    return f"{kind} {versions[-1]}" if versions else kind


def peer_command(peer, wav):
    """The command line of a system player that plays the WAV file `wav`, or None
    where that player is not installed."""
    path = shutil.which(peer)
    return [path, wav] if path else None


class Recorder:
    """parec on the sink's monitor, in pieces of about `piece_ms`; `pieces` are
    (arrival time, samples)."""

    def __init__(self, server, piece_ms=PLAY_PIECE_MS):
        self.process = subprocess.Popen(
            ["parec", "-d", "bench.monitor", "--rate=48000", "--channels=1", "--format=s16le",
             "--raw", f"--latency-msec={piece_ms}"],
            env=server.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.fd = self.process.stdout.fileno()
        os.set_blocking(self.fd, False)
        self.pending = b""
        self.pieces = []

    def read(self):
        """Takes what parec has delivered; returns the number of new samples."""
        got = 0
        while True:
            try:
                data = os.read(self.fd, 1 << 16)
            except BlockingIOError:
                return got
            if not data:
                return got
            at = time.perf_counter()
            data = self.pending + data
            whole = len(data) - len(data) % 2
            self.pending = data[whole:]
            samples = array.array("h", data[:whole])
            if sys.byteorder != "little":
                samples.byteswap()
            self.pieces.append((at, samples))
            got += len(samples)

    def settle(self, seconds=0.2):
        """Reads until the stream runs and drops what it holds (silence before the play)."""
        deadline = time.monotonic() + SERVER_START_SECONDS
        while sum(len(s) for _, s in self.pieces) < seconds * SAMPLE_RATE:
            if time.monotonic() > deadline:
                raise SoundError("the monitor of the null sink delivers nothing")
            select.select([self.fd], [], [], 0.1)
            self.read()
        self.pieces = []

    def first_sound(self):
        """The arrival of the first piece that holds a non-zero sample, or None."""
        for at, samples in self.pieces:
            if any(samples):
                return at
        return None

    def samples(self):
        whole = array.array("h")
        for _, samples in self.pieces:
            whole.extend(samples)
        return whole

    def close(self):
        self.process.terminate()
        self.process.wait()


def _spawn(command, env, stderr_path):
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600),
    ]
    started = time.perf_counter()
    pid = os.posix_spawn(command[0], command, env, file_actions=actions)
    return started, pid


def play(server, command, whole, piece_ms=PLAY_PIECE_MS):
    """Runs a player once (`command`: bravolt's path, or a list of the program and
    its arguments, such as paplay and a WAV file), the monitor recorded in pieces of
    `piece_ms`. With `whole`, to its end; otherwise it is stopped once it has sounded
    (killed: nothing of its ending is timed). Returns a dict: first_sound (s), and for
    a whole play also cpu (fraction of wall time), wall (s) and the recording."""
    command = [command] if isinstance(command, str) else list(command)
    recorder = Recorder(server, piece_ms)
    stderr_path = os.path.join(server.dir, "bravolt.err")
    try:
        recorder.settle()
        started, pid = _spawn(command, server.env, stderr_path)
        pidfd = os.pidfd_open(pid)
        ended = None
        rusage = status = None
        first = None
        tail_until = None
        while True:
            wait = 1.0 if tail_until is None else max(tail_until - time.perf_counter(), 0)
            ready, _, _ = select.select([recorder.fd, pidfd] if ended is None else [recorder.fd], [], [], wait)
            if pidfd in ready and ended is None:
                ended = time.perf_counter()
                _, status, rusage = os.wait4(pid, 0)
                tail_until = ended + (TAIL_SECONDS if whole else 0)
            recorder.read()
            if first is None:
                first = recorder.first_sound()
                if first is not None and not whole and ended is None:
                    os.kill(pid, signal.SIGKILL)
            if tail_until is not None and time.perf_counter() >= tail_until:
                break
            if ended is None and time.perf_counter() - started > 3 * float(TUNE_UNITS * UNIT_SECONDS):
                os.kill(pid, signal.SIGKILL)
        os.close(pidfd)
        if whole and os.waitstatus_to_exitcode(status) != 0:
            with open(stderr_path, "rb") as err:
                raise SoundError(f"{os.path.basename(command[0])} ended with status {os.waitstatus_to_exitcode(status)}: "
                                 f"{err.read().decode(errors='replace').strip()}")
        if first is None:
            raise SoundError(f"{os.path.basename(command[0])} made no sound")
        result = {"first_sound": first - started}
        if whole:
            wall = ended - started
            result["wall"] = wall
            result["cpu"] = (rusage.ru_utime + rusage.ru_stime) / wall
            result["recording"] = recorder.samples()
        return result
    finally:
        recorder.close()


def render_wav(program, directory):
    """Runs bravolt-wav into `directory`/tune.wav (the file the system's players are
    given too); returns its samples."""
    path = os.path.join(directory, "tune.wav")
    subprocess.run([program, path], check=True, stdin=subprocess.DEVNULL)
    with wave.open(path, "rb") as wav:
        if (wav.getframerate(), wav.getnchannels(), wav.getsampwidth()) != (SAMPLE_RATE, 1, 2):
            raise SoundError("bravolt-wav wrote another format than 48 kHz mono 16-bit")
        samples = array.array("h", wav.readframes(wav.getnframes()))
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def _sounding(samples):
    """(first, last) index of a non-zero sample, or None for silence."""
    first = next((i for i, v in enumerate(samples) if v != 0), None)
    if first is None:
        return None
    last = next(i for i in range(len(samples) - 1, -1, -1) if samples[i] != 0)
    return first, last


def compare(recording, render):
    """How the recording of a play matches the render, aligned on the first sound.

    Returns a dict: sound_samples of each (first to last non-zero sample, inclusive)
    and the number of samples that differ over the render's length.
    """
    rec = _sounding(recording)
    ren = _sounding(render)
    if rec is None or ren is None:
        raise SoundError("silence where the tune should be")
    offset = rec[0] - ren[0]
    differing = 0
    for i in range(ren[0], len(render)):
        j = i + offset
        value = recording[j] if j < len(recording) else 0
        if value != render[i]:
            differing += 1
    # Sound behind the render's end counts as differing too.
    end = offset + len(render)
    differing += sum(1 for v in recording[max(end, 0):] if v != 0)
    # Where the two part, and whether the recording goes on equal but later (a gap
    # of silence in the play, as an underrun leaves) or earlier (samples lost).
    first_difference = shift = None
    for i in range(ren[0], len(render)):
        j = i + offset
        if (recording[j] if 0 <= j < len(recording) else 0) != render[i]:
            first_difference = i
            break
    if first_difference is not None:
        probe = range(first_difference + 2400, min(first_difference + 4800, len(render)))
        for d in sorted(range(-4800, 4801), key=abs):
            if all(0 <= i + offset + d < len(recording) and recording[i + offset + d] == render[i] for i in probe):
                shift = d
                break
    return {
        "first_difference_seconds": None if first_difference is None else first_difference / SAMPLE_RATE,
        "shift_samples": shift,
        "recorded_sound_samples": rec[1] - rec[0] + 1,
        "render_sound_samples": ren[1] - ren[0] + 1,
        "differing_samples": differing,
        "recorded_after_render": max(len(recording) - end, 0),
    }
