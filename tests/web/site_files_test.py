#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the browser site ships, and that it says where each file comes from.

Every file of the built site is one of this project's (the page's files of web/,
the WebAssembly modules and their list of samples, the sample texts) or the font
cp437-8x16.bin, which is made from console-data's default8x16 console font and is
under the GPL version 2: beside it lies cp437-8x16.LICENSE.txt, which names that
source and holds the licence's whole text, and the page links to it.

    site_files_test.py SITE_DIR SOURCE_DIR
"""

import html.parser
import os
import subprocess
import sys
import tempfile
import unittest

SITE = SOURCE = None
FONT = "cp437-8x16.bin"
NOTICE = "cp437-8x16.LICENSE.txt"
CONSOLE_FONT = "/usr/share/consolefonts/default8x16.psf.gz"
GPL2 = "/usr/share/common-licenses/GPL-2"


def site_files():
    found = set()
    for folder, _, names in os.walk(SITE):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), SITE))
    return found


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []

    def handle_starttag(self, tag, attributes):
        if tag == "a":
            self.links.append(dict(attributes).get("href"))


class SiteFiles(unittest.TestCase):
    def test_every_file_is_the_projects_or_the_font_with_its_licence(self):
        page = {name for name in os.listdir(os.path.join(SOURCE, "web"))
                if name.endswith((".html", ".js", ".css"))}
        samples = {os.path.join("samples", name) for name in os.listdir(os.path.join(SOURCE, "samples"))}
        page |= {"manifest.webmanifest"}
        # Drawn from the font's glyphs by web/make_icons.py, and so the font's.
        icons = {"icon-192.png", "icon-512.png", "favicon.ico"}
        with open(os.path.join(SITE, NOTICE), encoding="utf-8") as f:
            notice = " ".join(f.read().split())
        for name in sorted(site_files()):
            with self.subTest(name):
                self.assertTrue(name in page or name in samples or name == "samples.js"
                                or name.endswith(".wasm") or name in (FONT, NOTICE)
                                or (name in icons and name in notice),
                                "%s is in the site, and nothing says where it comes from" % name)
        for name in (FONT, NOTICE, "index.html"):
            self.assertIn(name, site_files())

    def test_the_font_is_made_from_the_console_font_the_notice_names(self):
        with tempfile.TemporaryDirectory() as folder:
            made = os.path.join(folder, FONT)
            subprocess.run([sys.executable, os.path.join(SOURCE, "web", "make_font.py"), CONSOLE_FONT, made],
                           check=True)
            with open(made, "rb") as a, open(os.path.join(SITE, FONT), "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_the_notice_names_the_source_and_holds_the_licence(self):
        with open(os.path.join(SITE, NOTICE), encoding="utf-8") as f:
            notice = f.read()
        for words in ("console-data", "default8x16.psf.gz", FONT, "GNU General Public License, version 2",
                      "H. Peter Anvin", "web/make_font.py"):
            with self.subTest(words):
                self.assertIn(words, " ".join(notice.split()))
        with open(GPL2, encoding="utf-8") as f:
            licence = f.read()
        self.assertTrue(notice.endswith(licence), "the notice does not end with the text of %s" % GPL2)
        self.assertIn("Version 2, June 1991", notice)

    def test_the_page_links_to_the_notice(self):
        links = Links()
        with open(os.path.join(SITE, "index.html"), encoding="utf-8") as f:
            links.feed(f.read())
        self.assertIn(NOTICE, links.links)
        for link in links.links:
            with self.subTest(link):
                self.assertTrue(os.path.isfile(os.path.join(SITE, link)), "the page links to %s, not in the site" % link)


if __name__ == "__main__":
    SITE, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
