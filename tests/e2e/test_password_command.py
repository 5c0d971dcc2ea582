"""PasswordCommand in whole runs: its first output line is the login password and wins over
Password; a command that fails, hangs past Timeout or prints nothing ends the run before
connecting, with status 77 and a line naming the failure, never the output; a command file can
neither set nor change it."""
import os
import time
import unittest

from peer import PeerTestCase
from qorrun import SLOWDOWN, scramble, without_queue_lines

USER = "mailer@example.com"
SECRET = "Kr3tSecret-from-keyring"

COMMANDS = ('<FROM EMAIL="sender@example.com">\r\n<TO EMAIL="rcpt@example.com">\r\n'
            '<SUBJECT CONTENT="Keyring">\r\n<MESSAGE CONTENT="x">\r\n')


class PasswordCommand(PeerTestCase):
    def setUp(self):
        super().setUp()
        self.peer = self.start_peer("--user", USER, "--password", SECRET, "--auth", "PLAIN")

    def run_with(self, command, commands=COMMANDS, timeout=10, **keys):
        settings = dict(Host="127.0.0.1", Port=self.peer.port, Auth=1, Username=USER,
                        Password=scramble("stored-password"), SaveLog=1, Timeout=timeout,
                        PasswordCommand=command)
        settings.update(keys)
        self.d.config(**settings)
        cmd = self.d.write("cmd.txt", commands)
        started = time.monotonic()
        r = self.d.run(cmd, "/EXITCODE", "/LOGEMAIL", "ops@example.com")
        return r, self.d.log_lines(), time.monotonic() - started

    def test_the_commands_first_line_is_the_password_and_wins_over_password(self):
        # CR LF ends the line as LF does; what follows the first line is not read as password.
        r, log, _ = self.run_with("printf '%s\\r\\nsecond line\\n' " + SECRET)
        self.assertEqual(r.returncode, 0, log)
        self.assertEqual(log[-1], "Email sended!")
        self.assertEqual(len(self.peer.messages()), 1)
        self.assertNotIn(SECRET.encode(), self.d.read("qoremail.log") + r.stderr)

    def test_a_failing_command_ends_the_run_before_connecting(self):
        cases = [
            ("exit status", "echo %s; exit 3" % SECRET, "PasswordCommand exited with status 3"),
            ("hangs past Timeout", "echo %s; exec sleep 60" % SECRET,
             "PasswordCommand timed out after 1 s"),
            ("prints nothing", "true", "PasswordCommand printed nothing"),
            ("empty first line", "printf '\\n%s\\n'" % SECRET, "PasswordCommand printed nothing"),
            ("killed", "kill -9 $$", "PasswordCommand was killed by signal 9"),
            # The run holds SIGTERM during its start-up; the command must not inherit that.
            ("ends by SIGTERM", "kill -TERM $$; echo %s" % SECRET,
             "PasswordCommand was killed by signal 15"),
        ]
        for name, command, line in cases:
            with self.subTest(name):
                r, log, took = self.run_with(command, timeout=1)
                self.assertEqual(r.returncode, 77, log)
                self.assertEqual(without_queue_lines(log)[-2:],
                                 [line + ": nothing sent", "End with errors."])
                self.assertIn(b"qorSendM: " + line.encode(), r.stderr)
                self.assertLess(took, 10 * SLOWDOWN, "bounded by Timeout")
                # Not connected at all, so no error report either.
                self.assertEqual(self.peer.commands(), [])
                self.assertNotIn(SECRET.encode(), self.d.read("qoremail.log") + r.stderr)
                os.remove(self.d.file("qoremail.log"))

    def test_a_run_without_a_login_or_sending_nothing_runs_no_command(self):
        marker = self.d.file("ran")
        r, log, _ = self.run_with("touch '%s'; echo x" % marker, Auth=0)
        self.assertEqual(log[-1], "Email sended!")
        # With a login asked for, "/EML" writes the message and connects to nobody.
        self.d.config(Host="127.0.0.1", Port=self.peer.port, Auth=1, Username=USER,
                      PasswordCommand="touch '%s'; echo x" % marker)
        self.d.run(self.d.write("cmd.txt", COMMANDS), "/EML", self.d.file("out.eml"))
        self.assertTrue(os.path.exists(self.d.file("out.eml")))
        self.assertFalse(os.path.exists(marker))

    def test_a_command_file_can_neither_set_nor_change_it(self):
        marker = self.d.file("pwned")
        cfg = ('<CFGEMAIL PASSWORDCOMMAND="touch %s" PasswordCommand="touch %s" '
               'AUTHPASS="%s">\r\n' % (marker, marker, "from-command-file"))
        # Not set in the configuration: the command file's attribute is no setting.
        r, log, _ = self.run_with("", commands=cfg + COMMANDS)
        self.assertFalse(os.path.exists(marker))
        self.assertEqual(r.returncode, 77, log)  # AUTHPASS was used, and is wrong
        os.remove(self.d.file("qoremail.log"))
        # Set there: the configured command runs, and its password wins over AUTHPASS.
        r, log, _ = self.run_with("echo " + SECRET, commands=cfg + COMMANDS)
        self.assertFalse(os.path.exists(marker))
        self.assertEqual(r.returncode, 0, log)
        self.assertIn("Warning: the command file's AUTHPASS is not used: PasswordCommand gives "
                      "the password", log)


if __name__ == "__main__":
    unittest.main()
