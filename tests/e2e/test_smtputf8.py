"""An address beyond ASCII (RFC 6531) goes out with SMTPUTF8 to a server that offers it; to one
that does not, the run names the address and sends nothing."""
import unittest

from peer import PeerTestCase
from rawsmtp import RawSmtpServer

WIDE = "j\u00fcrgen@m\u00fcller.de"
# The domain goes out as IDNA; only the local part needs SMTPUTF8.
WIDE_OUT = "j\u00fcrgen@xn--mller-kva.de"


class SmtpUtf8(PeerTestCase):
    def send(self, port):
        self.d.config(Host="127.0.0.1", Port=port, From="robot@example.com", SaveLog=1)
        cmd = self.d.write("cmd.txt", ('<TO NAME="J\u00fcrgen" EMAIL="%s">\r\n'
                                       '<SUBJECT CONTENT="Gr\u00fc\u00dfe">\r\n' % WIDE
                                       ).encode("utf-8"))
        r = self.d.run(cmd, "/EXITCODE")
        # A UTF-8 command file's texts are logged as UTF-8.
        text = self.d.read("qoremail.log").decode("utf-8")
        return r.returncode, [l.split("] ", 1)[-1] for l in text.split("\r\n")[:-1]]

    def test_a_wide_address_goes_with_smtputf8_where_it_is_offered(self):
        server = RawSmtpServer(ehlo=["8BITMIME", "SMTPUTF8"])
        self.addCleanup(server.close)
        got = server.got
        status, log = self.send(server.port)
        self.assertEqual(status, 0, log)
        self.assertIn("MAIL FROM:<robot@example.com> SMTPUTF8", got)
        self.assertIn("RCPT TO:<%s>" % WIDE_OUT, got)

    def test_a_server_without_smtputf8_gets_nothing_and_the_address_is_named(self):
        peer = self.start_peer()
        status, log = self.send(peer.port)
        self.assertEqual(status, 76)
        self.assertIn("Error: the address %s is not ASCII and the server offers no SMTPUTF8: "
                      "nothing sent" % WIDE_OUT, log)
        self.assertFalse([c for c in peer.commands() if c.upper().startswith(("MAIL", "RCPT"))])

    def test_a_unicode_domain_goes_out_as_idna_to_any_server(self):
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, From="robot@example.com", SaveLog=1)
        cmd = self.d.write("cmd.txt", '<TO EMAIL="ann@m\u00fcller.de">\r\n'.encode("utf-8"))
        r = self.d.run(cmd, "/EXITCODE")
        self.assertEqual(r.returncode, 0, r.stderr)
        [(msg, env)] = peer.messages()
        self.assertEqual(env["rcpt_tos"], ["ann@xn--mller-kva.de"])
        self.assertEqual(msg["To"].addresses[0].addr_spec, "ann@xn--mller-kva.de")


if __name__ == "__main__":
    unittest.main()
