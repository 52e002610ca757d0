# SPDX-License-Identifier: MIT
"""Headless Chromium driven over the DevTools protocol, and a static server for the
site, both on 127.0.0.1 and both stopped by close(). Debian's python3-websockets
is the protocol's transport; the rest is the standard library.

Chromium's standard error goes to a file in the browser's temporary folder: when it
ends at start-up or never answers, its last lines are in the error, since they say
why (such as "No usable sandbox!" where the kernel allows no user namespace and
Debian's chromium-sandbox is not installed).

    with Browser(site_dir) as b:
        b.open("index.html?file=welcome.txt")
        b.evaluate("1 + 1")
"""
import asyncio
import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.request


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".webmanifest": "application/manifest+json"}

    def log_message(self, *args):
        pass


# How many of Chromium's last lines of standard error an error at start-up quotes.
STDERR_LINES = 20


class Browser:
    def __init__(self, site_dir, width=1280, height=900, extra_flags=(), chromium=None, start_seconds=30):
        """`chromium` is the browser's program, by default chromium on PATH; it has
        `start_seconds` to open its DevTools port and to show its page there."""
        self.site_dir = site_dir
        self.start_seconds = start_seconds
        self.temp = tempfile.mkdtemp(prefix="pb-web-")
        handler = functools.partial(QuietHandler, directory=site_dir)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.base = "http://127.0.0.1:%d/" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.serving = True
        chromium = chromium or shutil.which("chromium") or "/usr/bin/chromium"
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--no-default-browser-check",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--remote-debugging-port=0", "--user-data-dir=" + os.path.join(self.temp, "profile"),
                 "--window-size=%d,%d" % (width, height), "--force-device-scale-factor=1",
                 "--autoplay-policy=no-user-gesture-required", "--disable-background-timer-throttling",
                 "--disable-renderer-backgrounding", "--mute-audio"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        env = dict(os.environ, HOME=self.temp, XDG_RUNTIME_DIR=self.temp, XDG_CONFIG_HOME=self.temp)
        self.stderr_path = os.path.join(self.temp, "chromium.stderr")
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen([chromium, *flags, *extra_flags, "about:blank"], env=env,
                                            stdout=subprocess.DEVNULL, stderr=stderr)
        self.loop = asyncio.new_event_loop()
        self.next_id = 0
        self.events = []
        self.ws = None
        try:
            self.ws = self.loop.run_until_complete(self._connect())
            self.send("Page.enable")
            self.send("Runtime.enable")
        except BaseException:
            self.close()
            raise

    def _failed(self, what):
        """The error for a start that failed: `what`, and the last lines Chromium wrote
        on standard error."""
        try:
            with open(self.stderr_path, "rb") as f:
                lines = f.read().decode("utf-8", errors="replace").splitlines()
        except OSError as failure:
            lines = ["(its standard error cannot be read: %s)" % failure]
        lines = [line for line in lines if line.strip()][-STDERR_LINES:]
        if not lines:
            return RuntimeError("%s; it wrote nothing on standard error" % what)
        return RuntimeError("%s; the last lines of its standard error:\n%s" % (what, "\n".join(lines)))

    def _port(self):
        path = os.path.join(self.temp, "profile", "DevToolsActivePort")
        deadline = time.time() + self.start_seconds
        while time.time() < deadline:
            if os.path.exists(path):
                lines = open(path).read().split()
                if lines:
                    return int(lines[0])
            status = self.process.poll()
            if status is not None:
                raise self._failed("chromium ended at start-up (exit status %d)" % status)
            time.sleep(0.05)
        raise self._failed("chromium did not open its DevTools port in %g s" % self.start_seconds)

    async def _connect(self):
        port = self._port()
        import websockets  # only once there is a browser to talk to: a failed start needs none
        deadline = time.time() + self.start_seconds
        while True:
            try:
                opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
                with opener.open("http://127.0.0.1:%d/json/list" % port, timeout=5) as response:
                    pages = [t for t in json.load(response) if t["type"] == "page"]
                if pages:
                    return await websockets.connect(pages[0]["webSocketDebuggerUrl"], max_size=None)
            except (OSError, ValueError):
                pass
            if time.time() > deadline:
                raise self._failed("no page target in chromium")
            await asyncio.sleep(0.1)

    async def _call(self, method, params, timeout):
        self.next_id += 1
        ident = self.next_id
        await self.ws.send(json.dumps({"id": ident, "method": method, "params": params}))
        while True:
            message = json.loads(await asyncio.wait_for(self.ws.recv(), timeout))
            if message.get("id") == ident:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def send(self, method, timeout=60, **params):
        return self.loop.run_until_complete(self._call(method, params, timeout))

    def evaluate(self, expression, timeout=60):
        """The value of a JavaScript expression; a promise is awaited."""
        result = self.send("Runtime.evaluate", timeout=timeout, expression=expression,
                           awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise RuntimeError("page error: %s" % text)
        return result["result"].get("value")

    def open(self, path, ready="window.pageReady"):
        self.events = []
        self.send("Page.navigate", url=self.base + path)
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                if self.evaluate("document.readyState === 'complete' && typeof window.pageReady === 'object'"):
                    break
            except RuntimeError:
                pass
            time.sleep(0.02)
        if ready:
            self.evaluate(ready)

    def key(self, **event):
        """One key pressed and released, as a user's keyboard sends it."""
        down = dict(event, type="keyDown" if "text" in event else "rawKeyDown")
        self.send("Input.dispatchKeyEvent", **down)
        up = {k: v for k, v in event.items() if k != "text"}
        self.send("Input.dispatchKeyEvent", type="keyUp", **up)

    def emulate(self, width, height, scale=1, mobile=False, touch=False):
        """The viewport of a device: CSS pixels, device pixels a CSS pixel, a phone's
        layout and touch input (a coarse pointer) or a desktop's."""
        self.send("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=scale, mobile=mobile)
        self.send("Emulation.setTouchEmulationEnabled", enabled=touch, maxTouchPoints=5 if touch else 1)

    def tap(self, x, y):
        """A finger's tap at a point of the viewport."""
        self.send("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        self.send("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def swipe(self, x, y, dx, dy, steps=4):
        """A finger put down at (x, y) and moved by (dx, dy) in `steps` moves."""
        self.send("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        for step in range(1, steps + 1):
            self.send("Input.dispatchTouchEvent", type="touchMove",
                      touchPoints=[{"x": x + dx * step / steps, "y": y + dy * step / steps}])
        self.send("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def insert_text(self, text):
        """Text typed into the focused field as a phone's keyboard types it."""
        self.send("Input.insertText", text=text)

    def screenshot(self, clip):
        data = self.send("Page.captureScreenshot", format="png", clip=dict(clip, scale=1))["data"]
        return base64.b64decode(data)

    def close(self):
        if self.ws is not None:
            try:
                self.loop.run_until_complete(self.ws.close())
            except Exception:
                pass
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.loop.close()
        self.stop_serving()
        shutil.rmtree(self.temp, ignore_errors=True)

    def stop_serving(self):
        """The site's server stops: no request to it is answered any more."""
        if self.serving:
            self.serving = False
            self.server.shutdown()
            self.server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *args):
        self.close()


class Checker:
    """The checks of a test group: each printed as it is made, "ok" or "FAIL" with
    what was seen; `failures` counts the failed ones."""

    def __init__(self):
        self.failures = 0
        self.cases = 0

    def check(self, ok, what, detail=""):
        self.cases += 1
        print(("ok   " if ok else "FAIL ") + what + ("" if ok else "\n     " + detail), flush=True)
        if not ok:
            self.failures += 1
