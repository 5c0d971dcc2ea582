"""A command file's CFGEMAIL cannot take the configured password anywhere else: the password
(or PasswordCommand's output) goes only to the configured server, and only with the TLS the
configuration asks for. A message sent elsewhere logs in with the AUTHPASS it gives itself; a
message that would send the configured password without the configured TLS is refused before
connecting (status 77); TYPESSL=EXPLICIT or IMPLICIT turns TLS on; every change is logged."""
import itertools
import os
import unittest

from peer import PeerTestCase
from pki import WithTestPki
from qorrun import scramble

USER = "mailer@example.com"
SECRET = "Kr3t-configured-Secret"
OWN = "own-Pa55word"

BODY = ('<FROM EMAIL="sender@example.com">\r\n<TO EMAIL="rcpt@example.com">\r\n'
        '<SUBJECT CONTENT="x">\r\n<MESSAGE CONTENT="y">\r\n')


class ConfiguredSecret(WithTestPki, PeerTestCase):
    def setUp(self):
        super().setUp()
        # The configured server offers STARTTLS; "elsewhere" speaks in the clear. Both accept
        # the configured secret, so a leak shows as a login that succeeded.
        self.home = self.start_peer("--user", USER, "--password", SECRET, "--auth", "PLAIN LOGIN",
                                    "--starttls", *self.pki.peer_options())
        self.other = self.start_peer("--user", USER, "--password", SECRET, "--auth",
                                     "PLAIN LOGIN")
        self.seen = {self.home: 0, self.other: 0}

    def configure(self, **keys):
        settings = dict(Host="localhost", Port=self.home.port, Auth=1, Username=USER,
                        UseSSL=1, SSLType=2, SaveLog=1, Timeout=10)
        settings.update(keys)
        self.d.config(**settings)

    def send(self, cfgemail):
        if os.path.exists(self.d.file("qoremail.log")):
            os.remove(self.d.file("qoremail.log"))
        cmd = self.d.write("cmd.txt", cfgemail + "\r\n" + BODY)
        r = self.d.run(cmd, "/EXITCODE", "/NOERROR", env=self.pki.env())
        return r.returncode, self.d.log_lines() or []

    def new_events(self, peer):
        """The server's events since the last look: one session at most per run."""
        path = os.path.join(peer.dir, "events.log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            lines = f.read().splitlines()
        fresh, self.seen[peer] = lines[self.seen[peer]:], len(lines)
        return fresh

    def test_no_cfgemail_combination_takes_the_configured_secret_elsewhere_or_in_the_clear(self):
        hosts = (None, "127.0.0.1")
        ports = (None, self.other.port)
        auths = (None, "PLAIN", "LOGIN")
        usessl = (None, "Y")
        typessl = (None, "NONE", "IMPLICIT", "EXPLICIT")
        for secret in ("command", "password"):
            if secret == "command":
                self.configure(PasswordCommand="printf %s " + SECRET)
            else:
                self.configure(Password=scramble(SECRET))
            for host, port, auth, use, tls in itertools.product(hosts, ports, auths, usessl,
                                                                typessl):
                attrs = [f'{k}="{v}"' for k, v in (("HOST", host), ("PORT", port),
                                                   ("AUTHTYPE", auth), ("USESSL", use),
                                                   ("TYPESSL", tls)) if v is not None]
                line = "<CFGEMAIL %s>" % " ".join(attrs) if attrs else ""
                with self.subTest(secret=secret, cfgemail=line):
                    status, log = self.send(line)
                    home, other = self.new_events(self.home), self.new_events(self.other)
                    self.assertFalse([e for e in other if e.endswith(" ok")], (other, log))
                    logged_in = [e for e in home if e.startswith("AUTH ") and e.endswith(" ok")]
                    if logged_in:
                        self.assertTrue(home[0].startswith("TLS "), (home, log))
                    moved = host is not None or port is not None
                    lowered = tls == "NONE"
                    if not moved and not lowered and tls != "IMPLICIT":
                        self.assertEqual((status, log[-1]), (0, "Email sended!"), log)
                        self.assertTrue(logged_in, home)
                    if lowered and not moved:
                        self.assertEqual(status, 77, log)
                        self.assertIn("CFGEMAIL would send the configured password without the "
                                      "TLS that the configuration asks for: nothing sent", log)
                        self.assertEqual(home, [], "refused before connecting")
                    if moved:
                        self.assertTrue(any("the configured password is not sent to" in l
                                            for l in log), log)
                        self.assertTrue(any(l.startswith("CFGEMAIL: this message goes to ")
                                            for l in log), log)

    def test_a_message_sent_elsewhere_logs_in_with_its_own_password_only(self):
        own = self.start_peer("--user", "own-user", "--password", OWN, "--auth", "PLAIN")
        self.configure(PasswordCommand="printf %s " + SECRET)
        status, log = self.send(f'<CFGEMAIL HOST="127.0.0.1" PORT={own.port} AUTHTYPE=PLAIN '
                                f'AUTHUSER="own-user" AUTHPASS="{OWN}" TYPESSL=NONE>')
        self.assertEqual((status, log[-1]), (0, "Email sended!"), log)
        self.assertEqual(len(own.messages()), 1)
        self.assertIn("CFGEMAIL: this message goes to 127.0.0.1:%d" % own.port, log)
        self.assertIn("CFGEMAIL: a password of its own", log)
        self.assertIn("CFGEMAIL: TLS off", log)
        self.assertNotIn(OWN, "\n".join(log))

    def test_typessl_alone_turns_tls_on_in_its_mode(self):
        self.configure(Password=scramble(SECRET), UseSSL=0, SSLType=0)
        status, log = self.send("<CFGEMAIL TYPESSL=EXPLICIT>")
        self.assertEqual((status, log[-1]), (0, "Email sended!"), log)
        self.assertIn("CFGEMAIL: TLS STARTTLS", log)
        events = self.new_events(self.home)
        self.assertTrue(events[0].startswith("TLS STARTTLS"), events)

    def test_strict_refuses_a_message_that_would_log_in_elsewhere_without_a_password(self):
        self.configure(Password=scramble(SECRET))
        cmd = self.d.write("cmd.txt", f'<CFGEMAIL HOST="127.0.0.1" PORT={self.other.port}>\r\n'
                           + BODY)
        r = self.d.run(cmd, "/EXITCODE", "/STRICT", "/NOERROR", env=self.pki.env())
        self.assertEqual(r.returncode, 65)
        self.assertEqual(self.other.commands(), [], "nothing sent")
        self.assertTrue(os.path.exists(cmd), "the command file is kept to be mended")


if __name__ == "__main__":
    unittest.main()
