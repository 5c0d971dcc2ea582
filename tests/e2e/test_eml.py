"""qorSendM's "/EML FILE" dry run against what the real test SMTP server receives, and the size
announced in MAIL FROM to a server that lists SIZE."""
import os
import re
import unittest

from peer import PeerTestCase
from qorrun import scramble

GIF = b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00;" * 40
# Attachment sizes whose base64 ends with no, two and one "=".
SIZES = (3000, 3001, 3002)

# The HTML client's boundaries carry the tick count and a random number, the plain client's the
# minute.
BOUNDARY = re.compile(rb"----=_NextPart_000_[0-9A-F]{8}_[0-2]\.[0-9A-F]{8}|= Multipart Boundary \d{10}")


def normalised(raw):
    """The message with what differs from run to run (Date, Message-ID, boundaries) fixed."""
    raw = re.sub(rb"(?m)^Date: .*\r\n", b"Date: X\r\n", raw)
    raw = re.sub(rb"(?m)^Message-ID: .*\r\n", b"Message-ID: X\r\n", raw)
    names = []
    for b in BOUNDARY.findall(raw):
        if b not in names:
            names.append(b)
    for i, b in enumerate(names):
        raw = raw.replace(b, b"BOUNDARY%d" % i)
    return raw


class Eml(PeerTestCase):
    def peer(self, *options, **config):
        p = self.start_peer(*options)
        self.d.config(Host="127.0.0.1", Port=p.port, From="robot@example.com", SaveLog=1,
                      Timeout=5, **config)
        return p

    def command_file(self, html):
        os.makedirs(self.d.file("tpl"), exist_ok=True)
        self.d.write("tpl/logo.gif", GIF)
        files = []
        for n in SIZES:
            files.append(self.d.write("file%d.bin" % n, bytes(range(256)) * (n // 256) +
                                      bytes(n % 256)))
        text = ('<FROM NAME="Ann Smith" EMAIL="ann@example.com">\r\n'
                '<TO EMAIL="bob@example.com">\r\n'
                '<BCC EMAIL="hidden@example.com">\r\n'
                '<SUBJECT CONTENT="Dry run">\r\n'
                '<MESSAGE CONTENT="First line">\r\n'
                '<MESSAGE CONTENT=".">\r\n'
                '<MESSAGE CONTENT=".starts with a dot">\r\n')
        if html:
            tpl = self.d.write("tpl/mail.htm", '<p>Hello</p>\r\n<img src="logo.gif">\r\n'
                                               '.<br>\r\n')
            text += f'<EMAIL TYPE=HTML>\r\n<TEMPLATE FILE="{tpl}">\r\n'
        text += "".join(f'<ATTACHMENT FILE="{f}">\r\n' for f in files)
        return text

    def eml_and_received(self, html):
        p = self.peer()
        text = self.command_file(html)
        r = self.d.run(self.d.write("cmd.txt", text), "/EML", "out.eml")
        self.assertEqual(r.returncode, 0)
        log = self.d.log_lines()
        self.assertEqual(log[-1], 'Message written to "out.eml", nothing sent')
        self.assertNotIn("End with errors.", log, "the file written is the run's success")
        self.assertNotIn("Connecting to smtp server...", log)
        self.assertEqual(p.commands(), [], "the dry run connects to nothing")
        self.assertFalse(os.path.exists(self.d.file("cmd.txt")))
        eml = self.d.read("out.eml")

        self.d.run(self.d.write("cmd.txt", text))
        [(received, env)] = p.raw_messages()
        self.assertIn("hidden@example.com", env["rcpt_tos"])
        return eml, received

    def test_eml_of_a_plain_message_is_what_the_server_receives(self):
        eml, received = self.eml_and_received(html=False)
        self.assertNotEqual(eml, received, "Date, Message-ID and boundary differ")
        self.assertEqual(normalised(eml), normalised(received))
        # Written as DATA carries it, but without the transparency dots.
        self.assertIn(b"\r\nFirst line\r\n.\r\n.starts with a dot\r\n", eml)
        self.assertNotIn(b"hidden@example.com", eml)

    def test_eml_of_an_html_message_with_image_and_attachments(self):
        eml, received = self.eml_and_received(html=True)
        self.assertEqual(normalised(eml), normalised(received))
        self.assertIn(b"multipart/mixed", eml)
        self.assertIn(b"Content-ID: <IMAGE1>", eml)

    def test_eml_file_that_cannot_be_written_fails_the_run_without_connecting(self):
        p = self.peer()
        r = self.d.run(self.d.write("cmd.txt", self.command_file(html=False)), "/EML",
                       self.d.file("no/such/dir/out.eml"))
        self.assertEqual(r.returncode, 0)
        log = self.d.log_lines()
        self.assertIn('Cannot create a file beside "%s". No such file or directory'
                      % self.d.file("no/such/dir/out.eml"), log)
        self.assertEqual(log[-1], "End with errors.")
        self.assertEqual(p.commands(), [])
        self.assertTrue(os.path.exists(self.d.file("cmd.txt")), "the command file is kept")


class AnnouncedSize(PeerTestCase):
    def setUp(self):
        super().setUp()
        self.p = self.start_peer("--data-size-limit", "1000000", "--user", "ann", "--password", "secret",
                      "--auth", "PLAIN,LOGIN")
        self.d.config(Host="127.0.0.1", Port=self.p.port, From="robot@example.com", SaveLog=1,
                      Timeout=5, Auth=1, Username="ann", Password=scramble("secret"))

    def send(self, attachment_size):
        att = self.d.write("big.bin", b"\x00" * attachment_size)
        cmd = self.d.write("cmd.txt", '<TO EMAIL="bob@example.com">\r\n'
                                      '<SUBJECT CONTENT="Sized">\r\n'
                                      '<MESSAGE CONTENT="see attachment">\r\n'
                                      f'<ATTACHMENT FILE="{att}">\r\n')
        self.assertEqual(self.d.run(cmd).returncode, 0)
        return [c for c in self.p.commands() if c.startswith("MAIL")]

    def test_oversized_message_is_refused_at_mail_from_before_the_upload(self):
        [mail] = self.send(20 * 1024 * 1024)
        size = int(mail.rsplit("SIZE=", 1)[1])
        self.assertGreater(size, 20 * 1024 * 1024 * 4 // 3)
        self.assertNotIn("DATA", self.p.commands())
        self.assertEqual(self.p.raw_messages(), [])
        log = self.d.log_lines()
        self.assertTrue(any(line.startswith("552") for line in log), log)

    def test_announced_size_is_the_size_received(self):
        [mail] = self.send(100000)
        [(raw, _)] = self.p.raw_messages()
        self.assertEqual(mail, "MAIL FROM:<robot@example.com> SIZE=%d" % len(raw))


if __name__ == "__main__":
    unittest.main()
