#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Figures of the browser site, measured in headless Chromium on this machine:
page load to the first screen (the first, cold load apart from the warm ones
after it, which the service worker serves), a key to its painted frame, the
transferred size of the whole site (gzip, icons and service worker included), and
the audio clock against the wall clock over the whole tune (an underrun stalls the
audio clock), with the worklet's render speed.

    bench/web/bench.py [--site build-web/site] [--out docs/web-bench.md] [--quick]
"""
import argparse
import gzip
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "web"))
from browser import Browser  # noqa: E402

KEYS = [dict(code="PageDown", key="PageDown", windowsVirtualKeyCode=34),
        dict(code="ArrowDown", key="ArrowDown", windowsVirtualKeyCode=40),
        dict(code="ArrowRight", key="ArrowRight", windowsVirtualKeyCode=39),
        dict(code="PageUp", key="PageUp", windowsVirtualKeyCode=33),
        dict(code="ArrowLeft", key="ArrowLeft", windowsVirtualKeyCode=37),
        dict(code="ArrowUp", key="ArrowUp", windowsVirtualKeyCode=38)]


def spread(values, unit, digits=2):
    values = sorted(values)
    q = statistics.quantiles(values, n=10) if len(values) >= 10 else [values[0]] * 9
    f = "%%.%df" % digits
    return "median %s %s (p10 %s, p90 %s, min %s, max %s; n = %d)" % (
        f % statistics.median(values), unit, f % q[0], f % q[8], f % values[0], f % values[-1], len(values))


def page_size(site):
    rows, total_raw, total_gz = [], 0, 0
    for root, _, names in os.walk(site):
        for name in sorted(names):
            path = os.path.join(root, name)
            data = open(path, "rb").read()
            gz = len(gzip.compress(data, 9))
            rows.append((os.path.relpath(path, site), len(data), gz))
            total_raw += len(data)
            total_gz += gz
    return rows, total_raw, total_gz


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--site", default=os.path.join(HERE, "..", "..", "build-web", "site"))
    p.add_argument("--out", default=os.path.join(HERE, "..", "..", "docs", "web-bench.md"))
    p.add_argument("--quick", action="store_true", help="a few samples of each and a short tune")
    a = p.parse_args()
    loads, keys = (5, 30) if a.quick else (25, 600)
    lines = []
    with Browser(a.site) as b:
        version = b.send("Browser.getVersion")["product"]
        # The first load fills the service worker; every load after it is a warm one.
        b.open("index.html")
        cold = b.evaluate("PagerPage.stats.firstPaint")
        b.evaluate("window.workerReady")
        first = []
        for _ in range(loads):
            b.open("index.html")
            first.append(b.evaluate("PagerPage.stats.firstPaint"))
        controlled = b.evaluate("navigator.serviceWorker.controller !== null")
        b.open("index.html")
        b.evaluate("document.getElementById('screen').focus()")
        for i in range(keys):
            b.key(**KEYS[i % len(KEYS)])
        time.sleep(0.2)
        records = b.evaluate("PagerPage.stats.keyTimes")
        painted = [r["painted"] - r["key"] for r in records if r["painted"] is not None]
        frame = [r["frame"] - r["key"] for r in records if r["frame"] is not None]
        offline = b.evaluate("""(async () => { const t = performance.now();
            const r = await BravoltPage.renderOffline(null); return [performance.now() - t, r.samples.length]; })()""",
                             timeout=300)
        strings = "null" if not a.quick else "['T200 L16 O3 CDEFGAB O4 CDEFGAB O5 CDEFGAB']"
        play = b.evaluate("BravoltPage.play(%s).then(r => r.total)" % strings)
        # Each sample asks whether the tune still plays in the same evaluation, since it
        # can end between two of them.
        samples = []
        while True:
            sample = b.evaluate("""(() => { const p = BravoltPage.playing; if (p === null) return null;
                const c = p.context; return [c.currentTime, performance.now()]; })()""")
            if sample is None:
                break
            samples.append(sample)
            time.sleep(0.1)
        stalls, worst = 0, 0.0
        for (c0, w0), (c1, w1) in zip(samples, samples[1:]):
            lag = (w1 - w0) / 1000 - (c1 - c0)
            worst = max(worst, lag)
            if lag > 0.02:
                stalls += 1
        reports = b.evaluate("BravoltPage.stats.reports.length")
    rows, raw, gz = page_size(a.site)

    lines.append("# Figures of the browser site")
    lines.append("")
    lines.append("Measured by `bench/web/bench.py` in headless %s on this machine (%d CPUs), the site of "
                 "`cmake --preset web` served from 127.0.0.1. Re-run it to refresh this file." % (version, os.cpu_count()))
    lines.append("")
    lines.append("| Figure | Goal | Measured |")
    lines.append("|---|---|---|")
    lines.append("| Warm load (the service worker's) to the first screen painted | ≤ 100 ms at the median | %s |"
                 % spread(first, "ms", 1))
    lines.append("| Cold load (nothing kept yet) to the first screen painted | — | %.1f ms (one load) |" % cold)
    lines.append("| Key (keydown's time stamp) to its screen painted | ≤ 2 ms at the median | %s |" % spread(painted, "ms"))
    lines.append("| Key to the time stamp of the next animation frame | — | %s |" % spread(frame, "ms"))
    lines.append("| Transferred size of the whole site, gzip -9 (sample text, icons, service worker included) | ≤ 150 KiB | %.1f KiB (%.1f KiB uncompressed) |"
                 % (gz / 1024, raw / 1024))
    lines.append("| Audio clock stalls > 20 ms against the wall clock, whole %s (%.1f s) | none | %d (worst lag %.1f ms over %d readings of 100 ms) |"
                 % ("tune" if strings == "null" else "test string", play / 48000, stalls, worst * 1000, len(samples)))
    lines.append("| Worklet render speed, whole tune offline | — | %.1f s of sound in %.0f ms (%.0f× real time) |"
                 % (offline[1] / 48000, offline[0], offline[1] / 48000 * 1000 / offline[0]))
    lines.append("")
    lines.append("Sizes (bytes): " + ", ".join("%s %d → %d" % r for r in rows) + ".")
    lines.append("")
    lines.append("A load's time is `performance.now()` at the end of the first paint of the pager's screen, "
                 "counted from the start of the navigation; warm loads %s served by the service worker."
                 % ("were" if controlled else "were NOT"))
    lines.append("")
    lines.append("Notes: a key is handled inside its keydown event: the program runs until it waits for "
                 "the next key, and the screen is painted right then, so the frame is ready before the "
                 "browser's next animation frame. Web Audio has no underrun counter in this Chromium "
                 "(no `playoutStats`); an underrun would show as the audio clock (`currentTime`) falling "
                 "behind the wall clock, which is what is counted. Worklet progress messages: %d." % reports)
    text = "\n".join(lines) + "\n"
    print(text)
    if a.out != "-":
        with open(a.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
