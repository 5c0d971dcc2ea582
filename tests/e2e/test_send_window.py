"""The send window that "/STAT" shows on a real display (Xvfb): its captions, the process log as
it is written, the progress bar during DATA, the final message box, and a process that sleeps
while the server is silent. What the window shows is read from the widget tree."""
import os
import subprocess
import time
import unittest

from peer import Peer, PeerTestCase
from xwindow import HAVE_X, DisplayTestCase, WindowProgram

SCREEN_W, SCREEN_H = 800, 600


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@unittest.skipUnless(HAVE_X, "Xvfb and xdotool are needed")
class SendWindow(DisplayTestCase, PeerTestCase):
    SCREEN = (SCREEN_W, SCREEN_H)

    def start(self, *peer_options, extra_lines=(), **config):
        self.peer = Peer(*peer_options)
        keys = dict(Host="127.0.0.1", Port=self.peer.port, From="robot@example.com", SaveLog=1)
        keys.update(config)
        self.d.config(**keys)
        cmd = self.d.write("cmd.txt", "\r\n".join(
            ['<TO EMAIL="ann@example.com">', '<SUBJECT CONTENT="Window">',
             '<MESSAGE CONTENT="Hello">', *extra_lines]) + "\r\n")
        self.win = WindowProgram(self.x, [self.d.file("qorSendM"), cmd, "/STAT"], self.d.path)

    def wait(self, predicate, timeout=30):
        return self.win.wait(predicate, timeout)

    def memo_lines(self, tree):
        return [line for line in tree["DisplayMemo"].items if line]

    def click_ok_and_expect_the_end(self):
        self.win.click("MessageBox.OK")
        status, _, err = self.win.finish(timeout=15)
        self.assertEqual((status, err), (0, b""), "everything went to the window")

    def test_window_shows_the_log_as_written_then_the_box_whose_ok_ends_the_run(self):
        self.start()
        tree = self.wait(lambda t: "MessageBox.Text" in t)
        form, grp, memo = tree["frmSendEMail"], tree["grpDebug"], tree["DisplayMemo"]
        self.assertEqual(form.caption, "Send Email")
        self.assertEqual(grp.caption, "Process log")
        self.assertEqual((form.width, form.x, form.y),
                         (343, (SCREEN_W - 343) // 2, (SCREEN_H - form.height) // 2),
                         "centred on the screen")
        self.assertEqual((grp.left, grp.top, grp.width, grp.height), (16, 8, 301, 249))
        self.assertEqual((memo.left, memo.top, memo.width, memo.height), (8, 16, 281, 217))
        bar = tree["ProgressBar"]
        self.assertGreaterEqual(bar.top, grp.top + grp.height, "the bar sits under the log")
        self.assertEqual(form.height, 307 + bar.height, "the window grew by the bar alone")
        self.assertEqual(bar.value, bar.items[1], "the bar ends full")
        self.assertEqual(tree["MessageBox.Text"].caption, "The EMAIL has been Sent")
        # The memo holds the run's lines in order, the same as the log file (where the run's id
        # follows the time), newest in view.
        with open(self.d.file("qoremail.log"), encoding="cp1252", newline="") as f:
            logged = [line.replace(" %d] " % self.win.proc.pid, "] ", 1)
                      for line in f.read().split("\r\n")[:-1]]
        self.assertEqual(self.memo_lines(tree), logged)
        self.assertTrue(logged[-1].endswith("] Email sended!"))
        self.assertGreater(int(memo.value), 0, "scrolled to the newest line")
        time.sleep(0.5)
        self.assertTrue(self.win.running(), "the box waits for OK")
        self.click_ok_and_expect_the_end()

    def test_captions_come_from_the_language_file(self):
        self.start("--refuse-rcpt", "ann@example.com", Language="spanish.lng")
        tree = self.wait(lambda t: "MessageBox.Text" in t)
        self.assertEqual(tree["frmSendEMail"].caption, "Env\u00edo de correo")
        self.assertEqual(tree["grpDebug"].caption, "Registro del proceso")
        self.assertEqual(tree["MessageBox.Text"].caption, "ERROR No Email Sent")
        lines = self.memo_lines(tree)
        self.assertIn("Error al enviar el correo, Step: 4 Error: 550", lines[-3])
        self.assertIn("] The message is kept in the queue as ", lines[-1])
        self.click_ok_and_expect_the_end()

    def test_progress_bar_moves_while_a_large_attachment_goes_out(self):
        big = self.d.file("big.bin")
        with open(big, "wb") as f:
            f.write(os.urandom(50 << 20))
        self.start("--throttle", str(20 << 20), extra_lines=['<ATTACHMENT FILE="%s">' % big])
        seen = set()

        def done(tree):
            if "ProgressBar" in tree:
                seen.add(int(tree["ProgressBar"].value))
            return "MessageBox.Text" in tree

        self.wait(done, timeout=120)
        self.assertGreaterEqual(len(seen - {0, 100}), 3, sorted(seen))
        self.click_ok_and_expect_the_end()

    def test_screenshot_mid_run(self):
        # A slow server, so the window is caught with the message data under way.
        attachment = self.d.file("report.pdf")
        with open(attachment, "wb") as f:
            f.write(os.urandom(6 << 20))
        self.start("--reply-delay", "0.2", "--throttle", str(3 << 20),
                   extra_lines=['<ATTACHMENT FILE="%s">' % attachment])
        self.wait(lambda t: "ProgressBar" in t and int(t["ProgressBar"].value) >= 30)
        shot = self.d.file("send-window.png")
        _, pixels = self.x.screenshot(shot)
        self.assertIn(0, pixels, "drawn, not blank")
        self.assertIn(255, pixels, "drawn, not blank")
        # QOR_SCREENSHOT=path keeps the picture (the README's is made so).
        if os.environ.get("QOR_SCREENSHOT"):
            form = self.win.tree()["frmSendEMail"]
            subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (
                form.width + 2, form.height + 2, form.x - 1, form.y - 1),
                "+repage", os.environ["QOR_SCREENSHOT"]], check=True)
        self.wait(lambda t: "MessageBox.Text" in t)
        self.click_ok_and_expect_the_end()

    def test_a_silent_server_costs_no_cpu_while_the_window_waits(self):
        self.start("--silent", Timeout=13)
        self.wait(lambda t: "DisplayMemo" in t and
                  self.memo_lines(t)[-1].endswith("] Connecting to smtp server..."))
        time.sleep(1)
        before = cpu_seconds(self.win.proc.pid)
        time.sleep(10)
        spent = cpu_seconds(self.win.proc.pid) - before
        self.assertTrue(self.win.running())
        print("CPU over a 10-second silent wait with the window shown: %.3f s" % spent)
        self.assertLess(spent, 0.1, "the process sleeps while nothing happens")
        tree = self.wait(lambda t: "MessageBox.Text" in t)
        self.assertEqual(tree["MessageBox.Text"].caption, "ERROR No Email Sent")
        self.click_ok_and_expect_the_end()


if __name__ == "__main__":
    unittest.main()
