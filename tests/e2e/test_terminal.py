"""qorSendM at a terminal: --help and --version, the hint for a run without parameters, "/STAT"
without a display (process log and progress on standard error)."""
import os
import re
import shutil
import subprocess
import unittest

from peer import Peer, PeerTestCase
from qorrun import BIN_DIR, ProgramDir, program_env, queue_line, run_on_terminal

SWITCHES = ["/NODEL", "/NOERROR", "/NOERRORS", "/NOERRORES", "/LOG", "/STAT", "/LOGEMAIL",
            "/CFG", "/SAVE", "/EXITCODE"]
KEYS = ["Host", "Port", "From", "Auth", "Username", "Password", "SaveLog", "Language",
        "OemChars", "UseSSL", "SSLType", "Timeout"]


def headless_env():
    return program_env()


class HelpAndVersion(unittest.TestCase):
    def setUp(self):
        self.d = ProgramDir()

    def tearDown(self):
        self.d.cleanup()

    def files_here(self):
        return sorted(os.listdir(self.d.path))

    def test_help_in_every_spelling_lists_switches_and_keys_and_touches_no_file(self):
        before = self.files_here()
        for spelling in ("--help", "-h", "/?"):
            with self.subTest(spelling=spelling):
                r = self.d.run(spelling)
                self.assertEqual(r.returncode, 0)
                out = r.stdout.decode()
                self.assertTrue(out.startswith("Usage: qorSendM COMMANDFILE"), out[:80])
                for word in SWITCHES + KEYS + ["qorEmail.dat", "Exit status"]:
                    self.assertIn(word, out)
                self.assertEqual(r.stderr, b"")
        self.assertEqual(self.files_here(), before, "no configuration file was created")

    def test_version(self):
        before = self.files_here()
        r = self.d.run("--version")
        self.assertEqual((r.returncode, r.stdout), (0, b"qorSendM 4.00\n"))
        self.assertEqual(self.files_here(), before)

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_man_page_renders_without_warnings(self):
        page = os.path.join(BIN_DIR, "..", "qorSendM.1")
        r = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, timeout=60,
                           env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        text = re.sub(r".\x08", "", r.stdout.decode())  # overstrike bold and underline
        for word in SWITCHES + KEYS + ["EXIT STATUS", "COMMAND FILE", "FILES", "<ATTACHMENT"]:
            self.assertIn(word, text)
        for status in ("66", "68", "69", "74", "75", "76", "77", "78"):
            self.assertRegex(text, r"\n\s+%s\s" % status)

    def test_no_parameters_points_to_help_only_on_a_terminal(self):
        r = self.d.run()
        self.assertEqual((r.returncode, r.stderr), (0, b""), "callers keep a silent run")
        os.remove(self.d.file("qorEmail.dat"))
        status, err = run_on_terminal([self.d.file("qorSendM")], self.d.path, headless_env())
        self.assertEqual(status, 0)
        self.assertEqual(err.strip(), b"qorSendM: no command file given; try 'qorSendM --help'")
        self.assertTrue(os.path.exists(self.d.file("qorEmail.dat")), "the configuration is made")


class StatusOnStandardError(PeerTestCase):
    def start_peer(self, *options):
        self.peer = Peer(*options)
        self.d.config(Host="127.0.0.1", Port=self.peer.port, From="robot@example.com",
                      SaveLog=1)

    def command_file(self, *extra):
        return self.d.write("cmd.txt", "\r\n".join(
            ['<TO EMAIL="ann@example.com">', '<SUBJECT CONTENT="Status">',
             '<MESSAGE CONTENT="Hello">', *extra]) + "\r\n")

    def test_stat_writes_every_log_line_as_logged_then_the_final_box_text(self):
        self.start_peer()
        r = self.d.run(self.command_file(), "/STAT")
        self.assertEqual(r.returncode, 0)
        err = r.stderr.decode("cp1252").splitlines()
        self.assertEqual(err[-1], "Send Email: The EMAIL has been Sent")
        for line in err[:-1]:
            self.assertRegex(line, r"^\[\d\d/\w+/\d\d \d\d:\d\d:\d\d\] ")
        self.assertEqual([line.split("] ", 1)[1] for line in err[:-1]], self.d.log_lines())
        self.assertNotIn("Sending message", r.stderr.decode(), "no progress line on a pipe")

    def test_stat_on_a_failed_run_ends_with_the_error_box_text(self):
        self.start_peer("--refuse-rcpt", "ann@example.com")
        r = self.d.run(self.command_file(), "/STAT")
        err = r.stderr.decode("cp1252").splitlines()
        self.assertEqual(err[-1], "Send Email: ERROR No Email Sent")
        self.assertTrue(err[-3].endswith("] 550 5.1.1 Recipient refused"), err[-3])
        self.assertTrue(err[-2].endswith("] " + queue_line(self.d.log_lines())), err[-2])

    def test_without_stat_a_failed_run_says_only_where_its_message_is_kept(self):
        self.start_peer("--refuse-rcpt", "ann@example.com")
        r = self.d.run(self.command_file())
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (0, "qorSendM: %s\n" % queue_line(self.d.log_lines())))

    def test_large_attachment_shows_progress_rewritten_in_place_on_a_terminal(self):
        # 50 MiB on a link of about 40 MB/s: a couple of seconds of DATA.
        self.start_peer("--throttle", str(40 << 20))
        big = self.d.file("big.bin")
        with open(big, "wb") as f:
            f.write(os.urandom(50 << 20))
        cmd = self.command_file('<ATTACHMENT FILE="%s">' % big)
        status, err = run_on_terminal([self.d.file("qorSendM"), cmd, "/STAT"], self.d.path,
                                      headless_env(), timeout=120)
        self.assertEqual(status, 0)
        text = err.decode("cp1252")
        self.assertIn("Email sended!", text)
        percents = [int(p) for p in re.findall(r"\rSending message: (\d+)% \(", text)]
        self.assertGreaterEqual(len(set(percents)), 3, percents)
        self.assertEqual(percents, sorted(percents), "progress only moves forward")
        self.assertGreaterEqual(percents[-1], 95, "the size estimate is close to what is sent")
        # The progress line is cleared before the next log line, which starts on a clean line.
        after = text[text.rindex("Sending message:"):]
        self.assertRegex(after, r"^Sending message: [^\n]*\r +\r\[")
        self.assertEqual(len(self.peer.messages()), 1)


if __name__ == "__main__":
    unittest.main()
