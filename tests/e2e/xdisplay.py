"""A private X display (Xvfb) for whole-program window tests, and the widget tree that the
programs write to $QOR_UI_TREE whenever what their windows show changes."""
import os
import shutil
import subprocess
import time


class Xvfb:
    def __init__(self, size="800x600x24"):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size,
                                      "-nolisten", "tcp"], pass_fds=(w,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.display = ":" + f.readline().strip()

    def env(self, **extra):
        e = dict(os.environ, DISPLAY=self.display)
        e.update(extra)
        return e

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"],
                       env=self.env(), check=True, timeout=10)

    def screenshot(self, path):
        """The whole screen as PNG (xwd, then ImageMagick)."""
        xwd = subprocess.run(["xwd", "-root", "-silent"], env=self.env(), check=True,
                             capture_output=True, timeout=20).stdout
        subprocess.run(["convert", "xwd:-", "png:" + path], input=xwd, check=True, timeout=30)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def unescape(field):
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            out.append({"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}.get(field[i + 1], field[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Widget:
    """One line of the tree: name, kind, position in its parent, screen position, caption, and
    what the kind shows (memo: top line then its lines; progress bar: value, min, max)."""

    def __init__(self, line):
        f = line.split("\t")
        self.name, self.kind = unescape(f[0]), f[1]
        self.left, self.top, self.width, self.height = map(int, f[2].split(","))
        self.screen_x, self.screen_y = map(int, f[3].split(","))
        self.caption = unescape(f[4]) if len(f) > 4 else ""
        self.rest = [unescape(x) for x in f[5:]]

    @property
    def centre(self):
        return self.screen_x + self.width // 2, self.screen_y + self.height // 2

    @property
    def lines(self):  # memo
        return self.rest[1:]

    @property
    def value(self):  # progress bar
        return int(self.rest[0])


def read_tree(path):
    """{name: Widget} of what the windows show now; {} before the first dump."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return {}
    return {w.name: w for w in (Widget(line) for line in text.splitlines() if line)}


def wait_for(predicate, path, timeout=30, proc=None):
    """Reads the tree until predicate(tree) holds; returns that tree, or fails after timeout
    (or when proc has ended)."""
    deadline = time.monotonic() + timeout
    while True:
        tree = read_tree(path)
        if predicate(tree):
            return tree
        if time.monotonic() > deadline or (proc is not None and proc.poll() is not None):
            raise AssertionError("the windows never showed it; last tree:\n%s" %
                                 "\n".join(sorted(tree)))
        time.sleep(0.05)


HAVE_X = bool(shutil.which("Xvfb") and shutil.which("xdotool"))
