"""The common mistakes each end with a line a newcomer can act on, in the log and on standard
error, after the lines that tell the failure in codes: the failing step, the cause in Linux words
and the setting to change."""
import os
import unittest

from peer import PeerTestCase
from pki import WithTestPki
from qorrun import scramble
from rawsmtp import RawSmtpServer, closed_port

COMMANDS = '<TO EMAIL="ann@example.com">\r\n<SUBJECT CONTENT="x">\r\n<MESSAGE CONTENT="y">\r\n'


class PlainWords(WithTestPki, PeerTestCase):
    def run_with(self, commands=COMMANDS, env=None, **keys):
        settings = dict(Host="127.0.0.1", From="robot@example.com", SaveLog=1, Timeout=2)
        settings.update(keys)
        self.d.config(**settings)
        r = self.d.run(self.d.write("cmd.txt", commands), "/EXITCODE", "/NOERROR",
                       env={"HOME": self.d.path, **(env or {})})
        return r, self.d.log_lines() or []

    def relay_port(self):
        """A server that wants a login before MAIL."""
        server = RawSmtpServer(mail_reply=b"530 5.7.0 Authentication required")
        self.addCleanup(server.close)
        return server.port

    def test_each_common_mistake_gives_a_line_a_newcomer_can_act_on(self):
        pki = self.pki.peer_options()
        trusted = self.pki.env()
        port = closed_port()
        # (mistake, server options or a port maker, settings, environment, the line)
        cases = [
            ("nothing listens", None, {"Port": port}, trusted,
             "connecting to 127.0.0.1:%d: connection refused: nothing listens there (check "
             "Host and Port)" % port),
            ("a host that does not exist", None, {"Host": "no-such-host.invalid", "Port": 25},
             trusted, "looking up no-such-host.invalid: no such host (check Host)"),
            ("STARTTLS on an implicit-TLS port", ["--implicit-tls", *pki],
             {"Host": "localhost", "UseSSL": 1, "SSLType": 2}, trusted,
             "connecting to localhost:{port}: the greeting never came: the server may speak TLS "
             "from the first byte (port 465): set SSLType=1"),
            ("implicit TLS on a STARTTLS port", ["--starttls", *pki],
             {"Host": "localhost", "UseSSL": 1, "SSLType": 1}, trusted,
             "connecting to localhost:{port}: the server does not speak TLS from the first "
             "byte: it likely expects STARTTLS (port 587 or 25): set SSLType=2"),
            ("an untrusted certificate", ["--starttls", *pki],
             {"Host": "localhost", "UseSSL": 1, "SSLType": 2}, {},
             "the server's certificate: not trusted here: set TlsTrustFile to the file of the CA "
             "that signed it, or TlsFingerprint to the certificate's fingerprint"),
            ("a refused password", ["--user", "mailer", "--password", "right", "--auth", "PLAIN"],
             {"Auth": 1, "Username": "mailer", "Password": scramble("wrong")}, trusted,
             "the password: the server refused the login of mailer (check Username and "
             "Password, or what PasswordCommand prints)"),
            ("a relay that wants a login", "relay", {}, trusted,
             "the server wants a login before it takes mail for others: set Auth, Username and "
             "Password"),
        ]
        for what, options, keys, env, line in cases:
            with self.subTest(what):
                if options == "relay":
                    port = self.relay_port()
                elif options is not None:
                    port = self.start_peer(*options).port
                keys.setdefault("Port", port)
                r, log = self.run_with(env=env, **keys)
                line = line.replace("{port}", str(keys["Port"]))
                self.assertIn(line, log)
                self.assertIn(("qorSendM: " + line).encode(), r.stderr)
                os.remove(self.d.file("qoremail.log"))

    def test_a_missing_trust_file_is_named_with_its_key_and_path_and_home_is_expanded(self):
        peer = self.start_peer("--starttls", *self.pki.peer_options())
        r, log = self.run_with(Host="localhost", Port=peer.port, UseSSL=1, SSLType=2,
                               TlsTrustFile="~/relay-ca.pem")
        self.assertTrue(any("TlsTrustFile %s: No such file or directory (give the file of the "
                            "CA that signed the server's certificate)"
                            % os.path.join(self.d.path, "relay-ca.pem") in l for l in log), log)
        # The same path written with ~ reaches the file once it is there.
        with open(os.path.join(self.pki.dir, "ca.pem"), "rb") as f:
            self.d.write("relay-ca.pem", f.read())
        os.remove(self.d.file("qoremail.log"))
        r, log = self.run_with(Host="localhost", Port=peer.port, UseSSL=1, SSLType=2,
                               TlsTrustFile="~/relay-ca.pem")
        self.assertEqual((r.returncode, log[-1]), (0, "Email sended!"), log)

    def test_an_empty_recipient_list_is_found_before_connecting(self):
        peer = self.start_peer()
        r, log = self.run_with(commands='<SUBJECT CONTENT="x">\r\n', Port=peer.port)
        self.assertEqual(r.returncode, 65)
        line = ("no recipient: the command file names none that is a mailbox (TO, CC or BCC): "
                "nothing sent")
        self.assertIn(line, log)
        self.assertIn(("qorSendM: " + line).encode(), r.stderr)
        self.assertEqual(peer.commands(), [])


if __name__ == "__main__":
    unittest.main()
