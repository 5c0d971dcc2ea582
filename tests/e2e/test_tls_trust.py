"""Trust per configuration against the test server's TLS: a self-signed server is refused by
default, accepted when its certificate is pinned with TlsFingerprint (TlsFingerprintOnly=1), and
refused with a wrong pin, both fingerprints in the log; TlsTrustFile with the test CA accepts the
test server with no environment variables set."""
import os
import subprocess
import unittest

from peer import PeerTestCase
from pki import WithTestPki
from qorrun import BIN_DIR, program_env

COMMANDS = ('<TO EMAIL="rcpt@example.com">\r\n<SUBJECT CONTENT="Pinned">\r\n'
            '<MESSAGE CONTENT="over TLS">\r\n')


def fingerprint(pem):
    out = subprocess.run(["openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", pem],
                         capture_output=True, text=True, check=True).stdout
    return out.strip().split("=", 1)[1]


def keys_known():
    out = subprocess.run([os.path.join(BIN_DIR, "qorSendM"), "--help"], env=program_env(),
                         capture_output=True, text=True).stdout
    return all(k in out for k in ("TlsTrustFile", "TlsFingerprint", "TlsFingerprintOnly"))


@unittest.skipUnless(keys_known(), "the trust keys are not in this build's settings")
class TlsTrust(WithTestPki, PeerTestCase):
    def send(self, cert, **keys):
        """One STARTTLS send to a server showing cert, with no trust from the environment."""
        peer = self.start_peer(*self.pki.peer_options(cert), "--starttls")
        self.d.config(Host="localhost", Port=peer.port, From="robot@example.com", SaveLog=1,
                      UseSSL=1, SSLType=2, **keys)
        cmd = self.d.write("cmd.txt", COMMANDS)
        # No trust from the environment: the system's roots do not hold the test CA.
        r = self.d.run(cmd, env={"SSL_CERT_DIR": "", "SSL_CERT_FILE": ""})
        self.assertEqual(r.returncode, 0, r.stderr)
        return peer, self.d.log_lines()

    def pem(self, name):
        return os.path.join(self.pki.dir, name + ".pem")

    def test_pinning_a_self_signed_relay(self):
        selfsigned, server = fingerprint(self.pem("selfsigned")), fingerprint(self.pem("server"))
        cases = [
            ("not pinned", {}, False, "self-signed and not trusted"),
            ("pinned", dict(TlsFingerprint=selfsigned, TlsFingerprintOnly=1), True, None),
            ("pinned in lower case without colons",
             dict(TlsFingerprint=selfsigned.replace(":", "").lower(), TlsFingerprintOnly=1),
             True, None),
            ("pinned, chain still checked", dict(TlsFingerprint=selfsigned), False,
             "self-signed and not trusted"),
            ("wrong pin", dict(TlsFingerprint=server, TlsFingerprintOnly=1), False,
             "the server certificate's SHA-256 fingerprint %s does not match TlsFingerprint %s"
             % (selfsigned, server)),
        ]
        for name, keys, ok, reason in cases:
            with self.subTest(name):
                peer, log = self.send("selfsigned", **keys)
                if ok:
                    self.assertEqual(log[-1], "Email sended!", log)
                    self.assertEqual(len(peer.messages()), 1)
                else:
                    self.assertIn(reason, "\n".join(log))
                    self.assertEqual(peer.messages(), [])
                    verbs = [c.split(" ")[0] for c in peer.commands()]
                    self.assertEqual(verbs[-1], "STARTTLS", "nothing after the handshake")

    def test_trust_file_with_the_test_ca_needs_no_environment(self):
        peer, log = self.send("server", TlsTrustFile=self.pem("ca"))
        self.assertEqual(log[-1], "Email sended!", log)
        peer, log = self.send("server")
        self.assertIn("not issued by a trusted authority", "\n".join(log))


if __name__ == "__main__":
    unittest.main()
