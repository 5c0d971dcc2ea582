"""qorSendM sending an HTML template with an inline image (and an attachment) through the real
test SMTP server, judged by Python's email package."""
import os
import shutil
import unittest

from peer import Peer
from qorrun import ProgramDir

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")

# A 1x1 GIF, then enough noise that the image needs more than one base64 chunk.
GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00"
       b"\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;" + bytes(range(256)) * 12)


class Html(unittest.TestCase):
    def setUp(self):
        self.d = ProgramDir()
        self.p = Peer()
        self.d.config(Host="127.0.0.1", Port=self.p.port, From="robot@example.com", SaveLog=1,
                      Timeout=3)
        os.makedirs(self.d.file("tpl"))
        self.d.write("tpl/Logo.gif", GIF)

    def tearDown(self):
        self.p.stop()
        self.d.cleanup()

    def send(self, template, extra=""):
        tpl = self.d.write("tpl/mail.htm", template)
        cmd = self.d.write("cmd.txt",
                           '<FROM EMAIL="ann@example.com">\r\n'
                           '<TO EMAIL="bob@example.com">\r\n'
                           '<SUBJECT CONTENT="Welcome">\r\n'
                           '<EMAIL TYPE=HTML>\r\n'
                           f'<TEMPLATE FILE="{tpl}">\r\n'
                           '<VAR NAME="Zo\xeb Smith">\r\n' + extra)
        r = self.d.run(cmd)
        self.assertEqual(r.returncode, 0)
        msgs = self.p.messages()
        self.assertEqual(len(msgs), 1, self.d.log_lines())
        return msgs[0][0]

    def html_and_plain(self, alternative):
        self.assertEqual(alternative.get_content_type(), "multipart/alternative")
        plain, html = alternative.get_payload()
        self.assertEqual(plain.get_content_type(), "text/plain")
        self.assertEqual(plain["Content-Transfer-Encoding"], "quoted-printable")
        self.assertEqual(html.get_content_type(), "text/html")
        self.assertEqual(html.get_content_charset(), "windows-1252")
        return html.get_payload(decode=True).decode("cp1252")

    def check_image(self, part, cid, name="Logo.gif"):
        self.assertEqual(part["Content-ID"], f"<{cid}>")
        self.assertEqual(part.get_content_disposition(), "inline")
        self.assertEqual(part.get_filename(), name)
        self.assertEqual(part.get_content_type(), "image/gif")
        self.assertEqual(part.get_payload(decode=True), GIF)

    def test_template_with_inline_image(self):
        msg = self.send('<html><body>\r\n'
                        '<p>Dear <?NAME?>,</p>\r\n'
                        '<p><img src="Logo.gif" alt="logo"></p>\r\n'
                        '<p><img src="http://example.com/remote.gif"></p>\r\n'
                        '</body></html>\r\n')
        self.assertEqual(msg.get_content_type(), "multipart/related")
        self.assertEqual(msg.get_param("type"), "multipart/alternative")
        alternative, image = msg.get_payload()
        html = self.html_and_plain(alternative)
        self.assertIn("<p>Dear Zo\xeb Smith,</p>", html)
        self.assertIn('<p><img src="cid:IMAGE1" alt="logo"></p>', html)
        self.assertIn('<img src="http://example.com/remote.gif">', html)
        self.check_image(image, "IMAGE1")
        # The accented letter travels quoted-printable in the HTML's own charset.
        self.assertIn(b"Dear Zo=EB Smith", self.p.raw_messages()[0][0])

    def test_image_and_attachment(self):
        att = self.d.write("report.bin", bytes(range(256)) * 7)
        self.d.write("tpl/Stamp.gif", GIF)
        msg = self.send('<p><?NAME?></p>\r\n<img src="Logo.gif">\r\n<img src="Stamp.gif">\r\n',
                        f'<ATTACHMENT FILE="{att}">\r\n')
        self.assertEqual(msg.get_content_type(), "multipart/mixed")
        related, attachment = msg.get_payload()
        self.assertEqual(related.get_content_type(), "multipart/related")
        alternative, first, second = related.get_payload()
        html = self.html_and_plain(alternative)
        self.assertIn('<img src="cid:IMAGE1">\r\n<img src="cid:IMAGE2">', html)
        self.check_image(first, "IMAGE1")
        self.check_image(second, "IMAGE2", "Stamp.gif")
        self.assertEqual(attachment.get_content_disposition(), "attachment")
        self.assertEqual(attachment.get_filename(), "report.bin")
        self.assertEqual(attachment["X-File-ID"], "<FILE1>")
        self.assertEqual(attachment.get_payload(decode=True), bytes(range(256)) * 7)

    def test_plain_email_ignores_the_template(self):
        tpl = self.d.write("tpl/mail.htm", '<img src="Logo.gif">\r\n')
        cmd = self.d.write("cmd.txt",
                           '<TO EMAIL="bob@example.com">\r\n'
                           f'<TEMPLATE FILE="{tpl}">\r\n'
                           '<MESSAGE CONTENT="Just text">\r\n')
        self.d.run(cmd)
        [(msg, _)] = self.p.messages()
        self.assertEqual(msg.get_content_type(), "text/plain")
        self.assertEqual(msg.get_payload(decode=True), b"Just text\r\n")

    def alternative_of(self, msg):
        parts = [p for p in msg.walk() if p.get_content_type() == "multipart/alternative"]
        self.assertEqual(len(parts), 1)
        plain, html = parts[0].get_payload()
        self.assertEqual(plain.get_content_type(), "text/plain")
        self.assertEqual(plain.get_content_charset(), "iso-8859-1")
        return plain.get_content(), html.get_content()

    def test_invoice_without_a_text_gets_the_page_text_as_plain_alternative(self):
        shutil.copytree(EXAMPLES, self.d.file("examples"))
        self.d.run(self.d.file("examples/merge.txt"))
        [(msg, env)] = self.p.messages()
        self.assertEqual(env["rcpt_tos"], ["ann@example.com"])
        plain, html = self.alternative_of(msg)
        self.assertIn("<td>Stapler</td>", html)
        lines = plain.splitlines()
        for want in ["Invoice 1042", "Dear Ann Smith,", "thank you for your order.",
                     "Please find the details below.", "Item\tQuantity\tPrice",
                     "Paper, A4, 500 sheets\t10\t45.00", "Stapler\t2\t12.80",
                     "Total: 97.70", "The Sales Desk"]:
            self.assertIn(want, lines)
        self.assertNotIn("<", plain)
        self.assertLess(lines.index("Kind regards,"), lines.index("The Sales Desk"))

    def test_page_text_keeps_accents_and_link_targets_in_the_plain_charset(self):
        msg = self.send('<p>Dear <?NAME?>,</p><p>see <a href="http://example.com/x">'
                        'our site</a> &amp; <img src="Logo.gif"></p>\r\n')
        plain, _ = self.alternative_of(msg)
        self.assertEqual(plain.strip().splitlines(),
                         ["Dear Zo\xeb Smith,", "", "see our site [http://example.com/x] &"])
        self.assertIn(b"Dear Zo=EB Smith,", self.p.raw_messages()[0][0])

    def test_a_text_given_beside_the_template_is_the_plain_alternative(self):
        msg = self.send("<p>Dear <?NAME?>,</p>\r\n",
                        '<MESSAGE CONTENT="Plain words, as written">\r\n')
        plain, html = self.alternative_of(msg)
        self.assertEqual(plain.strip(), "Plain words, as written")
        self.assertIn("<p>Dear Zo\xeb Smith,</p>", html)

    def test_every_image_tag_is_embedded_and_keeps_its_other_bytes(self):
        self.d.write("tpl/Stamp.gif", GIF[:40])
        page = ('<html><body><p><img src="Logo.gif" style="border:0; display:block" alt=\'Our "logo"\'>'
                "<IMG class=x SRC='Stamp.gif' title=\"a: b; c\"/></p>\r\n"
                '<p><img width="120"\r\n'
                '     src="Logo.gif" data-note="x;y:z"\r\n'
                "     ></p><img src='http://example.com/r.gif'></body></html>\r\n")
        msg = self.send(page)
        [alternative, *images] = msg.get_payload()
        html = alternative.get_payload()[1].get_payload(decode=True).decode("cp1252")
        want = (page.replace('src="Logo.gif"', 'src="cid:IMAGE1"')
                .replace("SRC='Stamp.gif'", "SRC='cid:IMAGE2'"))
        # The part's own last line break is not the page's.
        self.assertEqual(html.rstrip("\r\n"), want.rstrip("\r\n"))
        # Logo.gif, named twice, travels once; every cid of the page has its part.
        self.assertEqual([p["Content-ID"] for p in images], ["<IMAGE1>", "<IMAGE2>"])
        self.check_image(images[0], "IMAGE1")
        self.assertEqual(images[1].get_payload(decode=True), GIF[:40])


if __name__ == "__main__":
    unittest.main()
