"""qorSendM with authentication and TLS against the real test server: AUTH LOGIN over STARTTLS
and CRAM-MD5 over implicit TLS deliver, the log shows credential lines masked and holds no
credential in any form, and an untrusted certificate ends the run before any command is sent
over TLS. XOAUTH2 and OAUTHBEARER take their token from PasswordCommand; a refused token's error
challenge is answered and the server's status logged, and the token is in no log, error report
or standard error."""
import base64
import json
import os
import unittest

from peer import PeerTestCase
from pki import WithTestPki
from qorrun import scramble

USER = "mailer@example.com"
PASSWORD = "Pa55w0rd-Xyz"
# An OAuth access token as the providers hand them out; the server accepts only this one.
TOKEN = "ya29.a0Af-TokEn_4qorTest.9z"
OAUTH = {7: "XOAUTH2", 8: "OAUTHBEARER"}

COMMANDS = (
    '<FROM NAME="Sender" EMAIL="sender@example.com">\r\n'
    '<TO EMAIL="rcpt@example.com">\r\n'
    '<SUBJECT CONTENT="Secured">\r\n'
    '<MESSAGE CONTENT="sent over TLS">\r\n')


class TlsAuth(WithTestPki, PeerTestCase):
    def peer(self, *options, cert="server"):
        return self.start_peer("--user", USER, "--password", PASSWORD,
                               *self.pki.peer_options(cert), *options)

    def send(self, peer, auth, ssl_type):
        self.d.config(Host="localhost", Port=peer.port, Auth=auth, Username=USER,
                      Password=scramble(PASSWORD), UseSSL=1, SSLType=ssl_type, SaveLog=1)
        cmd = self.d.write("cmd.txt", COMMANDS)
        r = self.d.run(cmd, env=self.pki.env())
        self.assertEqual(r.returncode, 0)
        return self.d.log_lines()

    def events(self, peer):
        path = os.path.join(peer.dir, "events.log")
        with open(path) as f:
            return f.read().splitlines()

    def assert_no_credential(self):
        text = self.d.read("qoremail.log")
        for secret in (PASSWORD, base64.b64encode(USER.encode()).decode(),
                       base64.b64encode(PASSWORD.encode()).decode(), scramble(PASSWORD)):
            self.assertNotIn(secret.encode(), text)

    def assert_delivered(self, peer, log):
        self.assertEqual(log[-1], "Email sended!", log)
        [(msg, env)] = peer.messages()
        self.assertEqual(msg["Subject"], "Secured")
        self.assertEqual(msg.get_content().strip(), "sent over TLS")
        self.assertEqual(env["mail_from"], "sender@example.com")

    def test_login_over_starttls(self):
        peer = self.peer("--starttls", "--auth", "LOGIN,PLAIN")
        log = self.send(peer, auth=2, ssl_type=2)
        self.assert_delivered(peer, log)
        verbs = [c.split(" ")[0].split(":")[0] for c in peer.commands()]
        self.assertEqual(verbs, ["EHLO", "STARTTLS", "EHLO", "AUTH", "MAIL", "RCPT", "DATA",
                                 "QUIT"])
        self.assertEqual(self.events(peer)[0].split(" ")[:2], ["TLS", "STARTTLS"])
        self.assertEqual(self.events(peer)[1], "AUTH LOGIN ok")
        i = log.index("AUTH LOGIN")
        self.assertEqual(log[i + 1:i + 5], ["334 VXNlcm5hbWU6", "********", "334 UGFzc3dvcmQ6",
                                            "********"])
        self.assert_no_credential()

    def test_starttls_without_a_login_still_encrypts_or_sends_nothing(self):
        # The configuration asks for STARTTLS: without AUTH it is still used, and a server that
        # does not offer it gets no message rather than one in the clear.
        peer = self.peer("--starttls")
        log = self.send(peer, auth=0, ssl_type=2)
        self.assert_delivered(peer, log)
        verbs = [c.split(" ")[0].split(":")[0] for c in peer.commands()]
        self.assertEqual(verbs, ["EHLO", "STARTTLS", "EHLO", "MAIL", "RCPT", "DATA", "QUIT"])
        self.assertEqual(self.events(peer)[0].split(" ")[:2], ["TLS", "STARTTLS"])
        os.remove(self.d.file("qoremail.log"))

        plain = self.peer()
        log = self.send(plain, auth=0, ssl_type=2)
        self.assertIn("Error sending Email, Step: 12 Error: 500", log)
        self.assertIn("500 STARTTLS is not available.", log)
        self.assertEqual([c.split(" ")[0] for c in plain.commands()], ["EHLO"])
        self.assertEqual(plain.messages(), [])

    def test_cram_md5_over_implicit_tls(self):
        peer = self.peer("--implicit-tls", "--auth", "CRAM-MD5")
        log = self.send(peer, auth=3, ssl_type=1)
        self.assert_delivered(peer, log)
        self.assertEqual(self.events(peer)[0].split(" ")[:2], ["TLS", "implicit"])
        self.assertEqual(self.events(peer)[1], "AUTH CRAM-MD5 ok")
        i = log.index("AUTH CRAM-MD5")
        self.assertEqual(log[i + 2], "********")
        self.assert_no_credential()

    def test_untrusted_certificate_ends_the_run_before_any_command_over_tls(self):
        cases = (("other", 2, "12", ["EHLO", "STARTTLS"]),
                 ("selfsigned", 1, "0", []),
                 ("expired", 2, "12", ["EHLO", "STARTTLS"]))
        for cert, ssl_type, step, commands in cases:
            with self.subTest(cert=cert):
                peer = self.peer("--starttls" if ssl_type == 2 else "--implicit-tls",
                                 "--auth", "LOGIN", cert=cert)
                log = self.send(peer, auth=2, ssl_type=ssl_type)
                self.assertIn("Error sending Email, Step: %s Error: 500" % step, log)
                self.assertNotIn("Email sended!", log)
                self.assertEqual([c.split(" ")[0] for c in peer.commands()], commands)
                self.assertEqual(peer.messages(), [])
                self.assert_no_credential()
                os.remove(self.d.file("qoremail.log"))


class OAuthTokens(WithTestPki, PeerTestCase):
    """Both bearer-token methods over STARTTLS, the token read by PasswordCommand from a file
    beside the configuration (a wrong Password stays unused: the command wins)."""

    def peer(self, *options):
        return self.start_peer("--user", USER, "--password", TOKEN, "--starttls",
                               "--auth", "XOAUTH2,OAUTHBEARER", *self.pki.peer_options(),
                               *options)

    def send(self, peer, auth, token, *switches, to="rcpt@example.com"):
        token_file = self.d.write("token.txt", token + "\n", mode=0o600)
        # Standard error is the command's to use (a keyring's prompt or complaint).
        self.d.config(Host="localhost", Port=peer.port, Auth=auth, Username=USER,
                      Password=scramble("not-the-token"), UseSSL=1, SSLType=2, SaveLog=1,
                      PasswordCommand="echo keyring unlocked >&2; cat '%s'" % token_file)
        cmd = self.d.write("cmd.txt", COMMANDS.replace("rcpt@example.com", to))
        r = self.d.run(cmd, "/EXITCODE", *switches, env=self.pki.env())
        self.assertIn(b"keyring unlocked", r.stderr)
        return r, self.d.log_lines()

    def auth_events(self, peer, auth):
        """What the server noted about logins, the OAUTHBEARER pairs checked and left out."""
        with open(os.path.join(peer.dir, "events.log")) as f:
            events = [e for e in f.read().splitlines() if not e.startswith("TLS ")]
        if auth == 8:
            self.assertIn("OAUTHBEARER host=localhost port=%d" % peer.port, events)
        return [e for e in events if not e.startswith("OAUTHBEARER ")]

    def assert_token_nowhere(self, token, run, peer):
        """The token in any form the client could have written is in no output of the run, not
        in the log file and not in a message the server received (the error report)."""
        forms = {token, base64.b64encode(token.encode()).decode()}
        for host in ("localhost", ""):
            for port in (str(peer.port), ""):
                forms.add(base64.b64encode(
                    f"n,a={USER},\x01host={host}\x01port={port}\x01auth=Bearer {token}\x01\x01"
                    .encode()).decode())
        forms.add(base64.b64encode(
            f"user={USER}\x01auth=Bearer {token}\x01\x01".encode()).decode())
        places = {"log file": self.d.read("qoremail.log"), "stderr": run.stderr,
                  "stdout": run.stdout}
        for i, (raw, _) in enumerate(peer.raw_messages()):
            places["message %d" % i] = raw
        for form in forms:
            for where, data in places.items():
                self.assertNotIn(form.encode(), data, "token in the " + where)
        # The token is as long as a base64 line piece: also no piece of its encoding.
        self.assertNotIn(token[:12].encode(), b"".join(places.values()))

    def test_token_from_password_command_authenticates(self):
        for auth, mech in OAUTH.items():
            with self.subTest(mech):
                peer = self.peer()
                r, log = self.send(peer, auth, TOKEN)
                self.assertEqual(r.returncode, 0, log)
                self.assertEqual(log[-1], "Email sended!", log)
                self.assertIn("AUTH %s ********" % mech, log)
                self.assertEqual(self.auth_events(peer, auth), ["AUTH %s ok" % mech])
                [(msg, env)] = peer.messages()
                self.assertEqual(msg["Subject"], "Secured")
                self.assertEqual(env["mail_from"], "sender@example.com")
                self.assert_token_nowhere(TOKEN, r, peer)
                os.remove(self.d.file("qoremail.log"))

    def test_error_report_logs_in_with_the_token_and_never_carries_it(self):
        for auth, mech in OAUTH.items():
            with self.subTest(mech):
                peer = self.peer("--refuse-rcpt", "bad@example.com")
                r, log = self.send(peer, auth, TOKEN, "/LOGEMAIL", "ops@example.com",
                                   to="bad@example.com")
                self.assertEqual(r.returncode, 76, log)
                self.assertEqual(log[-1], "LogEmail sended!", log)
                [(report, env)] = peer.messages()
                self.assertEqual(env["rcpt_tos"], ["ops@example.com"])
                self.assertEqual(self.auth_events(peer, auth), ["AUTH %s ok" % mech] * 2)
                self.assert_token_nowhere(TOKEN, r, peer)
                os.remove(self.d.file("qoremail.log"))

    def test_refused_token_gets_the_error_challenge_answered_and_the_status_logged(self):
        stale = "ya29.stale-" + TOKEN[11:]
        for auth, mech in OAUTH.items():
            with self.subTest(mech):
                peer = self.peer()
                r, log = self.send(peer, auth, stale, "/LOGEMAIL", "ops@example.com")
                self.assertEqual(r.returncode, 77, log)
                # "fail", not "aborted": the server got the answer each method requires.
                # The report's session tries the same token and is refused the same way.
                self.assertEqual(self.auth_events(peer, auth), ["AUTH %s fail" % mech] * 2)
                status = {7: {"status": "401", "schemes": "Bearer",
                              "scope": "https://mail.peer.test/"},
                          8: {"status": "invalid_token", "schemes": "bearer",
                              "scope": "https://mail.peer.test/"}}[auth]
                want = ("535 5.7.8 Authentication credentials invalid (server status: %s)"
                        % json.dumps(status, separators=(",", ":")))
                self.assertIn(want, log)
                self.assertIn("Error sending Email, Step: 11 Error: 535", log)
                self.assertEqual([m for m in peer.messages()], [], "no message, no report")
                self.assert_token_nowhere(stale, r, peer)
                os.remove(self.d.file("qoremail.log"))


if __name__ == "__main__":
    unittest.main()
