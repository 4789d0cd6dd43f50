#!/usr/bin/python3
"""render_help.py --package FILE --work DIR [--chromium PATH]

Opens every page of the package's help in headless Chromium, as the IDE's
help viewer would show it: no page may log a console message of level error
or warning, throw, or fail to load a resource, and its stylesheet must be in
use. index.html and one class page are saved as screenshots in WORK and must
show content, not a blank page. At a narrow help window's width no code
block of any page scrolls sideways, and the examples page as a whole does not
either. Chromium is driven over its DevTools pipe, with a profile of its own
and no network.
"""

import argparse
import base64
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

HELP = "jsonbridge/IDE Resources/Help/"
SCREENSHOTS = ("index.html", "JSONObject.html")
WIDTH, HEIGHT = 1100, 900
NARROW = 640  # CSS pixels: a help window beside the code editor
TIMEOUT = 60  # seconds, for Chromium's start and for each page


class Chromium:
    """One headless browser and one page in it, spoken to over fds 3 and 4."""

    def __init__(self, executable, profile):
        to_child, self._to_browser = os.pipe()
        self._from_browser, from_child = os.pipe()
        flags = [
            "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank",
        ]
        if os.geteuid() == 0:
            flags.insert(0, "--no-sandbox")  # Chromium refuses to run as root otherwise

        def pipe_fds():
            os.dup2(to_child, 3)
            os.dup2(from_child, 4)

        self._process = subprocess.Popen(
            [executable] + flags, pass_fds=(3, 4), preexec_fn=pipe_fds,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        os.close(to_child)
        os.close(from_child)
        self._buffer = b""
        self._next_id = 0
        self.events = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self._session = self.call("Target.attachToTarget", targetId=target, flatten=True)[
            "sessionId"
        ]
        for domain in ("Page", "Runtime", "Log"):
            self.call(domain + ".enable", session=True)
        self.set_width(WIDTH)

    def close(self):
        try:
            self.call("Browser.close")
        except (OSError, RuntimeError):
            pass
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)

    def _message(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._from_browser], [], [], left)[0]:
                raise RuntimeError("Chromium did not answer within %d s" % TIMEOUT)
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium closed its pipe")
            self._buffer += chunk
        raw, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(raw)

    def call(self, method, session=False, **params):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self._session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + TIMEOUT
        while True:
            reply = self._message(deadline)
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def wait_for(self, method):
        deadline = time.monotonic() + TIMEOUT
        while not any(e.get("method") == method for e in self.events):
            self.events.append(self._message(deadline))

    def open(self, url):
        """Loads the page; the events it caused are in self.events."""
        self.events = []
        self.call("Page.navigate", session=True, url=url)
        self.wait_for("Page.loadEventFired")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=True, expression=expression,
                           returnByValue=True)
        return result["result"].get("value")

    def set_width(self, width):
        self.call("Emulation.setDeviceMetricsOverride", session=True,
                  width=width, height=HEIGHT, deviceScaleFactor=1, mobile=False)

    def screenshot(self):
        data = self.call("Page.captureScreenshot", session=True, format="png")["data"]
        return base64.b64decode(data)


def complaints(events):
    """What the page logged as an error or warning, or threw."""
    found = []
    for e in events:
        method, params = e.get("method"), e.get("params", {})
        if method == "Runtime.consoleAPICalled" and params["type"] in ("error", "warning"):
            args = [str(a.get("value", a.get("description"))) for a in params.get("args", [])]
            found.append("console.%s: %s" % (params["type"], " ".join(args)))
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            thrown = details.get("exception", {}).get("description", "")
            found.append("exception: %s %s" % (details.get("text", ""), thrown))
        elif method == "Log.entryAdded" and params["entry"]["level"] in ("error", "warning"):
            entry = params["entry"]
            where = entry.get("url", "")
            found.append("%s (%s): %s %s" % (entry["level"], entry["source"], entry["text"], where))
    return found


def png_pixels(png):
    """(width, height, rows of RGB(A) bytes) of an 8-bit, non-interlaced PNG."""
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, header = 8, b"", None
    while at < len(png):
        length = int.from_bytes(png[at : at + 4], "big")
        kind, body = png[at + 4 : at + 8], png[at + 8 : at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour, interlace = header[8], header[9], header[12]
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("a PNG of depth %d, colour type %d" % (depth, colour))
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + guess) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def blankness(png):
    """Problems that make a screenshot look empty, none when it shows a page."""
    width, height, channels, rows = png_pixels(png)
    counts = {}
    inked_rows = 0
    for row in rows:
        pixels = [row[i : i + 3] for i in range(0, len(row), channels)]
        for p in pixels:
            counts[p] = counts.get(p, 0) + 1
        inked_rows += len(set(pixels)) > 1
    background = max(counts.values())
    problems = []
    if (width, height) != (WIDTH, HEIGHT):
        problems.append("a screenshot of %dx%d" % (width, height))
    if 1 - background / (width * height) < 0.02:
        problems.append("less than 2% of the pixels differ from the background")
    if len(counts) < 8:
        problems.append("only %d colours" % len(counts))
    if inked_rows < height // 4:
        problems.append("only %d of %d rows show anything" % (inked_rows, height))
    return problems


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--package", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    args = parser.parse_args(argv)

    os.makedirs(args.work, exist_ok=True)
    help_dir = tempfile.mkdtemp(prefix="jbhelp-")
    profile = tempfile.mkdtemp(prefix="jbchromium-")
    failures = []
    try:
        with zipfile.ZipFile(args.package) as z:
            pages = []
            for info in z.infolist():
                if info.filename.startswith(HELP) and not info.is_dir():
                    name = info.filename[len(HELP):]
                    with open(os.path.join(help_dir, name), "wb") as f:
                        f.write(z.read(info))
                    if name.endswith(".html"):
                        pages.append(name)
        browser = Chromium(args.chromium, profile)
        try:
            for name in sorted(pages):
                browser.open("file://" + os.path.join(help_dir, name))
                problems = complaints(browser.events)
                # Unstyled, the bar of links at the top has no background.
                if not browser.evaluate("document.styleSheets.length === 1 && getComputedStyle("
                                        "document.querySelector('nav')).backgroundColor "
                                        "!== 'rgba(0, 0, 0, 0)'"):
                    problems.append("its stylesheet is not in use")
                text = browser.evaluate("document.body.innerText") or ""
                if len(text) < 200:
                    problems.append("only %d characters of text" % len(text))
                if name in SCREENSHOTS:
                    png = browser.screenshot()
                    shot = os.path.join(args.work, name.replace(".html", ".png"))
                    with open(shot, "wb") as f:
                        f.write(png)
                    problems += ["%s: %s" % (shot, p) for p in blankness(png)]
                browser.set_width(NARROW)
                scrolling = browser.evaluate(
                    "[...document.querySelectorAll('pre')]"
                    ".filter(p => p.scrollWidth > p.clientWidth).length")
                if scrolling:
                    problems.append("%d code blocks scroll sideways at %d px" % (scrolling, NARROW))
                if name == "examples.html" and browser.evaluate(
                        "document.documentElement.scrollWidth > window.innerWidth"):
                    problems.append("the page scrolls sideways at %d px" % NARROW)
                browser.set_width(WIDTH)
                print("%-56s %s" % (name, "; ".join(problems) or "rendered"))
                failures += ["%s: %s" % (name, p) for p in problems]
        finally:
            browser.close()
    finally:
        shutil.rmtree(help_dir, ignore_errors=True)
        shutil.rmtree(profile, ignore_errors=True)
    for f in failures:
        print("FAILED " + f, file=sys.stderr)
    print("screenshots in " + args.work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
