"""Command files written from customer data and job output cannot widen what a run does: a memo
that holds a tag says so (and /STRICT refuses it), a verbatim memo takes every line as text, a
FROM or /LOGEMAIL that smuggles envelope parameters reaches neither MAIL FROM nor RCPT TO, an
attachment name cannot add a second file name, a NUL byte is left out with a warning instead of
cutting the value, and a reply that never comes after the final dot is reported as an unknown
outcome (status 79), never as a failure to retry."""
import email
import email.policy
import os
import signal
import unittest

from peer import PeerTestCase
from qorrun import SLOWDOWN
from rawsmtp import RawSmtpServer

HEAD = ['<FROM EMAIL="robot@example.com">', '<TO EMAIL="ann@example.com">',
        '<SUBJECT CONTENT="Report">']


class HostileCommandFiles(PeerTestCase):
    def send(self, lines, *switches, config=None):
        self.peer = self.start_peer()
        keys = dict(Host="127.0.0.1", Port=self.peer.port, From="robot@example.com", SaveLog=1)
        keys.update(config or {})
        self.d.config(**keys)
        cmd = self.d.write("cmd.txt", "\r\n".join(lines) + "\r\n")
        r = self.d.run(cmd, "/EXITCODE", "/NOERROR", *switches)
        return r.returncode, self.d.log_lines() or []

    def warnings(self, log):
        return [l for l in log if l.startswith("Warning: ")]

    def test_each_hostile_command_file_is_named_in_a_warning_and_kept_in_bounds(self):
        # (what, the command file's lines after HEAD, the switches, a warning it must draw, what
        # the server must (not) have received)
        cases = [
            ("a memo line adds a recipient", ['<MEMO>', 'Dear customer,',
                                              '<BCC EMAIL="mallory@example.com">', '<ENDMEMO>'],
             (), 'is read as the command "BCC", not as memo text',
             lambda env, msg, cmds: self.assertIn("mallory@example.com", env["rcpt_tos"])),
            ("a verbatim memo keeps the tag as text",
             ['<MEMO VERBATIM>', 'Contact <admin@example.com> for help.', '',
              '<BCC EMAIL="mallory@example.com">', '# not a comment', '<ENDMEMO>'],
             (), None,
             lambda env, msg, cmds: (
                 self.assertEqual(env["rcpt_tos"], ["ann@example.com"]),
                 self.assertEqual(msg.get_content().replace("\r\n", "\n"),
                                  'Contact <admin@example.com> for help.\n\n'
                                  '<BCC EMAIL="mallory@example.com">\n# not a comment\n\n'))),
            ("FROM smuggles an envelope parameter",
             ['<FROM EMAIL="a@b.c>\tRET=FULL">'], (), "of FROM is not a mailbox address",
             lambda env, msg, cmds: (
                 self.assertEqual(env["mail_from"], "robot@example.com"),
                 self.assertFalse([c for c in cmds if "RET=" in c], cmds))),
            ("an attachment name holds a second file name",
             ['<ATTACHMENT FILE=\'invoice.pdf"; filename="invoice.exe\'>'], (), None,
             lambda env, msg, cmds: self.assertEqual(
                 [p.get_filename() for p in msg.iter_attachments()],
                 ['invoice.pdf"; filename="invoice.exe'])),
            ("a NUL byte in the subject", ['<SUBJECT CONTENT="Sub\x00ject tail">'], (),
             "the line holds a NUL byte",
             lambda env, msg, cmds: self.assertEqual(msg["Subject"], "Subject tail")),
        ]
        self.d.write('invoice.pdf"; filename="invoice.exe', b"%PDF-1.4\n")
        for what, lines, switches, warning, judge in cases:
            with self.subTest(what):
                status, log = self.send(HEAD + lines, *switches)
                self.assertEqual(status, 0, log)
                [(raw, env)] = self.peer.raw_messages()
                msg = email.message_from_bytes(raw, policy=email.policy.default)
                judge(env, msg, self.peer.commands())
                found = [w for w in self.warnings(log) if warning and warning in w]
                self.assertEqual(len(found), 1 if warning else 0, log)
                if warning:
                    # The same file under /STRICT: refused before anything is sent.
                    status, log = self.send(HEAD + lines, "/STRICT", *switches)
                    self.assertEqual(status, 65, log)
                    self.assertEqual(self.peer.messages(), [])
                os.remove(self.d.file("qoremail.log"))
                self.peer.stop()
                self.peers.remove(self.peer)

    def test_a_smuggled_report_address_never_reaches_rcpt(self):
        self.peer = self.start_peer("--refuse-rcpt", "ann@example.com")
        self.d.config(Host="127.0.0.1", Port=self.peer.port, From="robot@example.com", SaveLog=1)
        cmd = self.d.write("cmd.txt", "\r\n".join(HEAD) + "\r\n")
        r = self.d.run(cmd, "/EXITCODE", "/NOERROR", "/LOGEMAIL",
                       "admin@x.test>\tNOTIFY=SUCCESS, ops@example.com")
        self.assertEqual(r.returncode, 76)
        log = self.d.log_lines()
        self.assertIn('Warning: /LOGEMAIL item "admin@x.test>\tNOTIFY=SUCCESS" is not a mailbox: '
                      'no report goes to it', [l.replace("\\t", "\t") for l in log])
        rcpts = [c for c in self.peer.commands() if c.upper().startswith("RCPT")]
        self.assertFalse([c for c in rcpts if "NOTIFY" in c or "admin" in c], rcpts)
        self.assertEqual(self.peer.messages()[0][1]["rcpt_tos"], ["ops@example.com"])

    def test_a_dry_run_that_cannot_write_its_file_keeps_the_command_file_and_the_old_file(self):
        self.d.config(SaveLog=1)
        os.mkfifo(self.d.file("fifo"))
        os.mkdir(self.d.file("adir"))
        targets = [("a FIFO", self.d.file("fifo"), "not a regular file"),
                   ("a device", "/dev/full", "not a regular file"),
                   ("a directory", self.d.file("adir"), "not a regular file"),
                   ("a missing directory", self.d.file("no/such/x"), "No such file or directory")]
        for switch in ("/EML", "/SAVE"):
            for what, target, reason in targets:
                with self.subTest(switch=switch, target=what):
                    cmd = self.d.write("cmd.txt", "\r\n".join(HEAD) + "\r\n")
                    r = self.d.run(cmd, "/EXITCODE", "/NOERROR", switch, target, timeout=20)
                    self.assertEqual(r.returncode, 74)
                    log = self.d.log_lines()
                    self.assertTrue(any(reason in l for l in log), log)
                    self.assertTrue(os.path.exists(cmd), "the command file is kept")
                    os.remove(self.d.file("qoremail.log"))
        # An attachment that fails while the message is written: the old file stays whole.
        os.symlink("/proc/self/mem", self.d.file("unreadable.bin"))
        self.d.write("out.eml", b"the previous message\r\n")
        cmd = self.d.write("cmd.txt", "\r\n".join(HEAD + ['<ATTACHMENT FILE="%s">'
                                                         % self.d.file("unreadable.bin")]) + "\r\n")
        r = self.d.run(cmd, "/EXITCODE", "/NOERROR", "/EML", self.d.file("out.eml"))
        self.assertEqual(r.returncode, 74)
        self.assertEqual(self.d.read("out.eml"), b"the previous message\r\n")
        self.assertTrue(os.path.exists(cmd))
        self.assertEqual([n for n in os.listdir(self.d.path) if n.startswith(".out.eml")], [])
        # And a whole one replaces it, private to its owner.
        cmd = self.d.write("cmd.txt", "\r\n".join(HEAD) + "\r\n")
        r = self.d.run(cmd, "/EXITCODE", "/NOERROR", "/EML", self.d.file("out.eml"))
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"Subject: Report", self.d.read("out.eml"))
        self.assertEqual(os.stat(self.d.file("out.eml")).st_mode & 0o777, 0o600)
        self.assertFalse(os.path.exists(cmd), "deleted once the file is written")

    def silent_server(self):
        server = RawSmtpServer(silent_after_dot=True)
        self.addCleanup(server.close)
        self.d.config(Host="127.0.0.1", Port=server.port, SaveLog=1, Timeout=2,
                      From="robot@example.com")
        return server

    def test_no_reply_after_the_final_dot_is_an_unknown_outcome(self):
        self.silent_server()
        cmd = self.d.write("cmd.txt", "\r\n".join(HEAD) + "\r\n")
        r = self.d.run(cmd, "/EXITCODE", "/NOERROR", timeout=60 * SLOWDOWN)
        self.assertEqual(r.returncode, 79)
        self.assertIn("The message went out whole, but the server's reply to its end never came: "
                      "it may have been delivered, so it is not sent again (outcome unknown)",
                      self.d.log_lines())

    def test_a_signal_while_the_final_reply_is_awaited_tells_the_outcome_is_unknown(self):
        server = self.silent_server()
        cmd = self.d.write("cmd.txt", "\r\n".join(HEAD) + "\r\n")
        p = self.d.start(cmd, "/NOERROR")
        self.assertTrue(server.dot.wait(30 * SLOWDOWN))
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=30), -signal.SIGTERM)
        p.stderr.close()
        log = self.d.log_lines()
        self.assertIn("Interrupted (signal 15).", log)
        self.assertIn("The message went out whole, but the server's reply to its end never came: "
                      "it may have been delivered, so it is not sent again (outcome unknown)", log)


if __name__ == "__main__":
    unittest.main()
