"""Every everyday mistake of a command line or a command file gets one warning line that says
where it stands; the default run still sends, "/STRICT" refuses before connecting and keeps the
command file, and a dry run ("/EML", "/SAVE") never turns into a send."""
import os
import socket
import unittest

from peer import PeerTestCase

HEAD = ['<FROM EMAIL="robot@example.com">', '<TO EMAIL="ann@example.com">',
        '<SUBJECT CONTENT="Invoice">', '<MESSAGE CONTENT="Please find it attached.">']
MISTAKE_LINE = len(HEAD) + 1

# name, the mistake's command-file line (or None), its parameters (they follow the others), the
# warning line ({p}: the number of its first parameter).
CASES = [
    ("unknown command", '<SUBJET CONTENT="Invoice 42">', [],
     f'command file line {MISTAKE_LINE}: unknown command "SUBJET", line ignored'),
    ("unknown attribute of a known command", '<TO EMAL="bob@example.com">', [],
     f'command file line {MISTAKE_LINE}: unknown attribute "EMAL" of "TO", ignored'),
    ("address without quotes", "<CC EMAIL=bob@example.com>", [],
     f'command file line {MISTAKE_LINE}: "EXAMPLE COM" of "CC" ignored (a value with blanks, '
     '"@", "." or small letters goes in quotes)'),
    ("tag without its closing >", '<ATTACHMENT FILE="inv.pdf"', [],
     f'command file line {MISTAKE_LINE}: "<ATTACHMENT FILE="inv.pdf"" has no closing ">": '
     'line ignored'),
    ("template file that does not exist", '<TEMPLATE FILE="none.htm">', [],
     f'command file line {MISTAKE_LINE}: template file "none.htm" does not exist: '
     'no template loaded'),
    ("attachment that does not exist", '<ATTACHMENT FILE="none.pdf">', [],
     f'command file line {MISTAKE_LINE}: attachment "none.pdf" does not exist: the message '
     'goes without it'),
    # The page's IMG tags are looked at only when the message is built, so "/SAVE" never sees it.
    ("IMG source that names no file", '<EMAIL TYPE=HTML>\r\n<TEMPLATE FILE="page.htm">', [],
     'template line 2: IMG source "nope.gif" names no file: the picture is not embedded'),
    ("unknown switch", None, ["--nodel"], 'parameter {p}: unknown switch "--nodel", ignored'),
    ("switch without its value", None, ["/LOG"], 'parameter {p}: "/LOG" needs a value: none given'),
    ("switch in place of a value", None, ["/LOGEMAIL", "/NOERROR"],
     'parameter {p}: "/LOGEMAIL" needs a value, not the switch "/NOERROR"'),
]


def listener():
    """A socket that would accept a connection; nothing must ever reach it."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    s.setblocking(False)
    return s


def connected(s):
    try:
        s.accept()[0].close()
        return True
    except BlockingIOError:
        return False


class Warnings(PeerTestCase):
    def setUp(self):
        super().setUp()
        self.d.write("page.htm", '<p>Hello</p>\r\n<img src="nope.gif" alt="x">\r\n')

    def command_file(self, mistake):
        lines = HEAD + ([mistake] if mistake else [])
        return self.d.write("cmd.txt", "\r\n".join(lines) + "\r\n")

    def config(self, port):
        self.d.config(Host="127.0.0.1", Port=port, From="robot@example.com", SaveLog=1,
                      Timeout=5)

    def log(self):
        lines = self.d.log_lines() or []
        os.remove(self.d.file("qoremail.log"))
        return lines

    def test_each_mistake_warns_sends_by_default_and_is_refused_by_strict(self):
        for name, mistake, params, warning in CASES:
            with self.subTest(name):
                # The default run: the warning, and the mail goes as it always did.
                peer = self.start_peer()
                self.config(peer.port)
                cmd = self.command_file(mistake)
                r = self.d.run(cmd, *params)
                self.assertEqual(r.returncode, 0)
                log = self.log()
                self.assertEqual(log.count("Warning: " + warning.format(p=2)), 1, log)
                self.assertIn("Email sended!", log)
                self.assertEqual(len(peer.messages()), 1)
                self.assertFalse(os.path.exists(cmd))

                # /STRICT: the same warning, then nothing on the wire and the file kept.
                for dry in ([], ["/EML", "check.eml"], ["/SAVE", "check.htm"]):
                    if dry[:1] == ["/SAVE"] and "IMG" in name:
                        continue
                    s = listener()
                    try:
                        self.config(s.getsockname()[1])
                        cmd = self.command_file(mistake)
                        r = self.d.run(cmd, "/STRICT", "/EXITCODE", *dry, *params)
                        self.assertFalse(connected(s), "no connection is opened")
                    finally:
                        s.close()
                    self.assertEqual(r.returncode, 65, dry)
                    log = self.log()
                    self.assertIn("Warning: " + warning.format(p=4 + len(dry)), log)
                    self.assertRegex(log[-2], r"^/STRICT: refused, warnings: \d+; nothing "
                                             "sent, the command file is kept$")
                    self.assertEqual(log[-1], "End with errors.")
                    self.assertTrue(os.path.exists(cmd), "kept to be mended")
                    self.assertFalse(os.path.exists(self.d.file("check.eml")))
                    self.assertFalse(os.path.exists(self.d.file("check.htm")))
                    os.remove(cmd)

    def test_a_clean_command_file_passes_strict_and_its_check(self):
        peer = self.start_peer()
        self.config(peer.port)
        r = self.d.run(self.command_file(None), "/STRICT", "/EXITCODE", "/EML", "check.eml")
        self.assertEqual(r.returncode, 0)
        log = self.log()
        self.assertEqual(log[-1], 'Message written to "check.eml", nothing sent')
        self.assertFalse(any(line.startswith("Warning") for line in log), log)
        self.assertTrue(os.path.exists(self.d.file("check.eml")))
        self.assertFalse(os.path.exists(self.d.file("cmd.txt")))
        r = self.d.run(self.command_file(None), "/STRICT", "/EXITCODE")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(len(peer.messages()), 1)
        self.assertEqual(peer.commands()[-1], "QUIT")

    def test_the_warning_speaks_the_configured_language(self):
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, SaveLog=1, Language="spanish.lng")
        self.d.run(self.command_file('<SUBJET CONTENT="x">'), "--nodel")
        log = self.log()
        self.assertIn('Aviso: parámetro 2: opción desconocida "--nodel": ignorada', log)
        self.assertIn(f'Aviso: línea {MISTAKE_LINE} del fichero de órdenes: orden desconocida '
                      '"SUBJET": línea ignorada', log)


class DryRunNeverSends(PeerTestCase):
    # parameters after the command file, which of them is the dry-run switch, the line that
    # ends the run after "parameter N: "
    CASES = [
        (["/EML"], 0, '"/EML" needs a value: none given; nothing sent'),
        (["/EML", ""], 0, '"/EML" needs a value: it is empty; nothing sent'),
        (["/EML", "/NODEL"], 0, '"/EML" needs a value, not the switch "/NODEL"; nothing sent'),
        (["/SAVE"], 0, '"/SAVE" needs a value: none given; nothing sent'),
        (["/NOERROR", "/SAVE", "/STAT"], 1,
         '"/SAVE" needs a value, not the switch "/STAT"; nothing sent'),
    ]

    def test_a_dry_run_without_a_usable_file_name_sends_nothing(self):
        for params, at, text in self.CASES:
            with self.subTest(params=params):
                s = listener()
                try:
                    self.d.config(Host="127.0.0.1", Port=s.getsockname()[1], SaveLog=1)
                    cmd = self.d.write("cmd.txt", "\r\n".join(HEAD) + "\r\n")
                    for exitcode, status in (([], 0), (["/EXITCODE"], 64)):
                        r = self.d.run(cmd, *exitcode, *params)
                        self.assertEqual(r.returncode, status)
                        self.assertFalse(connected(s), "the server sees no connection")
                        line = "parameter %d: %s" % (2 + len(exitcode) + at, text)
                        self.assertEqual(self.d.log_lines(), [line, "End with errors."])
                        self.assertIn(line.encode(), r.stderr)
                        self.assertTrue(os.path.exists(cmd), "the command file is not read")
                        os.remove(self.d.file("qoremail.log"))
                finally:
                    s.close()


if __name__ == "__main__":
    unittest.main()
