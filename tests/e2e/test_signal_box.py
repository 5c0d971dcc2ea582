"""A signal ends a run in order while a message box waits on a real display (Xvfb): the box's
wait wakes, the run logs its interruption and ends by the same signal, within a second, with
nothing sent. Also: a module that cannot be loaded is named in the log with the loader's reason,
and modules are never taken from the working directory."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from peer import PeerTestCase
from pki import TestPki
from qorrun import BIN_DIR, SLOWDOWN, program_env
from xwindow import HAVE_X, DisplayTestCase, WindowProgram, Xvfb

MISSING = "/nonexistent/qor/report.pdf"


@unittest.skipUnless(HAVE_X, "Xvfb and xdotool are needed")
class SignalWhileABoxIsOpen(DisplayTestCase, PeerTestCase):
    SCREEN = (640, 480)

    def run_until_box(self, *switches, extra_lines=()):
        self.peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=self.peer.port, From="robot@example.com", SaveLog=1)
        cmd = self.d.write("cmd.txt", "\r\n".join(
            ['<TO EMAIL="ann@example.com">', '<SUBJECT CONTENT="Box">',
             '<MESSAGE CONTENT="Hello">', *extra_lines]) + "\r\n")
        self.win = WindowProgram(self.x, [self.d.file("qorSendM"), cmd, *switches], self.d.path)
        return self.win.wait(lambda t: "MessageBox.Text" in t, timeout=30)

    def end_by(self, sig):
        """Sends sig; returns the exit status and how long the run took to end."""
        start = time.monotonic()
        self.win.proc.send_signal(sig)
        status, _, _ = self.win.finish(timeout=10)
        return status, time.monotonic() - start

    def test_each_signal_ends_the_run_from_the_missing_attachment_box(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                tree = self.run_until_box(
                    extra_lines=['<ATTACHMENT FILE="%s">' % MISSING,
                                 '<ATTACHMENT FILE="%s.2">' % MISSING])
                self.assertIn("Does not exist", tree["MessageBox.Text"].caption)
                status, took = self.end_by(sig)
                self.assertEqual(status, -sig, "ended by the same signal")
                self.assertLess(took, 5.0 * SLOWDOWN, "at once, not at the box's OK")
                log = self.d.log_lines()
                self.assertIn("Interrupted (signal %d)." % sig, log)
                self.assertEqual(log[-1], "End with errors.")
                self.assertEqual(self.peer.messages(), [], "nothing sent")
                self.peer.stop()
                self.peers.remove(self.peer)
                self.x.stop()
                self.x = Xvfb(*self.SCREEN)

    def test_sigterm_ends_the_run_from_the_box_at_its_end(self):
        tree = self.run_until_box("/STAT")
        self.assertEqual(tree["MessageBox.Text"].caption, "The EMAIL has been Sent")
        status, took = self.end_by(signal.SIGTERM)
        self.assertLess(took, 5.0 * SLOWDOWN, "at once, not at the box's OK")
        # The mail is delivered by then: the run tells that, or that it was interrupted.
        self.assertIn(status, (0, -signal.SIGTERM))
        self.assertEqual(len(self.peer.messages()), 1)


class ModuleLoading(PeerTestCase):
    def test_a_missing_module_is_named_in_the_log_and_never_taken_from_the_working_directory(self):
        os.remove(self.d.file("libqorssl.so"))
        elsewhere = tempfile.mkdtemp(prefix="qor_cwd_")
        self.addCleanup(shutil.rmtree, elsewhere, ignore_errors=True)
        # The module sits in the working directory, and there it must stay unused.
        shutil.copy2(os.path.join(BIN_DIR, "libqorssl.so"), elsewhere)
        pki = TestPki()
        self.addCleanup(pki.cleanup)
        peer = self.start_peer(*pki.peer_options(), "--starttls")
        self.d.config(Host="localhost", Port=peer.port, From="robot@example.com", SaveLog=1,
                      UseSSL=1, SSLType=2)
        cmd = self.d.write("cmd.txt", '<TO EMAIL="ann@example.com">\r\n'
                           '<SUBJECT CONTENT="x">\r\n<MESSAGE CONTENT="y">\r\n')
        env = program_env()
        env.update(pki.env())
        r = subprocess.run([self.d.file("qorSendM"), cmd, "/NOERROR", "/LOG",
                            self.d.file("qoremail.log")], cwd=elsewhere, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        log = "\n".join(self.d.log_lines())
        self.assertIn("cannot load libqorssl.so: %s: cannot open shared object file"
                      % self.d.file("libqorssl.so"), log)
        self.assertEqual(peer.messages(), [])

    def test_a_window_module_that_cannot_be_loaded_is_named_and_the_run_goes_on_headless(self):
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, From="robot@example.com", SaveLog=1)
        cmd = self.d.write("cmd.txt", '<TO EMAIL="ann@example.com">\r\n'
                           '<SUBJECT CONTENT="x">\r\n<MESSAGE CONTENT="y">\r\n')
        # A display is named, but the program directory holds no window module.
        r = self.d.run(cmd, "/STAT", env={"DISPLAY": ":0"})
        self.assertEqual(r.returncode, 0, r.stderr)
        log = self.d.log_lines()
        self.assertIn("Cannot load the module libqorui.so: %s: cannot open shared object file: "
                      "No such file or directory" % self.d.file("libqorui.so"), log)
        self.assertEqual(log[-1], "Email sended!")
        self.assertEqual(len(peer.messages()), 1)


if __name__ == "__main__":
    unittest.main()
