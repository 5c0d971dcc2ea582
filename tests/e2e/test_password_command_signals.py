"""A run waiting for its PasswordCommand ends at once on a signal, and the command ends with it:
the shell and what it started, also when the run itself is killed outright. A run that holds a
password or token writes no core file."""
import glob
import os
import resource
import signal
import subprocess
import time
import unittest

from peer import PeerTestCase
from qorrun import SLOWDOWN, program_env, scramble

TOKEN = "ya29.Core-Token-Never-Dumped"
COMMANDS = ('<FROM EMAIL="sender@example.com">\r\n<TO EMAIL="rcpt@example.com">\r\n'
            '<SUBJECT CONTENT="Keyring">\r\n<MESSAGE CONTENT="x">\r\n')


def running(pid):
    """Whether process pid runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


class SignalsDuringThePasswordCommand(PeerTestCase):
    # (signal, Timeout, whether the run ends in order: logged, then by the same signal)
    CASES = [
        (signal.SIGTERM, 0, True),
        (signal.SIGINT, 0, True),
        (signal.SIGHUP, 0, True),
        (signal.SIGTERM, 60, True),
        # Nothing of the run's own can act on these: the command's guard ends it.
        (signal.SIGKILL, 0, False),
        (signal.SIGQUIT, 0, False),
    ]

    def start_waiting_run(self, timeout):
        """A run whose PasswordCommand writes the pids of its shell and of a child, then waits."""
        shell, child = self.d.file("shell.pid"), self.d.file("child.pid")
        for f in (shell, child):
            if os.path.exists(f):
                os.remove(f)
        self.d.config(Host="127.0.0.1", Port=1, Auth=1, Username="u", SaveLog=1, Timeout=timeout,
                      PasswordCommand="echo $$ > %s; sleep 30 & echo $! > %s; wait; echo pw"
                      % (shell, child))
        cmd = self.d.write("cmd.txt", COMMANDS)
        p = subprocess.Popen([self.d.file("qorSendM"), cmd, "/EXITCODE"], cwd=self.d.path,
                             env=program_env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        pids = []

        def started():
            try:
                pids[:] = []
                for f in (shell, child):
                    with open(f) as pid:
                        pids.append(int(pid.read()))
                return True
            except (FileNotFoundError, ValueError):
                return False

        self.assertTrue(wait_for(started, 30 * SLOWDOWN), "the command never started")
        return p, pids

    def test_a_signal_ends_the_run_at_once_and_the_command_with_it(self):
        for sig, timeout, in_order in self.CASES:
            with self.subTest(signal=sig.name, Timeout=timeout):
                if os.path.exists(self.d.file("qoremail.log")):
                    os.remove(self.d.file("qoremail.log"))
                p, pids = self.start_waiting_run(timeout)
                sent = time.monotonic()
                p.send_signal(sig)
                status = p.wait(timeout=30)
                self.assertLess(time.monotonic() - sent, 3 * SLOWDOWN, "ended at once")
                self.assertEqual(status, -sig)
                log = self.d.log_lines()
                if in_order:
                    self.assertIn("Interrupted (signal %d)." % sig, log)
                    self.assertEqual(log[-1], "End with errors.")
                for pid in pids:
                    self.assertTrue(wait_for(lambda: not running(pid), 5 * SLOWDOWN),
                                    "process %d of the command runs on" % pid)


class CoreFiles(PeerTestCase):
    """SIGQUIT while the run waits for the server's greeting, the secret in memory."""

    def quit_waiting_run(self, commands=COMMANDS, **keys):
        for core in glob.glob(self.d.file("core*")):
            os.remove(core)
        if os.path.exists(self.d.file("qoremail.log")):
            os.remove(self.d.file("qoremail.log"))
        self.d.config(Host="127.0.0.1", Port=self.peer.port, SaveLog=1, Timeout=60, **keys)
        cmd = self.d.write("cmd.txt", commands)

        def cores_allowed():
            resource.setrlimit(resource.RLIMIT_CORE,
                               (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

        p = subprocess.Popen([self.d.file("qorSendM"), cmd], cwd=self.d.path, env=program_env(),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, preexec_fn=cores_allowed)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        self.assertTrue(wait_for(lambda: "Connecting to smtp server..." in
                                 (self.d.log_lines() or []), 30 * SLOWDOWN))
        p.send_signal(signal.SIGQUIT)
        self.assertEqual(p.wait(timeout=30), -signal.SIGQUIT)
        return glob.glob(self.d.file("core*"))

    def test_a_run_that_holds_a_secret_writes_no_core_file(self):
        self.peer = self.start_peer("--silent")
        if not self.quit_waiting_run(Auth=0):
            self.skipTest("core files do not land in the working directory on this machine")
        cases = [
            ("token from PasswordCommand", COMMANDS,
             dict(Auth=7, Username="u", PasswordCommand="echo " + TOKEN)),
            ("stored password", COMMANDS, dict(Auth=1, Username="u", Password=scramble(TOKEN))),
            ("proxy password", COMMANDS,
             dict(ProxyType=3, ProxyServer="127.0.0.1", ProxyPort=self.peer.port,
                  ProxyUser="u", ProxyPassword=scramble(TOKEN))),
            ("the command file's AUTHPASS", '<CFGEMAIL AUTHTYPE=PLAIN AUTHUSER="u" AUTHPASS="%s">\r\n'
             % TOKEN + COMMANDS, dict(Auth=0)),
        ]
        for name, commands, keys in cases:
            with self.subTest(name):
                self.assertEqual(self.quit_waiting_run(commands, **keys), [])


if __name__ == "__main__":
    unittest.main()
