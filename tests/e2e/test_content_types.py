"""Attachments and inline images of whole runs named by the system's table of media types
(/etc/mime.types), judged by Python's email package. Without that table only the built-in names
(htm, gif, bmp, jpg, txt) are known, and the test expects just those."""
import os
import unittest

from peer import Peer
from qorrun import ProgramDir

SYSTEM_TABLE = os.path.exists("/etc/mime.types")
OCTET = "application/octet-stream"

# File name, its type from the system's table, its type without it.
ATTACHMENTS = (
    ("report.pdf", "application/pdf", OCTET),
    ("Figures.CSV", "text/csv", OCTET),
    ("archive.zip", "application/zip", OCTET),
    ("letter.docx",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document", OCTET),
    ("sheet.XLSX", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", OCTET),
    ("drawing.svg", "image/svg+xml", OCTET),
    ("data.json", "application/json", OCTET),
    ("notes.txt", "text/plain", "text/plain"),
    ("blob.qorx", OCTET, OCTET),
)
IMAGES = (
    ("Chart.PNG", "image/png", OCTET),
    ("stamp.gif", "image/gif", "image/gif"),
)


def want(row):
    return row[1] if SYSTEM_TABLE else row[2]


def content(name):
    """Bytes of their own for each file, so a part cannot pass with another's content."""
    return name.encode() + bytes(range(256)) * 3


class ContentTypes(unittest.TestCase):
    def setUp(self):
        self.d = ProgramDir()
        self.p = Peer()
        self.d.config(Host="127.0.0.1", Port=self.p.port, From="robot@example.com", SaveLog=1,
                      Timeout=3)
        for name, *_ in ATTACHMENTS + IMAGES:
            self.d.write(name, content(name))

    def tearDown(self):
        self.p.stop()
        self.d.cleanup()

    def send(self, lines):
        cmd = self.d.write("cmd.txt", '<FROM EMAIL="ann@example.com">\r\n'
                                      '<TO EMAIL="bob@example.com">\r\n'
                                      '<SUBJECT CONTENT="Types">\r\n' + lines + "".join(
                                          f'<ATTACHMENT FILE="{n}">\r\n' for n, *_ in ATTACHMENTS))
        r = self.d.run(cmd)
        self.assertEqual(r.returncode, 0, r.stderr)
        msgs = self.p.messages()
        self.assertEqual(len(msgs), 1, self.d.log_lines())
        return msgs[0][0]

    def check_parts(self, parts, rows, disposition):
        self.assertEqual([p.get_filename() for p in parts], [r[0] for r in rows])
        for part, row in zip(parts, rows):
            with self.subTest(name=row[0]):
                self.assertEqual(part.get_content_type(), want(row))
                self.assertEqual(part.get_content_disposition(), disposition)
                self.assertEqual(part.get_payload(decode=True), content(row[0]))

    def test_a_text_message_names_each_attachment_by_the_system_table(self):
        msg = self.send('<MESSAGE CONTENT="See the files.">\r\n')
        self.assertEqual(msg.get_content_type(), "multipart/mixed")
        text, *attachments = msg.get_payload()
        self.assertEqual(text.get_content_type(), "text/plain")
        self.check_parts(attachments, ATTACHMENTS, "attachment")

    def test_an_html_message_names_its_inline_images_and_attachments_alike(self):
        self.d.write("page.htm", "<html><body>\r\n" + "".join(
            f'<p><IMG SRC="{n}"></p>\r\n' for n, *_ in IMAGES) + "</body></html>\r\n")
        msg = self.send('<EMAIL TYPE=HTML>\r\n<TEMPLATE FILE="page.htm">\r\n')
        self.assertEqual(msg.get_content_type(), "multipart/mixed")
        related, *attachments = msg.get_payload()
        self.assertEqual(related.get_content_type(), "multipart/related")
        _alternative, *images = related.get_payload()
        self.check_parts(images, IMAGES, "inline")
        self.assertEqual([i["Content-ID"] for i in images], ["<IMAGE1>", "<IMAGE2>"])
        self.check_parts(attachments, ATTACHMENTS, "attachment")


if __name__ == "__main__":
    unittest.main()
