#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Puts the packages that package-lock.json names into node_modules/ beside it,
each the tarball at its "resolved" address, checked against its "integrity" hash
before a byte of it is unpacked. Needs neither node nor npm: the browser tests take
one file of JavaScript (axe-core), and Debian's npm would bring hundreds of packages
for it.

fetch.py [--check]   fetches what is missing or at another version; with --check it
                     only says (status 1) whether anything is.

A package already in node_modules at its locked version is left alone. Status 0 when
every package is there, 1 when one could not be fetched (with what failed and how to
go on without the browser tests)."""

import base64
import hashlib
import io
import json
import os
import shutil
import sys
import tarfile
import tempfile
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT_SECONDS = 60


def locked(folder):
    """(path in node_modules, version, address, integrity) of each locked package."""
    with open(os.path.join(folder, "package-lock.json")) as f:
        lock = json.load(f)
    for at, package in lock["packages"].items():
        if at:
            yield at, package["version"], package["resolved"], package["integrity"]


def installed_version(folder, at):
    try:
        with open(os.path.join(folder, at, "package.json")) as f:
            return json.load(f).get("version")
    except (OSError, ValueError):
        return None


def check_integrity(data, integrity):
    """None when `data` has the Subresource Integrity hash `integrity`, else why not."""
    algorithm, _, expected = integrity.partition("-")
    if algorithm not in ("sha512", "sha384", "sha256"):
        return "the lock file's hash %s is of no known kind" % integrity
    actual = base64.b64encode(hashlib.new(algorithm, data).digest()).decode()
    if actual != expected:
        return "its %s is %s, not the lock file's %s" % (algorithm, actual, expected)
    return None


def unpack(data, destination):
    """The tarball's package/ folder as `destination`: regular files and folders only,
    none outside it."""
    staging = tempfile.mkdtemp(prefix=".fetch-", dir=os.path.dirname(destination))
    try:
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as tar:
            for member in tar.getmembers():
                parts = member.name.split("/")
                if parts[0] != "package" or ".." in parts or member.name.startswith("/"):
                    raise ValueError("the tarball holds %r, outside its package/ folder" % member.name)
                if not (member.isfile() or member.isdir()):
                    raise ValueError("the tarball holds %r, neither a file nor a folder" % member.name)
                target = os.path.join(staging, *parts[1:])
                if member.isdir():
                    os.makedirs(target, exist_ok=True)
                    continue
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with tar.extractfile(member) as source, open(target, "wb") as out:
                    shutil.copyfileobj(source, out)
                os.chmod(target, 0o644)
        shutil.rmtree(destination, ignore_errors=True)
        os.rename(staging, destination)
    finally:
        shutil.rmtree(staging, ignore_errors=True)


def fetch(folder, at, version, address, integrity):
    """None when the package is in place, else what failed."""
    try:
        with urllib.request.urlopen(address, timeout=TIMEOUT_SECONDS) as response:
            data = response.read()
    except OSError as e:
        return "cannot fetch %s: %s" % (address, getattr(e, "reason", None) or e)
    wrong = check_integrity(data, integrity)
    if wrong:
        return "%s: %s" % (address, wrong)
    destination = os.path.join(folder, at)
    os.makedirs(os.path.dirname(destination), exist_ok=True)
    try:
        unpack(data, destination)
    except (OSError, ValueError, tarfile.TarError) as e:
        return "%s: cannot unpack it: %s" % (address, e)
    if installed_version(folder, at) != version:
        return "%s holds version %s, not %s" % (address, installed_version(folder, at), version)
    return None


def main(argv, folder=HERE):
    check_only = argv[1:] == ["--check"]
    if argv[1:] and not check_only:
        print("usage: fetch.py [--check]", file=sys.stderr)
        return 2
    failed = False
    for at, version, address, integrity in locked(folder):
        if installed_version(folder, at) == version:
            continue
        if check_only:
            return 1
        print("fetch: %s %s from %s" % (at.split("node_modules/")[-1], version, address))
        problem = fetch(folder, at, version, address, integrity)
        if problem:
            print("fetch: %s" % problem, file=sys.stderr)
            failed = True
    if failed:
        print("fetch: the browser tests need these packages; to go on without them: "
              "PB_WEB_TESTS=OFF scripts/test (or cmake -DPB_WEB_TESTS=OFF)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
