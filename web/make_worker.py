#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the site's service worker from its template: the list of every file of
the site for the worker to keep, and a version drawn from their contents, so that
a changed site installs anew and an unchanged one stays as it is.

    make_worker.py SITE_DIR TEMPLATE OUT
"""
import hashlib
import json
import os
import sys


def main():
    site, template, out = sys.argv[1], sys.argv[2], sys.argv[3]
    files, digest = [], hashlib.sha256()
    for root, dirs, names in os.walk(site):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, site).replace(os.sep, "/")
            if rel == os.path.relpath(out, site).replace(os.sep, "/"):
                continue
            files.append(rel)
            digest.update(rel.encode() + b"\0" + open(path, "rb").read())
    text = open(template).read()
    text = text.replace("'@VERSION@'", json.dumps(digest.hexdigest()[:16]))
    text = text.replace("'@FILES@'", json.dumps(["./"] + files))
    if os.path.exists(out) and open(out).read() == text:
        return
    with open(out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
