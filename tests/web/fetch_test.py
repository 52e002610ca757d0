#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""fetch.py, which brings the browser tests' npm packages, on tarballs served from a
local folder: a package whose bytes match the lock file's hash is unpacked, one that
does not is refused with nothing unpacked, and so is a tarball that reaches outside
its folder; an unreachable address says what failed and how to go on."""

import base64
import contextlib
import hashlib
import io
import json
import os
import shutil
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fetch  # noqa: E402


def tarball(files):
    """A gzip tarball of {name: bytes}."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def link_tarball():
    """A tarball whose package/ holds a symbolic link to a file outside it."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        info = tarfile.TarInfo("package/passwd")
        info.type = tarfile.SYMTYPE
        info.linkname = "/etc/passwd"
        tar.addfile(info)
    return out.getvalue()


def integrity(data):
    return "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()


class Fetch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def lock(self, data, version="1.2.3", hash_of=None, address=None):
        path = os.path.join(self.dir, "pkg.tgz")
        with open(path, "wb") as f:
            f.write(data)
        lock = {"lockfileVersion": 3, "packages": {"": {}, "node_modules/pkg": {
            "version": version, "resolved": address or "file://" + path,
            "integrity": integrity(hash_of if hash_of is not None else data)}}}
        with open(os.path.join(self.dir, "package-lock.json"), "w") as f:
            json.dump(lock, f)

    def run_fetch(self, *args):
        err = io.StringIO()
        with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
            status = fetch.main(["fetch.py", *args], self.dir)
        return status, err.getvalue()

    def unpacked(self, name):
        return os.path.join(self.dir, "node_modules", "pkg", name)

    def test_a_package_that_matches_its_hash_is_unpacked(self):
        self.lock(tarball({"package/package.json": b'{"version": "1.2.3"}', "package/a.js": b"x=1"}))
        self.assertEqual(self.run_fetch("--check")[0], 1)
        self.assertEqual(self.run_fetch(), (0, ""))
        with open(self.unpacked("a.js"), "rb") as f:
            self.assertEqual(f.read(), b"x=1")
        self.assertEqual(self.run_fetch("--check"), (0, ""))

    def test_refused_with_nothing_unpacked(self):
        good = tarball({"package/package.json": b'{"version": "1.2.3"}'})
        cases = [
            # the tarball served, the bytes whose hash the lock file holds, the message
            ("bytes other than the lock's hash", good, good + b"!", "not the lock file's"),
            ("a name outside the package", tarball({"package/../../evil": b"x"}), None, "outside its package/"),
            ("a link in the package", link_tarball(), None,
             "neither a file nor a folder"),
        ]
        for name, data, hash_of, message in cases:
            with self.subTest(name):
                self.dir = tempfile.mkdtemp(dir=self.dir)
                self.lock(data, hash_of=hash_of)
                status, err = self.run_fetch()
                self.assertEqual(status, 1)
                self.assertIn(message, err)
                self.assertIn("PB_WEB_TESTS=OFF scripts/test", err)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "node_modules", "pkg")))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "evil")))

    def test_another_version_than_the_locks_is_an_error(self):
        self.lock(tarball({"package/package.json": b'{"version": "9"}'}))
        status, err = self.run_fetch()
        self.assertEqual(status, 1)
        self.assertIn("holds version 9, not 1.2.3", err)

    def test_an_unreachable_registry_says_what_failed(self):
        self.lock(b"", address="http://127.0.0.1:9/pkg.tgz")
        status, err = self.run_fetch()
        self.assertEqual(status, 1)
        self.assertIn("cannot fetch http://127.0.0.1:9/pkg.tgz", err)
        self.assertIn("PB_WEB_TESTS=OFF scripts/test", err)


if __name__ == "__main__":
    unittest.main()
