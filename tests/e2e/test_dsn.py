"""Delivery status notifications: <DSN ...> or the settings' defaults put NOTIFY on every RCPT TO
and RET and ENVID on MAIL FROM when the server offers DSN; a server without it gets plain
commands and the log says the notices are not requested."""
import unittest

from peer import PeerTestCase
from rawsmtp import RawSmtpServer


class Dsn(PeerTestCase):
    def dsn_server(self):
        server = RawSmtpServer(ehlo=["DSN", "8BITMIME"])
        self.addCleanup(server.close)
        return server.port, server.got

    def send(self, port, lines, **keys):
        self.d.config(Host="127.0.0.1", Port=port, From="robot@example.com", SaveLog=1, **keys)
        cmd = self.d.write("cmd.txt", "\r\n".join(['<TO EMAIL="ann@example.com">',
                                                   '<TO EMAIL="bob@example.com">',
                                                   '<SUBJECT CONTENT="x">', *lines]) + "\r\n")
        r = self.d.run(cmd, "/EXITCODE")
        self.assertEqual(r.returncode, 0, r.stderr)
        return self.d.log_lines()

    def test_dsn_goes_on_mail_and_every_rcpt_when_the_server_offers_it(self):
        port, got = self.dsn_server()
        self.send(port, ['<DSN NOTIFY="failure,delay" RET=HDRS ENVID="inv 42+x=y">'])
        self.assertIn("MAIL FROM:<robot@example.com> RET=HDRS ENVID=inv+2042+2Bx+3Dy", got)
        self.assertIn("RCPT TO:<ann@example.com> NOTIFY=FAILURE,DELAY", got)
        self.assertIn("RCPT TO:<bob@example.com> NOTIFY=FAILURE,DELAY", got)

    def test_the_settings_ask_by_default_and_a_server_without_dsn_is_named(self):
        port, got = self.dsn_server()
        self.send(port, [], DsnNotify="SUCCESS", DsnRet="FULL")
        self.assertIn("MAIL FROM:<robot@example.com> RET=FULL", got)
        self.assertIn("RCPT TO:<ann@example.com> NOTIFY=SUCCESS", got)
        peer = self.start_peer()
        log = self.send(peer.port, ['<DSN NOTIFY=FAILURE>'])
        self.assertIn("Warning: the server offers no DSN: the delivery notices asked for are not "
                      "requested", log)
        self.assertTrue(all("NOTIFY" not in c for c in peer.commands()), peer.commands())

    def test_values_outside_the_choices_are_warned_about(self):
        port, got = self.dsn_server()
        log = self.send(port, ['<DSN NOTIFY="SOMETIMES" RET=ALL>'])
        self.assertIn('Warning: command file line 4: NOTIFY "SOMETIMES" of DSN is neither NEVER '
                      'nor a list of SUCCESS, FAILURE and DELAY, ignored', log)
        self.assertIn('Warning: command file line 4: RET "ALL" of DSN is neither FULL nor HDRS, '
                      'ignored', log)
        self.assertIn("RCPT TO:<ann@example.com>", got)


if __name__ == "__main__":
    unittest.main()
