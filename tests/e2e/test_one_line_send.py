"""A send without a command file: qorSendM --to ... with the body from standard input or a
file, attachments and an HTML page with its images, judged by Python's email package; a file
that is not there is an error before anything is sent."""
import email
import email.policy
import subprocess
import unittest

from peer import PeerTestCase
from qorrun import program_env

PNG = b"\x89PNG\r\n\x1a\n" + bytes(range(256))


class OneLineSend(PeerTestCase):
    def setUp(self):
        super().setUp()
        self.peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=self.peer.port, From="robot@example.com")

    def send(self, *args, stdin=b""):
        return subprocess.run([self.d.file("qorSendM"), *args], input=stdin, cwd=self.d.path,
                              env=program_env(), capture_output=True, timeout=60)

    def messages(self):
        return [(email.message_from_bytes(raw, policy=email.policy.default), env)
                for raw, env in self.peer.raw_messages()]

    def test_text_from_standard_input_with_an_attachment(self):
        self.d.write("report.pdf", b"%PDF-1.4\n% report\n")
        r = self.send("--to", "Ann <ann@example.com>", "bob@example.com", "--bcc",
                      "audit@example.com", "--subject", "Nightly f\u00fcr M\u00e4rz \"ok\"",
                      "--attach", self.d.file("report.pdf"),
                      stdin="All green.\nZeile zwei: \u00e4\u00f6\u00fc\n".encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        [(msg, env)] = self.messages()
        self.assertEqual(env["rcpt_tos"], ["ann@example.com", "bob@example.com",
                                           "audit@example.com"])
        self.assertEqual(msg["Subject"], "Nightly f\u00fcr M\u00e4rz \"ok\"")
        self.assertIsNone(msg["Bcc"])
        text, att = list(msg.iter_parts())
        self.assertEqual(text.get_content().replace("\r\n", "\n").rstrip("\n"),
                         "All green.\nZeile zwei: \u00e4\u00f6\u00fc")
        self.assertEqual(att.get_filename(), "report.pdf")
        self.assertEqual(att.get_payload(decode=True), b"%PDF-1.4\n% report\n")

    def test_an_html_page_with_an_inline_image(self):
        self.d.write("logo.png", PNG)
        self.d.write("page.htm", '<html><body><p>Hello</p><img src="logo.png"></body></html>\r\n')
        r = self.send("--to", "ann@example.com", "--subject", "Page", "--html",
                      self.d.file("page.htm"))
        self.assertEqual(r.returncode, 0, r.stderr)
        [(msg, _)] = self.messages()
        self.assertEqual(msg.get_content_type(), "multipart/related")
        html = msg.get_body(preferencelist=("html",)).get_content()
        self.assertIn('src="cid:IMAGE1', html)
        [image] = [p for p in msg.walk() if p.get_content_maintype() == "image"]
        self.assertEqual(image.get_payload(decode=True), PNG)
        self.assertIn("Hello", msg.get_body(preferencelist=("plain",)).get_content())

    def test_a_missing_file_sends_nothing(self):
        for args in (["--attach", "missing.pdf"], ["--html", "missing.htm"],
                     ["--body", "missing.txt"]):
            with self.subTest(args=args):
                r = self.send("--to", "ann@example.com", *args)
                self.assertEqual(r.returncode, 66)
                self.assertIn(b"does not exist: nothing sent", r.stderr)
        self.assertEqual(self.peer.commands(), [])


if __name__ == "__main__":
    unittest.main()
