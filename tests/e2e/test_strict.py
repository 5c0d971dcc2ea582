""""/STRICT" turns every warning into a refusal before anything is sent, and "/EML" without a
usable file name never turns a dry run into a real send."""
import os
import unittest

from peer import PeerTestCase

MESSAGE = ['<FROM EMAIL="robot@example.com">', '<TO EMAIL="ann@example.com">',
           '<SUBJECT CONTENT="Strict">', '<MESSAGE CONTENT="Hello">']

# name, extra command-file lines, configuration keys, the warning line the log holds.
MISTAKES = [
    ("recipient that is not a mailbox", ['<CC EMAIL="not-an-address">'], {},
     'Warning: command file line 5: "not-an-address" of "CC" is not a mailbox, skipped'),
    ("missing attachment", ['<ATTACHMENT FILE="/nonexistent/invoice.pdf">'], {},
     'Warning: command file line 5: attachment "/nonexistent/invoice.pdf" does not exist: the '
     'message goes without it'),
    ("TLS asked for without a mode", [], {"UseSSL": 1, "SSLType": 0},
     "Warning: UseSSL is on but SSLType names no TLS mode (1 implicit, 2 STARTTLS): "
     "the session, login included, is not encrypted"),
]


class Strict(PeerTestCase):
    def setUp(self):
        super().setUp()
        self.peer = self.start_peer()

    def configure(self, **keys):
        self.d.config(Host="127.0.0.1", Port=self.peer.port, From="robot@example.com",
                      SaveLog=1, **keys)

    def fresh_run(self, lines, *switches):
        if os.path.exists(self.d.file("qoremail.log")):
            os.remove(self.d.file("qoremail.log"))
        cmd = self.d.write("cmd.txt", "\r\n".join(lines) + "\r\n")
        return cmd, self.d.run(cmd, "/NOERROR", *switches)

    def test_each_warning_is_logged_and_strict_refuses_it(self):
        for name, extra, keys, warning in MISTAKES:
            with self.subTest(mistake=name):
                self.configure(**keys)
                sent = len(self.peer.messages())
                # Without /STRICT: the warning, and the mail goes out as it always has.
                cmd, r = self.fresh_run(MESSAGE + extra, "/EXITCODE")
                self.assertEqual(r.returncode, 0)
                self.assertIn(warning, self.d.log_lines())
                self.assertEqual(len(self.peer.messages()), sent + 1)
                self.assertFalse(os.path.exists(cmd))
                # With it: nothing on the wire, the command file kept, status 65.
                commands = len(self.peer.commands())
                for switches in ([], ["/EML", self.d.file("check.eml")],
                                 ["/SAVE", self.d.file("check.htm")]):
                    if keys and switches[:1] == ["/SAVE"]:
                        continue  # saving the page uses no server setting
                    cmd, r = self.fresh_run(MESSAGE + extra, "/STRICT", "/EXITCODE", *switches)
                    self.assertEqual(r.returncode, 65, switches)
                    log = self.d.log_lines()
                    self.assertIn(warning, log)
                    self.assertEqual(log[-2:], [
                        "/STRICT: refused, warnings: 1; nothing sent, the command file is kept",
                        "End with errors."])
                    self.assertTrue(os.path.exists(cmd), "kept to be mended")
                    self.assertEqual(len(self.peer.commands()), commands, "nothing on the wire")
                    self.assertFalse(os.path.exists(self.d.file("check.eml")))

    def test_strict_sends_a_command_file_without_mistakes(self):
        self.configure()
        cmd, r = self.fresh_run(MESSAGE, "/STRICT", "/EXITCODE")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(self.d.log_lines()[-1], "Email sended!")
        self.assertFalse(os.path.exists(cmd))
        cmd, r = self.fresh_run(MESSAGE, "/STRICT", "/EML", self.d.file("check.eml"))
        self.assertTrue(os.path.exists(self.d.file("check.eml")))
        self.assertNotEqual(self.d.log_lines()[-1], "End with errors.")

    def test_eml_without_a_file_name_sends_nothing(self):
        self.configure()
        # The command file, /NOERROR and /EXITCODE come first: /EML is parameter 4.
        cases = [(["/EML"], '"/EML" needs a value: none given'),
                 (["/EML", ""], '"/EML" needs a value: it is empty'),
                 (["/EML", "/NODEL"], '"/EML" needs a value, not the switch "/NODEL"'),
                 (["/EML", "/stat"], '"/EML" needs a value, not the switch "/stat"')]
        for switches, line in cases:
            with self.subTest(switches=switches):
                cmd, r = self.fresh_run(MESSAGE, "/EXITCODE", *switches)
                self.assertEqual(r.returncode, 64)
                self.assertEqual(self.d.log_lines(), ["parameter 4: " + line + "; nothing sent",
                                                      "End with errors."])
                self.assertTrue(os.path.exists(cmd))
        self.assertEqual(self.peer.commands(), [])


if __name__ == "__main__":
    unittest.main()
