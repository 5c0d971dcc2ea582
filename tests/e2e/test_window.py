"""Message boxes on a real display (Xvfb): a problem report waits for the user there, while the
same run without a display, or with /NOERROR, never waits."""
import os
import shutil
import subprocess
import time
import unittest

from qorrun import BIN_DIR, ProgramDir, program_env


@unittest.skipUnless(shutil.which("Xvfb"), "Xvfb is not installed")
class Window(unittest.TestCase):
    def setUp(self):
        self.d = ProgramDir()
        shutil.copy2(os.path.join(BIN_DIR, "libqorui.so"), self.d.path)
        self.d.config(SaveLog=1, Host="127.0.0.1", Port=1)
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "800x600x24",
                                      "-nolisten", "tcp"], pass_fds=(w,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.display = ":" + f.readline().strip()

    def tearDown(self):
        self.xvfb.kill()
        self.xvfb.wait()
        self.d.cleanup()

    def command_file(self):
        return self.d.write("cmd.txt", '<TO EMAIL="a@example.com">\r\n'
                                       '<ATTACHMENT FILE="/no/such/file.pdf">\r\n')

    def test_problem_box_waits_on_a_real_display(self):
        cmd = self.command_file()
        env = program_env(dict(os.environ, DISPLAY=self.display))
        p = subprocess.Popen([self.d.file("qorSendM"), cmd], cwd=self.d.path, env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        time.sleep(1.5)
        self.assertIsNone(p.poll(), "the box waits for OK")
        p.kill()
        p.wait()
        self.assertEqual(p.stderr.read(), b"", "the text went to the box, not to stderr")
        p.stderr.close()

    def test_noerror_logs_the_problem_instead(self):
        cmd = self.command_file()
        r = self.d.run(cmd, "/NOERROR", env={"DISPLAY": self.display}, timeout=20)
        self.assertEqual(r.returncode, 0)
        self.assertIn("File: /no/such/file.pdf Does not exist", self.d.log_lines())

    def test_without_display_the_box_goes_to_stderr(self):
        r = self.d.run(self.command_file(), timeout=20)
        self.assertIn(b"File: /no/such/file.pdf Does not exist", r.stderr)


if __name__ == "__main__":
    unittest.main()
