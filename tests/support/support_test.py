# SPDX-License-Identifier: MIT
"""The test support: the two copies of the PC constants agree, a capture's colours are
read right, test classes are found, a job in a pane is stopped by Ctrl-Z and continued
by fg, and a sandbox, a pane and a sound server leave nothing behind.

Usage: support_test.py [unittest arguments]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from pbtest import discover, leftovers, pc, screen, sound  # noqa: E402
from pbtest.sandbox import Sandbox  # noqa: E402
from pbtest.tmux import Pane, ProgramPane  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class Constants(unittest.TestCase):
    def test_header_and_module_agree(self):
        with open(os.path.join(HERE, "pc.h")) as f:
            header = f.read()
        scans = {m[0]: int(m[1], 16) for m in re.findall(r"kScan(\w+) = 0x([0-9A-F]{2});", header)}
        self.assertGreaterEqual(len(scans), 12)
        names = {"PgUp": "PgUp", "PgDn": "PgDn"}
        for name, code in scans.items():
            self.assertEqual(pc.SCAN[names.get(name, name)], code, name)
        equipment = {m[0]: int(m[1], 16) for m in re.findall(r"kEquipment(Vga|Cga40|Cga80|Mono) = 0x([0-9A-F]{2});",
                                                            header)}
        kinds = {"Vga": "vga", "Cga40": "cga40", "Cga80": "cga", "Mono": "mono"}
        for name, bits in equipment.items():
            self.assertEqual(pc.EQUIPMENT_DISPLAY[kinds[name]] << pc.EQUIPMENT_DISPLAY_SHIFT, bits, name)
        self.assertEqual(len(equipment), 4)

    def test_glyphs(self):
        cases = [(0x00, " "), (0x01, "☺"), (0x1B, "←"), (0x07, "•"), (0x7F, "⌂"), (0x82, "é"), (0xCD, "═"),
                 (0xDB, "█"), (0xFF, " "), (0x41, "A")]
        for byte, shown in cases:
            self.assertEqual(pc.glyph(byte), shown, "%02Xh" % byte)
        self.assertEqual(len({pc.glyph(b) for b in range(1, 255)}), 254, "two bytes share a glyph")

    def test_attribute(self):
        self.assertEqual(pc.attribute(pc.BLUE, pc.LIGHT_GREY), 0x71)
        self.assertEqual(pc.attribute(pc.YELLOW, pc.BLACK, blink=True), 0x8E)
        self.assertEqual((pc.foreground(0x71), pc.background(0xF1)), (pc.BLUE, pc.LIGHT_GREY))


class Capture(unittest.TestCase):
    def test_colours_carry_over_and_reset(self):
        text = "\x1b[34;47mab\x1b[1;5mc\nd\x1b[0me\x1b[38;5;200;48;5;17mf"
        rows = screen.parse_capture(text, 4, 3)
        looks = [[c.look() for c in row] for row in rows]
        self.assertEqual(looks[0][0], (4, 7, False, False, False, False))
        self.assertEqual(looks[0][2], (4, 7, True, True, False, False))
        self.assertEqual(looks[1][0], (4, 7, True, True, False, False), "SGR state carries to the next row")
        self.assertEqual(looks[1][1], screen.DEFAULT_LOOK)
        self.assertEqual(looks[1][2][:2], (200, 17))
        self.assertEqual(screen.row_text(rows[1]), "def ")
        self.assertEqual(screen.row_text(rows[2]), "    ")

    def test_pc_looks(self):
        cases = [(0x71, 16, (4, 7, False, False, False, False)), (0x0F, 16, (15, 0, False, False, False, False)),
                 (0x0F, 8, (7, 0, True, False, False, False)), (0x70, 0, (None, None, False, False, True, False)),
                 (0x01, 0, (None, None, False, False, False, True)), (0x8E, 16, (11, 0, False, True, False, False))]
        for attribute, colours, look in cases:
            self.assertEqual(screen.pc_look(attribute, colours), look, "%02Xh on %d colours" % (attribute, colours))


class Discovery(unittest.TestCase):
    def test_classes_with_tests_only(self):
        source = ("import unittest\nclass Base(unittest.TestCase):\n    def helper(self): pass\n"
                  "class A(Base):\n    def test_a(self): pass\nclass B(A):\n    pass\n"
                  "class C:\n    x = 1\n")
        self.assertEqual(discover.test_classes(source), ["A", "B"])


class NothingLeft(unittest.TestCase):
    def test_sandbox_points_everything_inside_and_goes(self):
        with Sandbox() as box:
            for name in ("HOME", "XDG_RUNTIME_DIR", "TMUX_TMPDIR", "HISTFILE", "TMPDIR", "XDG_CONFIG_HOME"):
                self.assertTrue(box.env[name].startswith(box.dir + "/"), name)
            self.assertNotIn("DBUS_SESSION_BUS_ADDRESS", box.env)
            folder = box.dir
        self.assertFalse(os.path.exists(folder))

    def test_sandbox_command_runs_inside_one(self):
        script = os.path.join(HERE, "pbtest", "sandbox.py")
        done = subprocess.run([sys.executable, script, "--", "sh", "-c", 'touch "$HOME/x"; echo "$HOME"; exit 3'],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 3)
        self.assertFalse(os.path.exists(done.stdout.strip()), "the sandbox stayed")

    def test_pane_leaves_no_socket(self):
        # Under ctest the temporary folder is the test's own, so nobody else adds to it.
        before = set(os.listdir(tempfile.gettempdir()))
        pane = Pane(200, 5)
        pane.start('echo "$HOME $HISTFILE $TMUX_TMPDIR"')
        self.assertEqual(pane.exit_code(), 0)
        # tmux 3.5 keeps the blank cells behind the text in the captured row, 3.3 drops
        # them: the text is what counts.
        self.assertEqual(pane.rows()[1].rstrip(), "{0}/home {0}/home/.bash_history {0}/run".format(pane.dir))
        self.assertTrue(pane.socket.startswith(pane.dir + "/"))
        pane.close()
        self.assertEqual(set(os.listdir(tempfile.gettempdir())), before)

    def test_leftovers_finds_a_new_file(self):
        with tempfile.TemporaryDirectory() as d:
            before = leftovers.entries(d, 2)
            os.mkdir(os.path.join(d, "a"))
            with open(os.path.join(d, "a", "b"), "w") as f:
                f.write("x")
            now = leftovers.entries(d, 2)
        self.assertEqual(sorted(set(now) - set(before)), [os.path.join(d, "a"), os.path.join(d, "a", "b")])

    @unittest.skipUnless(sound.tools_present(), "no sound server installed")
    def test_sound_server_takes_a_stream_and_goes(self):
        with sound.SoundServer(sink="support") as server:
            info = subprocess.run(["pactl", "info"], env=server.env, capture_output=True, text=True, timeout=10)
            self.assertEqual(info.returncode, 0, info.stderr)
            self.assertIn("Default Sink: support", info.stdout)
            folder = server.dir
        self.assertFalse(os.path.exists(folder))


def process_state(pid):
    """The state letter of /proc/PID/stat: T stopped, S sleeping, R running."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


class JobControl(unittest.TestCase):
    def test_stop_and_continue_a_job(self):
        # cat as a job of the pane's interactive shell: Ctrl-Z stops it and the shell
        # reports it; fg continues it, and it reads on until Ctrl-D ends it.
        pane = ProgramPane("/bin/cat", name="CAT")
        self.addCleanup(pane.close)
        pane.run_job_shell()
        pane.type('"$CAT"')
        pane.keys("Enter")
        deadline = time.time() + 5
        while True:
            try:
                pid = pane.pid()
                break
            except AssertionError:
                if time.time() > deadline:
                    raise
                time.sleep(0.02)
        self.assertEqual(pane.stop_and_continue(while_stopped=lambda: process_state(pid)), "T")
        deadline = time.time() + 5
        while process_state(pid) == "T" and time.time() < deadline:
            time.sleep(0.02)
        self.assertNotEqual(process_state(pid), "T", "fg did not continue the job")
        pane.keys("C-d")
        pane.type('echo "status $?"')
        pane.keys("Enter")
        pane.wait_for_rows("the job's exit status", lambda rows: any(r.rstrip() == "status 0" for r in rows))


class LeftoverBlame(unittest.TestCase):
    """The check blames the run alone: in isolation whatever the run wrote, and
    nothing that another program wrote meanwhile; otherwise only new entries with the
    name of a program of the tests."""

    def test_shared_places_blame_only_the_tools_names(self):
        home = os.path.expanduser("~")
        before = {os.path.join(home, ".bash_history"): ("file", 10, 1)}
        now = dict(before)
        now[os.path.join(home, ".bash_history")] = ("file", 20, 2)   # a shell elsewhere
        now[os.path.join(home, "test.log")] = ("file", 5, 2)         # the run's own output
        now[os.path.join(home, "src", "co", "build-package")] = ("folder", 0, 0)
        now["/tmp/editor-1234"] = ("folder", 0, 0)                    # another program
        now["/tmp/pbtest-abc"] = ("folder", 0, 0)                     # a sandbox left over
        now["/tmp/tmux-%d/default" % os.getuid()] = ("file", 0, 3)
        now[os.path.join(home, ".dosbox")] = ("folder", 0, 0)
        left = leftovers.left_behind(before, now, False, [os.path.join(home, "src", "co")])
        self.assertEqual(sorted(left), sorted(["new: " + os.path.join(home, ".dosbox"), "new: /tmp/pbtest-abc",
                                               "new: /tmp/tmux-%d/default" % os.getuid()]))

    def test_isolation_blames_every_change(self):
        before = {"/tmp/a": ("file", 1, 1), "/root/x": ("file", 1, 1)}
        now = {"/tmp/a": ("file", 2, 2), "/root/x": ("file", 1, 1), "/root/y": ("removed", 0, 0),
               "/tmp/.pb-isolation": ("folder", 0, 0)}
        self.assertEqual(leftovers.left_behind(before, now, True, ["/tmp/.pb-isolation"]),
                         ["removed: /root/y", "changed: /tmp/a"])

    def test_an_isolated_run_sees_only_itself(self):
        self.check_isolated_run(as_other_user=False)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv") and os.path.exists("/usr/bin/python3"),
                         "needs root to run as another user, setpriv and Debian's Python")
    def test_an_unprivileged_run_sees_only_itself(self):
        # A user that is not root makes its private view through a user namespace
        # of its own, and its programs still run as that user.
        self.check_isolated_run(as_other_user=True)

    def check_isolated_run(self, as_other_user):
        # A home folder with a checkout in it, a shell history and a temporary folder,
        # all of which another program writes to while the run goes on.
        with tempfile.TemporaryDirectory() as d:
            os.chmod(d, 0o755)
            home, checkout, tmp = (os.path.join(d, n) for n in ("home", "home/co", "tmp"))
            for folder in (checkout, tmp):
                os.makedirs(folder)
            # The test support, in the checkout, which the run sees, and where the
            # other user can read it.
            support = os.path.join(checkout, "support")
            shutil.copytree(os.path.join(HERE, "pbtest"), os.path.join(support, "pbtest"))
            history = os.path.join(home, ".bash_history")
            with open(history, "w") as f:
                f.write("ls\n")
            run = ("set -e; id -u > co/uid; python3 -m pbtest.leftovers snapshot co/s.json; touch co/ready;"
                   " while [ ! -e co/go ]; do sleep 0.05; done;"
                   " touch made-by-run; echo built > co/build.log; touch \"$TMPDIR/by-run\";"
                   " python3 -m pbtest.leftovers compare co/s.json co || true")
            env = dict(os.environ, HOME=home, TMPDIR=tmp, PYTHONPATH=support)
            command = [sys.executable, os.path.join(support, "pbtest", "isolate.py"), "--checkout", checkout, "--",
                       "sh", "-c", run]
            uid = os.getuid()
            if as_other_user:
                uid = 65534
                for root, folders, files in os.walk(d):
                    for name in [root] + [os.path.join(root, n) for n in folders + files]:
                        os.chown(name, uid, uid)
                env["PATH"] = "/usr/bin:/bin"
                command = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups",
                           "/usr/bin/python3"] + command[1:]
            child = subprocess.Popen(command, cwd=home, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
            for _ in range(400):
                if os.path.exists(os.path.join(checkout, "ready")) or child.poll() is not None:
                    break
                subprocess.run(["sleep", "0.05"])
            with open(history, "a") as f:
                f.write("exit\n")
            with open(os.path.join(tmp, "by-another"), "w") as f:
                f.write("x")
            with open(os.path.join(home, "by-another"), "w") as f:
                f.write("x")
            open(os.path.join(checkout, "go"), "w").close()
            out, err = child.communicate(timeout=60)
            if "no private view" in err:
                self.skipTest("no mount namespace here: " + err.strip())
            self.assertEqual(child.returncode, 0, err)
            with open(os.path.join(checkout, "uid")) as f:
                self.assertEqual(int(f.read()), uid, "the run's programs run as the user")
            self.assertEqual(sorted(re.findall(r"(new|changed|removed): (\S+)", out)),
                             [("new", os.path.join(home, "made-by-run")), ("new", os.path.join(tmp, "by-run"))], out)
            # The checkout was written for real; the rest of the run's writes went with it.
            with open(os.path.join(checkout, "build.log")) as f:
                self.assertEqual(f.read(), "built\n")
            self.assertFalse(os.path.exists(os.path.join(home, "made-by-run")))
            self.assertFalse(os.path.exists(os.path.join(tmp, "by-run")))

if __name__ == "__main__":
    unittest.main()
