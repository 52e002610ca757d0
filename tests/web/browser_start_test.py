#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""browser.py's start of Chromium, on a stand-in script for the browser: when it ends
at start-up or never opens its DevTools port, the error quotes the last lines it
wrote on standard error (Chromium says there why it cannot run, such as "No usable
sandbox!"); the stand-in is ended and the browser's temporary folder removed; and
--no-sandbox is passed only when the tests run as root. No browser is needed."""

import os
import shlex
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402


class FailedStart(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="browser-start-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.site = os.path.join(self.dir, "site")
        os.mkdir(self.site)

    def stand_in(self, body):
        """A "chromium" that notes its arguments, its process id and its HOME (the
        browser's temporary folder) in the test's folder, then runs `body` (sh)."""
        note = shlex.quote(os.path.join(self.dir, "note"))
        path = os.path.join(self.dir, "chromium")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    'printf "%%s\\n" "$@" > %(note)s.args\n'
                    'echo $$ > %(note)s.pid\n'
                    'echo "$HOME" > %(note)s.home\n'
                    "%(body)s\n" % {"note": note, "body": body})
        os.chmod(path, 0o755)
        return path

    def noted(self, what):
        with open(os.path.join(self.dir, "note." + what)) as f:
            return f.read()

    def assert_cleaned_up(self):
        home = self.noted("home").strip()
        self.assertTrue(os.path.basename(home).startswith("pb-web-"), home)
        self.assertFalse(os.path.exists(home), "the browser's temporary folder stayed")
        pid = int(self.noted("pid"))
        with self.assertRaises(ProcessLookupError, msg="the stand-in still runs"):
            os.kill(pid, 0)

    def test_end_at_start_up_quotes_the_last_lines(self):
        # Thirty lines, the last twenty of them quoted; blank lines count for nothing.
        lines = "".join("echo 'chromium line %02d' >&2; echo >&2; " % n for n in range(1, 31))
        chromium = self.stand_in(lines + "echo '[1:1:FATAL:zygote_host_impl_linux.cc] No usable sandbox!' >&2; exit 1")
        with self.assertRaises(RuntimeError) as caught:
            browser.Browser(self.site, chromium=chromium)
        message = str(caught.exception)
        self.assertIn("chromium ended at start-up (exit status 1)", message)
        self.assertIn("No usable sandbox!", message)
        self.assertIn("chromium line 30", message)
        self.assertIn("chromium line 12", message)
        self.assertNotIn("chromium line 11", message, "more than the last %d lines" % browser.STDERR_LINES)
        self.assertEqual(len(message.splitlines()), 1 + browser.STDERR_LINES, message)
        self.assert_cleaned_up()

    def test_silent_end_says_so(self):
        chromium = self.stand_in("exit 3")
        with self.assertRaises(RuntimeError) as caught:
            browser.Browser(self.site, chromium=chromium)
        self.assertEqual(str(caught.exception), "chromium ended at start-up (exit status 3); "
                                                "it wrote nothing on standard error")
        self.assert_cleaned_up()

    def test_no_answer_quotes_what_it_said_and_ends_it(self):
        chromium = self.stand_in("echo 'waiting for something that never comes' >&2; exec sleep 60")
        started = time.monotonic()
        with self.assertRaises(RuntimeError) as caught:
            browser.Browser(self.site, chromium=chromium, start_seconds=1)
        self.assertLess(time.monotonic() - started, 20)
        message = str(caught.exception)
        self.assertIn("chromium did not open its DevTools port in 1 s", message)
        self.assertIn("waiting for something that never comes", message)
        self.assert_cleaned_up()

    def test_no_sandbox_only_as_root(self):
        chromium = self.stand_in("exit 1")
        with self.assertRaises(RuntimeError):
            browser.Browser(self.site, chromium=chromium)
        arguments = self.noted("args").splitlines()
        self.assertIn("--headless", arguments)
        self.assertEqual("--no-sandbox" in arguments, os.geteuid() == 0, arguments)


if __name__ == "__main__":
    unittest.main()
