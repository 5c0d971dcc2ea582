"""A login that needs the crypto module (CRAM-MD5, CRAM-SHA1, NTLM) when the module cannot be
loaded: the log names the module and the reason, not a server that hung up, and no message
is sent."""
import os
import unittest

from peer import PeerTestCase
from qorrun import scramble

COMMANDS = (
    '<FROM EMAIL="sender@example.com">\r\n'
    '<TO EMAIL="rcpt@example.com">\r\n'
    '<SUBJECT CONTENT="x">\r\n'
    '<MESSAGE CONTENT="y">\r\n')


class CryptoModuleMissing(PeerTestCase):
    def test_the_log_names_the_module_and_its_reason(self):
        os.remove(self.d.file("libqorcrypto.so"))
        for auth, mech in ((3, "CRAM-MD5"), (4, "CRAM-SHA1"), (5, "NTLM")):
            with self.subTest(mech=mech):
                peer = self.start_peer("--user", "u", "--password", "pw", "--auth", mech)
                self.d.config(Host="localhost", Port=peer.port, Auth=auth, Username="u",
                              Password=scramble("pw"), SaveLog=1)
                cmd = self.d.write("cmd.txt", COMMANDS)
                r = self.d.run(cmd, "/EXITCODE")
                self.assertEqual(r.returncode, 77, self.d.log_lines())  # authentication failed
                log = "\n".join(self.d.log_lines())
                self.assertRegex(log, r"cannot load \S*libqorcrypto.so: .*No such file")
                self.assertNotIn("Connection closed by the server", log)
                self.assertEqual(peer.messages(), [])
                os.remove(self.d.file("qoremail.log"))


if __name__ == "__main__":
    unittest.main()
