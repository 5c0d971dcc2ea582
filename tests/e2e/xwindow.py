"""Real windows under Xvfb, driven with xdotool and read from the widget tree that the window
module writes to $QOR_UI_TREE (one line per widget: name, kind, place and size in its container,
screen position, caption, value, items)."""
import os
import re
import shutil
import subprocess
import time

from qorrun import BIN_DIR, program_env

HAVE_X = all(shutil.which(t) for t in ("Xvfb", "xdotool", "xwininfo"))


class Xvfb:
    """A private X server on a free display number; no window manager."""

    def __init__(self, width=1024, height=768):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0",
                                      f"{width}x{height}x24", "-nolisten", "tcp"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.display = ":" + f.readline().strip()

    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env(), check=True, timeout=20)

    def top_windows(self):
        """(x, y, width, height) of every mapped top-level window bigger than 1x1."""
        out = subprocess.run(["xwininfo", "-root", "-children"], env=self.env(),
                             capture_output=True, text=True, timeout=20).stdout
        wins = []
        for m in re.finditer(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)", out):
            w, h, x, y = int(m[1]), int(m[2]), int(m[5]), int(m[6])
            if w > 1 and h > 1:
                wins.append((x, y, w, h))
        return wins

    def screenshot(self, path):
        """Saves the whole screen as a PNG (xwd, converted by ImageMagick) and returns its width
        and its pixels as bytes, 0 for dark and 255 for light ones, row by row."""
        xwd = subprocess.run(["xwd", "-root", "-silent"], env=self.env(), capture_output=True,
                             check=True, timeout=30).stdout
        subprocess.run(["convert", "xwd:-", path], input=xwd, check=True, timeout=30)
        width = int(subprocess.run(["identify", "-format", "%w", path], capture_output=True,
                                   text=True, check=True, timeout=30).stdout)
        pixels = subprocess.run(["convert", path, "-colorspace", "Gray", "-threshold", "50%",
                                 "-depth", "8", "gray:-"], capture_output=True, check=True,
                                timeout=30).stdout
        return width, pixels

    def stop(self):
        self.proc.kill()
        self.proc.wait()


class Widget:
    def __init__(self, line):
        f = line.split("\t")
        self.name, self.kind = f[0], f[1]
        self.left, self.top, self.width, self.height = map(int, f[2].split(","))
        self.x, self.y = map(int, f[3].split(","))
        self.caption = unescape(f[4])
        self.value = unescape(f[5]) if len(f) > 5 else ""
        self.items = [unescape(i) for i in f[6:]]

    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2


def unescape(s):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m[1], m[1]), s)


class WindowProgram:
    """A program showing its window on an Xvfb display; the widget tree is read back."""

    def __init__(self, x, argv, cwd, env=None):
        self.x = x
        self.tree_path = os.path.join(cwd, "ui-tree.txt")
        if os.path.exists(self.tree_path):
            os.unlink(self.tree_path)
        e = x.env()
        e["QOR_UI_TREE"] = self.tree_path
        e.update(env or {})
        self.proc = subprocess.Popen(argv, cwd=cwd, env=program_env(e), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def tree(self):
        try:
            with open(self.tree_path, encoding="utf-8") as f:
                return {w.name: w for w in map(Widget, f.read().splitlines())}
        except FileNotFoundError:
            return {}

    def wait(self, pred, timeout=10, what="the window"):
        """Waits until pred(tree) holds; returns the tree."""
        deadline = time.monotonic() + timeout
        while True:
            t = self.tree()
            if pred(t):
                return t
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} did not come: {sorted(t)}")
            time.sleep(0.05)

    def widget(self, name):
        return self.wait(lambda t: name in t, what=name)[name]

    def click(self, name):
        x, y = self.widget(name).centre()
        self.x.xdotool("mousemove", str(x), str(y), "click", "1")

    def type_into(self, name, text):
        """Clicks an empty edit (the pointer stays over it, so the keys go to its window) and
        types."""
        self.click(name)
        self.x.xdotool("type", "--delay", "10", text)
        self.wait(lambda t: t[name].value in (text, "*" * len(text)), what=f"{name} = {text!r}")

    def pick(self, name, index):
        """Opens a drop-down list and clicks its item at index in the menu that pops up."""
        before = set(self.x.top_windows())
        self.click(name)
        deadline = time.monotonic() + 10
        while True:
            menus = set(self.x.top_windows()) - before
            if menus:
                break
            if time.monotonic() > deadline:
                raise AssertionError(f"the list of {name} did not open")
            time.sleep(0.05)
        mx, my, mw, mh = menus.pop()
        n = len(self.widget(name).items)
        self.x.xdotool("mousemove", str(mx + mw // 2), str(my + (2 * index + 1) * mh // (2 * n)),
                       "click", "1")
        self.wait(lambda t: t[name].value == str(index), what=f"{name} item {index}")

    def key(self, name, over):
        """Presses a key with the pointer over a widget (X gives it to the window there)."""
        x, y = self.widget(over).centre()
        self.x.xdotool("mousemove", str(x), str(y), "key", name)

    def finish(self, timeout=10):
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out, err

    def running(self):
        return self.proc.poll() is None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()


class DisplayTestCase:
    """Mixin for a test case whose program shows windows: a fresh display per test (SCREEN),
    the window module beside the program in the case's directory (self.d), and the window
    program started as self.win killed at the end. Goes before the test case class."""
    SCREEN = (1024, 768)

    def setUp(self):
        super().setUp()
        shutil.copy2(os.path.join(BIN_DIR, "libqorui.so"), self.d.path)
        self.x = Xvfb(*self.SCREEN)
        self.win = None

    def tearDown(self):
        if self.win:
            self.win.kill()
        self.x.stop()
        super().tearDown()
