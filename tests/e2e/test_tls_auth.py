"""qorSendM with authentication and TLS against the real test server: AUTH LOGIN over STARTTLS
and CRAM-MD5 over implicit TLS deliver, the log shows credential lines masked and holds no
credential in any form, and an untrusted certificate ends the run before any command is sent
over TLS."""
import base64
import os
import shutil
import subprocess
import tempfile
import unittest

from peer import PeerTestCase

PLAIN = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
KEY = "AOerTB8JGMxQSli4opjvbfIks0DmRKhc7yNEL23nZwFzCVWXH1YU6qugPtd59a"

USER = "mailer@example.com"
PASSWORD = "Pa55w0rd-Xyz"


def scramble(text):
    """The configuration file's form of a password (default key)."""
    return "".join(KEY[(PLAIN.index(c) + i) % 62] if c in PLAIN else c
                   for i, c in enumerate(text))


COMMANDS = (
    '<FROM NAME="Sender" EMAIL="sender@example.com">\r\n'
    '<TO EMAIL="rcpt@example.com">\r\n'
    '<SUBJECT CONTENT="Secured">\r\n'
    '<MESSAGE CONTENT="sent over TLS">\r\n')


class TlsAuth(PeerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.pki = tempfile.mkdtemp(prefix="qor_pki_")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peer",
                              "make_test_ca.sh")
        subprocess.run(["bash", script, cls.pki], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.pki, ignore_errors=True)

    def peer(self, *options, cert="server"):
        return self.start_peer("--user", USER, "--password", PASSWORD,
                               "--tls-cert", os.path.join(self.pki, cert + ".pem"),
                               "--tls-key", os.path.join(self.pki, cert + ".key"), *options)

    def send(self, peer, auth, ssl_type):
        self.d.config(Host="localhost", Port=peer.port, Auth=auth, Username=USER,
                      Password=scramble(PASSWORD), UseSSL=1, SSLType=ssl_type, SaveLog=1)
        cmd = self.d.write("cmd.txt", COMMANDS)
        env = {"SSL_CERT_DIR": os.path.join(self.pki, "certs"), "SSL_CERT_FILE": ""}
        r = self.d.run(cmd, env=env)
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


if __name__ == "__main__":
    unittest.main()
