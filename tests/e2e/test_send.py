"""qorSendM sending plain-text e-mail through the real test SMTP server, judged by Python's
email package."""
import os
import time
import unittest

from peer import PeerTestCase

BINARY = bytes(range(256)) * 40 + b"\x00\r\n.\r\n"


class Send(PeerTestCase):
    def peer(self, *options):
        p = self.start_peer(*options)
        self.d.config(Host="127.0.0.1", Port=p.port, From="robot@example.com", SaveLog=1,
                      Timeout=3)
        return p

    def send(self, commands, *switches):
        cmd = self.d.write("cmd.txt", commands)
        r = self.d.run(cmd, *switches)
        self.assertEqual(r.returncode, 0)
        return cmd

    def test_message_headers_body_attachments_and_envelope(self):
        p = self.peer()
        att = self.d.write("data.bin", BINARY)
        txt = self.d.write("notes.txt", "plain notes\r\n")
        cmd = self.send(
            '<FROM NAME="Ann Smith" EMAIL="ann@example.com">\r\n'
            '<TO NAME="Doe, John" EMAIL="john@example.com">\r\n'
            '<TO EMAIL="second@example.com">\r\n'
            '<CC NAME="Carl" EMAIL="carl@example.com">\r\n'
            '<BCC EMAIL="hidden@example.com">\r\n'
            '<SUBJECT CONTENT="R\xe9sum\xe9 for \xc9milie">\r\n'
            '<MESSAGE CONTENT="First line">\r\n'
            '<MESSAGE CONTENT="   .starts with a dot  ">\r\n'
            '<MESSAGE CONTENT="Caf\xe9 cr\xe8me">\r\n'
            f'<ATTACHMENT FILE="{att}">\r\n'
            f'<ATTACHMENT FILE="{txt}">\r\n')
        self.assertFalse(os.path.exists(cmd))
        [(msg, env)] = p.messages()
        self.assertEqual(env["mail_from"], "robot@example.com")
        self.assertEqual(env["rcpt_tos"], ["john@example.com", "second@example.com",
                                           "carl@example.com", "hidden@example.com"])
        for field in ("From", "Sender"):
            [a] = msg[field].addresses
            self.assertEqual((a.display_name, a.addr_spec), ("Ann Smith", "ann@example.com"))
        self.assertEqual([a.addr_spec for a in msg["To"].addresses],
                         ["john@example.com", "second@example.com"])
        self.assertEqual(msg["To"].addresses[0].display_name, "Doe, John")
        self.assertEqual(msg["Cc"].addresses[0].addr_spec, "carl@example.com")
        self.assertIsNone(msg["Bcc"], "blind copies never reach the header")
        raw = p.raw_messages()[0][0]
        self.assertNotIn(b"hidden@example.com", raw)
        # Header text is UTF-8, accented capitals included.
        self.assertIn("R\xe9sum\xe9 for \xc9milie".encode("utf-8"), raw)
        self.assertEqual(msg["Mime-Version"], "1.0")
        self.assertEqual(msg["X-Mailer"], "QOREMAIL Ver. 4.00")
        self.assertTrue(msg["Message-ID"].startswith("<"))
        self.assertIsNotNone(msg["Date"].datetime)
        parts = list(msg.iter_parts())
        self.assertEqual(len(parts), 3)
        self.assertEqual(parts[0].get_content_type(), "text/plain")
        self.assertEqual(parts[0]["Content-Transfer-Encoding"], "8bit")
        self.assertEqual(parts[0].get_payload(decode=True).decode("iso-8859-1"),
                         "First line\r\n.starts with a dot\r\nCaf\xe9 cr\xe8me\r\n")
        self.assertEqual(parts[1].get_filename(), "data.bin")
        self.assertEqual(parts[1].get_content_type(), "application/octet-stream")
        self.assertEqual(parts[1].get_payload(decode=True), BINARY)
        self.assertEqual(parts[2].get_filename(), "notes.txt")
        self.assertEqual(parts[2].get_payload(decode=True), b"plain notes\r\n")
        log = self.d.log_lines()
        self.assertEqual(log[:6], ["QOREMAIL: Ver. 4.00", "Host: 127.0.0.1",
                                   'From: "Ann Smith" <ann@example.com>',
                                   'TO: "Doe, John" <john@example.com>; <second@example.com>',
                                   "SUBJECT:R\xe9sum\xe9 for \xc9milie",
                                   "Connecting to smtp server..."])
        self.assertIn("MAIL FROM:<robot@example.com>", log)
        self.assertIn("RCPT TO:<hidden@example.com>", log)
        self.assertEqual(log[-3:], ["QUIT", "221 Bye", "Email sended!"])

    def test_pure_ascii_text_has_no_transfer_encoding(self):
        p = self.peer()
        self.send('<TO EMAIL="a@example.com">\r\n<SUBJECT CONTENT="x">\r\n'
                  '<MESSAGE CONTENT="just ascii">\r\n', "/NODEL")
        [(msg, env)] = p.messages()
        self.assertIsNone(msg["Content-Transfer-Encoding"])
        self.assertEqual(msg.get_content(), "just ascii\r\n")
        self.assertEqual(msg["From"], "robot@example.com")

    def test_refused_recipient_fails_the_run(self):
        p = self.peer("--refuse-rcpt", "bad@example.com")
        cmd = self.send('<TO EMAIL="good@example.com">\r\n<TO EMAIL="bad@example.com">\r\n'
                        '<MESSAGE CONTENT="x">\r\n', "/NODEL")
        self.assertTrue(os.path.exists(cmd))
        self.assertEqual(p.messages(), [])
        log = self.d.log_lines()
        i = log.index("Error sending Email, Step: 4 Error: 550")
        self.assertEqual(log[i - 1], "550 5.1.1 Recipient refused")
        self.assertEqual(log[i + 1], "550 5.1.1 Recipient refused")
        self.assertNotIn("Email sended!", log)

    def test_servers_that_refuse_drop_or_stay_silent(self):
        # The line after the step line gives the reason, whoever found the failure.
        cases = [(("--refuse-data",), "Error sending Email, Step: 5 Error: 554", "554 5.5.1"),
                 (("--drop-after", "MAIL"), "Error sending Email, Step: 4 Error: 10004",
                  "500 Connection "),  # closed by the server, or lost (reset)
                 (("--silent",), "Error sending Email, Step: 0 Error: 10060",
                  "500 Timeout waiting for the greeting")]
        for options, step_line, reason in cases:
            with self.subTest(options=options):
                self.peer(*options)
                if os.path.exists(self.d.file("qoremail.log")):
                    os.remove(self.d.file("qoremail.log"))
                start = time.monotonic()
                cmd = self.send('<TO EMAIL="a@example.com">\r\n<MESSAGE CONTENT="x">\r\n')
                self.assertLess(time.monotonic() - start, 15)
                self.assertFalse(os.path.exists(cmd))
                log = self.d.log_lines()
                self.assertTrue(log[log.index(step_line) + 1].startswith(reason))

    def test_message_settings_replace_the_configuration(self):
        p = self.peer()
        self.d.config(Host="wrong.invalid", Port=1, From="robot@example.com", SaveLog=1)
        self.send(f'<CFGEMAIL HOST="127.0.0.1" PORT="{p.port}">\r\n<TO EMAIL="a@example.com">\r\n'
                  '<MESSAGE CONTENT="x">\r\n')
        self.assertEqual(len(p.messages()), 1)
        self.assertIn("Host: 127.0.0.1", self.d.log_lines())

    def test_unknown_tls_mode_never_sends_in_the_clear(self):
        p = self.peer()
        self.d.config(Host="127.0.0.1", Port=p.port, SaveLog=1, UseSSL=1, SSLType=7)
        self.send('<TO EMAIL="a@example.com">\r\n<MESSAGE CONTENT="x">\r\n')
        log = self.d.log_lines()
        self.assertIn("SSLType 7", log[0])
        self.assertEqual(log[-1], "End with errors.")
        self.assertEqual(p.commands(), [])

    def test_empty_host_never_means_this_machine(self):
        p = self.peer()
        self.d.config(Host="", Port=p.port, SaveLog=1)
        self.send('<TO EMAIL="a@example.com">\r\n<MESSAGE CONTENT="x">\r\n')
        self.assertIn("Error sending Email, Step: 0 Error: 11001", self.d.log_lines())
        self.assertEqual(p.commands(), [])

    def test_no_server_listening(self):
        self.d.config(Host="127.0.0.1", Port=1, SaveLog=1)
        self.send('<TO EMAIL="a@example.com">\r\n')
        log = self.d.log_lines()
        i = log.index("Error sending Email, Step: 0 Error: 10061")
        self.assertIn("Connection refused", log[i + 1], "the reason follows the step line")


if __name__ == "__main__":
    unittest.main()
