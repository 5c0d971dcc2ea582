"""Command files and templates written in UTF-8 (as every Linux editor writes them) or in
windows-1252 (as the Windows callers do), sent through the real test SMTP server and judged by
Python's email package: every character arrives as it was written."""
import os
import unittest

from peer import PeerTestCase

NAME_FROM = "Jürgen Groß"
NAME_TO = "Zoë Müller, Köln"
SUBJECT = "請求書 1042 – €45,00 für Müller"
ATTACHMENT = "Rechnung März €.txt"
PAGE = ("<html><body>\r\n"
        "<p>Sehr geehrte <?NAME?>,</p>\r\n"
        "<p>Betrag: 45,00 € – Straße, “bitte” zahlen. ありがとう &amp; &euro;</p>\r\n"
        "</body></html>\r\n")
BODY = ["Grüße aus Köln: 45,00 €", "ありがとうございます", "ß ü – “ok”"]


def text_parts(msg):
    """The message's text/plain parts that are not attachments."""
    return [p for p in msg.walk()
            if p.get_content_type() == "text/plain" and p.get_content_disposition() is None]


def command_file(subject=SUBJECT, html=True, body=BODY, attachment=ATTACHMENT):
    lines = [f'<FROM NAME="{NAME_FROM}" EMAIL="robot@example.com">',
             f'<TO NAME="{NAME_TO}" EMAIL="ann@example.com">',
             f'<SUBJECT CONTENT="{subject}">',
             f'<ATTACHMENT FILE="{attachment}">']
    if html:
        lines += ["<EMAIL TYPE=HTML>", '<TEMPLATE FILE="page.htm">', '<VAR NAME="Frau Müller">']
    else:
        lines += [f'<MESSAGE CONTENT="{line}">' for line in body]
    return "\r\n".join(lines) + "\r\n"


class Utf8Input(PeerTestCase):
    def send(self, commands, page=None, encoding="utf-8", attachment=ATTACHMENT, **config):
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, From="robot@example.com", SaveLog=1,
                      **config)
        with open(os.path.join(os.fsencode(self.d.path), attachment.encode(encoding)), "wb") as f:
            f.write(b"Anhang\r\n")
        if page is not None:
            self.d.write("page.htm", page.encode(encoding) if isinstance(page, str) else page)
        self.d.write("cmd.txt", commands.encode(encoding) if isinstance(commands, str) else commands)
        r = self.d.run(self.d.file("cmd.txt"))
        self.assertEqual(r.returncode, 0)
        self.assertEqual(self.d.log_lines()[-1], "Email sended!", self.d.log_lines())
        [(msg, _)] = peer.messages()
        [(raw, _)] = peer.raw_messages()
        return msg, raw

    def check_header(self, msg, raw):
        self.assertEqual(str(msg["Subject"]), SUBJECT)
        self.assertEqual(msg["From"].addresses[0].display_name, NAME_FROM)
        self.assertEqual(msg["To"].addresses[0].display_name, NAME_TO)
        self.assertEqual(msg["To"].addresses[0].addr_spec, "ann@example.com")
        # Nothing 8-bit outside the parts: a 7-bit relay passes it unchanged.
        self.assertTrue(all(b < 128 for b in raw), raw[:2000])

    def attachment_of(self, msg):
        [part] = [p for p in msg.walk() if p.get_content_disposition() == "attachment"]
        self.assertEqual(part.get_filename(), ATTACHMENT)
        self.assertEqual(part.get_payload(decode=True), b"Anhang\r\n")

    def test_a_utf8_html_message_arrives_as_written(self):
        for label, prefix, config in (("valid UTF-8", b"", {}),
                                      ("byte-order mark", b"\xef\xbb\xbf", {}),
                                      ("InputCharset=utf-8", b"", {"InputCharset": "utf-8"})):
            with self.subTest(label):
                msg, raw = self.send(prefix + command_file().encode("utf-8"),
                                     prefix + PAGE.encode("utf-8"), **config)
                self.check_header(msg, raw)
                self.attachment_of(msg)
                [plain] = text_parts(msg)
                [html] = [p for p in msg.walk() if p.get_content_type() == "text/html"]
                self.assertEqual(html.get_content_charset(), "utf-8")
                self.assertEqual(html.get_content().rstrip("\r\n"),
                                 PAGE.replace("<?NAME?>", "Frau Müller").rstrip("\r\n"))
                self.assertEqual(plain.get_content_charset(), "utf-8")
                self.assertEqual([l for l in plain.get_content().splitlines() if l], [
                    "Sehr geehrte Frau Müller,",
                    "Betrag: 45,00 € – Straße, “bitte” zahlen. ありがとう & €"])
                for p in self.peers:
                    p.stop()
                self.peers = []

    def test_a_utf8_text_message_arrives_as_written(self):
        msg, raw = self.send(command_file(html=False))
        self.check_header(msg, raw)
        self.attachment_of(msg)
        [plain] = text_parts(msg)
        self.assertEqual(plain.get_content_charset(), "utf-8")
        self.assertEqual(plain.get_content().rstrip("\r\n").splitlines(), BODY)

    def test_a_utf8_template_beside_an_ascii_command_file_is_read_as_utf8(self):
        commands = command_file(subject="Invoice").replace(NAME_FROM, "Robot").replace(
            NAME_TO, "Ann").replace('<VAR NAME="Frau Müller">', '<VAR NAME="Frau Mueller">')
        msg, raw = self.send(commands.replace(ATTACHMENT, "a.txt"), PAGE, attachment="a.txt")
        [html] = [p for p in msg.walk() if p.get_content_type() == "text/html"]
        self.assertEqual(html.get_content().rstrip("\r\n"),
                         PAGE.replace("<?NAME?>", "Frau Mueller").rstrip("\r\n"))


class Windows1252Input(PeerTestCase):
    """windows-1252 input keeps today's bytes where its text fits ISO-8859-1 (the whole-program
    golden test holds those bytes) and keeps "€", "–" and curly quotes where it does not."""

    def send(self, body, attachment="report.txt", html_page=None):
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, From="robot@example.com", SaveLog=1)
        with open(os.path.join(os.fsencode(self.d.path), attachment.encode("latin-1")), "wb") as f:
            f.write(b"x")
        lines = ['<FROM NAME="J\xfcrgen" EMAIL="robot@example.com">',
                 '<TO EMAIL="ann@example.com">',
                 '<SUBJECT CONTENT="Rechnung f\xfcr M\xe4rz \x80">',
                 f'<ATTACHMENT FILE="{attachment}">']
        if html_page is not None:
            self.d.write("page.htm", html_page)
            lines += ["<EMAIL TYPE=HTML>", '<TEMPLATE FILE="page.htm">']
        lines += [f'<MESSAGE CONTENT="{line}">' for line in body]
        self.d.write("cmd.txt", "\r\n".join(lines).encode("latin-1") + b"\r\n")
        r = self.d.run(self.d.file("cmd.txt"))
        self.assertEqual(r.returncode, 0)
        [(msg, _)] = peer.messages()
        [(raw, _)] = peer.raw_messages()
        # The header is written as it always was: UTF-8 text, "€" included.
        self.assertIn("Subject: Rechnung für März €\r\n".encode("utf-8"), raw)
        return msg, raw

    def test_text_that_fits_iso_8859_1_keeps_its_bytes(self):
        msg, raw = self.send(["Gr\xfc\xdfe, 45 \xe9"])
        [plain] = text_parts(msg)
        self.assertEqual(plain.get_content_charset(), "iso-8859-1")
        self.assertEqual(plain["Content-Transfer-Encoding"], "8bit")
        self.assertIn(b"\r\n\r\nGr\xfc\xdfe, 45 \xe9\r\n", raw)
        self.assertIn(b'filename="report.txt"', raw)

    def test_a_euro_sign_is_kept_in_windows_1252(self):
        for label, page in (("text", None), ("page", "<p>Summe: 45 \x80 \x96 \x93ok\x94</p>\r\n")):
            with self.subTest(label):
                msg, raw = self.send(["Summe: 45 \x80 \x96 \x93ok\x94"], "Preis \x80.txt",
                                     page.encode("latin-1") if page else None)
                [plain] = text_parts(msg)
                self.assertEqual(plain.get_content_charset(), "windows-1252")
                self.assertEqual(plain.get_content().strip(), "Summe: 45 € – “ok”")
                [att] = [p for p in msg.walk() if p.get_content_disposition() == "attachment"]
                self.assertIn(b'filename="Preis \x80.txt"', raw)
                if page:
                    [html] = [p for p in msg.walk() if p.get_content_type() == "text/html"]
                    self.assertEqual(html.get_content().rstrip("\r\n"), "<p>Summe: 45 € – “ok”</p>")
                for p in self.peers:
                    p.stop()
                self.peers = []


if __name__ == "__main__":
    unittest.main()
