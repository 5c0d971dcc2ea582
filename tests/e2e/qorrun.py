"""Runs build/bin/qorSendM from a temporary program directory of its own."""
import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time

BIN_DIR = os.environ.get("QOR_BIN_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "bin")

# The password scrambler's alphabet and default key, for writing and reading stored passwords.
PLAIN = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
KEY = "AOerTB8JGMxQSli4opjvbfIks0DmRKhc7yNEL23nZwFzCVWXH1YU6qugPtd59a"


def scramble(text):
    """The configuration file's form of a password (default key)."""
    return "".join(KEY[(PLAIN.index(c) + i) % 62] if c in PLAIN else c
                   for i, c in enumerate(text))


def unscramble(text):
    """The plain password of a stored one (default key)."""
    return "".join(PLAIN[(KEY.index(c) - i) % 62] if c in KEY else c for i, c in enumerate(text))


# The sanitizer preset's programs run many times slower: a time bound grows by this much there.
SLOWDOWN = 20 if os.environ.get("QOR_SANITIZED") else 1


def clock_env():
    """With QOR_TEST_FAKETIME="2026-12-31 23:59:30" set, what starts a program's clock at that
    moment (libfaketime, our programs only: faketime breaks the tests' own sleeps; timers keep
    the real monotonic clock); empty otherwise."""
    when = os.environ.get("QOR_TEST_FAKETIME")
    if not when:
        return {}
    libs = glob.glob("/usr/lib/*/faketime/libfaketime.so.1")
    if not libs:
        raise RuntimeError("QOR_TEST_FAKETIME needs Debian's faketime package")
    return {"LD_PRELOAD": libs[0], "FAKETIME": "@" + when, "FAKETIME_DONT_FAKE_MONOTONIC": "1",
            "FAKETIME_ONLY_CMDS": "qorSendM,cfgQorEmail"}


def program_env(base=None):
    """The environment for a run of our programs: base (by default the tests' own without
    DISPLAY, so nothing waits for a box) with the test clock, if any."""
    e = dict(base) if base is not None else {
        k: v for k, v in os.environ.items() if k != "DISPLAY"}
    e.update(clock_env())
    return e


def wait_until_signals_are_caught(pid, timeout=30):
    """Waits until the program started as pid catches SIGTERM or holds it for later (its own
    handling is in place), so a test's signal cannot arrive before the program is ready for it,
    however slow the machine."""
    bit = 1 << (signal.SIGTERM - 1)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/status" % pid) as f:
                masks = dict(line.split(":", 1) for line in f if line.startswith("Sig"))
        except FileNotFoundError:
            return
        if (int(masks["SigCgt"], 16) | int(masks["SigBlk"], 16)) & bit:
            return
        time.sleep(0.01)
    raise AssertionError("program %d never caught SIGTERM" % pid)


QUEUE_LINE = "The message is kept in the queue as "


def queue_line(log):
    """The one line of a run's log that says where its undelivered message is kept."""
    [line] = [l for l in log if l.startswith(QUEUE_LINE)]
    return line


def without_queue_lines(log):
    """A run's log lines without the line that says where its undelivered message is kept."""
    return [l for l in log if not l.startswith(QUEUE_LINE)]


def as_user(prefix, argv):
    """argv run through a prefix that changes the user (setpriv ...): the test clock is handed
    on after the change, since libfaketime shares its state through memory that the new user
    cannot open."""
    clock = ["%s=%s" % kv for kv in clock_env().items()]
    return prefix + (["env", *clock] if clock else []) + argv


class ProgramDir:
    """A throw-away program directory holding a copy of qorSendM, its language files and the TLS
    and cryptography modules it opens on demand from its own directory."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="qor_e2e_")
        shutil.copy2(os.path.join(BIN_DIR, "qorSendM"), self.path)
        for name in os.listdir(BIN_DIR):
            if name.endswith(".lng") or name in ("libqorssl.so", "libqorcrypto.so"):
                shutil.copy2(os.path.join(BIN_DIR, name), self.path)

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, text, mode=None):
        data = text.encode("cp1252") if isinstance(text, str) else text
        with open(self.file(name), "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(self.file(name), mode)
        return self.file(name)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def config(self, **keys):
        lines = ["[SendMail]"] + [f"{k}={v}" for k, v in keys.items()]
        self.write("qorEmail.dat", "\r\n".join(lines) + "\r\n")

    def log_lines(self, name="qoremail.log"):
        """The log file's lines with the leading date and time cut off."""
        if not os.path.exists(self.file(name)):
            return None
        text = self.read(name).decode("cp1252")
        assert text == "" or text.endswith("\r\n"), "log lines end with CR LF"
        return [line.split("] ", 1)[1] if line.startswith("[") else line
                for line in text.split("\r\n")[:-1]]

    def run(self, *args, timeout=60, env=None):
        e = program_env()
        e.update(env or {})
        return subprocess.run([self.file("qorSendM"), *args], cwd=self.path, env=e,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)

    def start(self, *args):
        """qorSendM started without waiting for it (a subprocess.Popen)."""
        e = program_env()
        return subprocess.Popen([self.file("qorSendM"), *args], cwd=self.path, env=e,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


def run_on_terminal(argv, cwd, env, timeout=60):
    """Runs argv with standard error on a pseudo-terminal; returns (exit status, what it wrote
    there). Standard input is /dev/null and standard output a pipe, so only standard error is a
    terminal."""
    import pty
    import threading
    master, slave = pty.openpty()
    p = subprocess.Popen(argv, cwd=cwd, env=program_env(env), stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    chunks = []

    def drain():  # the program must never block on a full terminal
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the last writer has gone
                break
            if not data:
                break
            chunks.append(data)

    t = threading.Thread(target=drain)
    t.start()
    try:
        status = p.wait(timeout=timeout)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        t.join(timeout=10)
        os.close(master)
    return status, b"".join(chunks)
