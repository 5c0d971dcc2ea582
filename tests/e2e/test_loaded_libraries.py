"""What a run maps: a plain run loads no OpenSSL library, no iconv module and no C++ runtime, a
run that logs in with CRAM-MD5 loads libcrypto but not libssl, and a LOGIN over STARTTLS loads
libssl (seen through the dynamic loader's own trace, LD_DEBUG=files). Both programs carry their
C++ runtime inside, and so do the OpenSSL modules."""
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from peer import Peer
from pki import TestPki
from qorrun import BIN_DIR, ProgramDir, scramble

USER = "mailer@example.com"
PASSWORD = "Pa55w0rd-Xyz"

COMMANDS = ('<FROM NAME="S\xe9nder" EMAIL="sender@example.com">\r\n'
            '<TO EMAIL="rcpt@example.com">\r\n'
            '<SUBJECT CONTENT="Caf\xe9 \u20ac">\r\n'
            '<MESSAGE CONTENT="na\xefve">\r\n')


class LoadedLibraries(unittest.TestCase):
    def setUp(self):
        self.d = ProgramDir()
        self.trace = tempfile.mkdtemp(prefix="qor_ld_")
        self.peers = []

    def tearDown(self):
        for p in self.peers:
            p.stop()
        self.d.cleanup()
        shutil.rmtree(self.trace, ignore_errors=True)

    def run_traced(self, peer, env=None, **config):
        """Sends one message; returns the base names of every object the loader mapped."""
        self.d.config(Host="localhost", Port=peer.port, SaveLog=1, **config)
        cmd = self.d.write("cmd.txt", COMMANDS)
        for f in glob.glob(os.path.join(self.trace, "ld.*")):
            os.remove(f)
        r = self.d.run(cmd, env={"LD_DEBUG": "files",
                                 "LD_DEBUG_OUTPUT": os.path.join(self.trace, "ld"), **(env or {})})
        self.assertEqual(r.returncode, 0)
        self.assertEqual(self.d.log_lines()[-1], "Email sended!")
        loaded = set()
        for path in glob.glob(os.path.join(self.trace, "ld.*")):
            with open(path, errors="replace") as f:
                for line in f:
                    if "libfaketime" in line:  # the test clock's own, and what it needs
                        continue
                    if "file=" in line and ("needed by" in line or "dynamically loaded" in line):
                        name = line.split("file=", 1)[1].split()[0].rstrip(";")
                        loaded.add(os.path.basename(name))
        self.assertIn("libc.so.6", loaded, "the trace was read")
        return loaded

    @staticmethod
    def matching(loaded, *parts):
        return sorted(n for n in loaded if any(p in n for p in parts))

    def test_neither_program_nor_tls_module_needs_the_shared_cxx_runtime(self):
        for name in ("qorSendM", "cfgQorEmail", "libqorssl.so", "libqorcrypto.so"):
            out = subprocess.run(["ldd", os.path.join(BIN_DIR, name)], capture_output=True,
                                 text=True, check=True).stdout
            self.assertIn("libc.so.6", out, name)
            self.assertNotIn("libstdc++", out, name)
            self.assertNotIn("libgcc_s", out, name)

    def test_a_plain_run_maps_no_openssl_no_iconv_module_and_no_cxx_runtime(self):
        peer = Peer()
        self.peers.append(peer)
        loaded = self.run_traced(peer)
        self.assertEqual(self.matching(loaded, "libssl", "libcrypto", "qorssl", "qorcrypto",
                                       "qorui", "ISO8859", "UTF-16", "CP1252", "libstdc++",
                                       "libgcc_s", "libm.so"), [])
        [(msg, _)] = peer.messages()
        self.assertEqual(msg["Subject"], "Caf\xe9 \u20ac")

    def test_a_cram_login_maps_libcrypto_but_not_libssl(self):
        peer = Peer("--user", USER, "--password", PASSWORD, "--auth", "CRAM-MD5")
        self.peers.append(peer)
        loaded = self.run_traced(peer, Auth=3, Username=USER, Password=scramble(PASSWORD))
        self.assertEqual(self.matching(loaded, "libssl", "libcrypto", "qorssl", "qorcrypto"),
                         ["libcrypto.so.3", "libqorcrypto.so"])

    def test_a_tls_run_maps_libssl(self):
        pki = TestPki(parent=self.trace)
        peer = Peer(*pki.peer_options(), "--starttls",
                    "--user", USER, "--password", PASSWORD, "--auth", "LOGIN")
        self.peers.append(peer)
        loaded = self.run_traced(peer, env=pki.env(),
                                 UseSSL=1, SSLType=2, Auth=2, Username=USER,
                                 Password=scramble(PASSWORD))
        self.assertEqual(self.matching(loaded, "libssl", "qorssl", "libstdc++", "libgcc_s"),
                         ["libqorssl.so", "libssl.so.3"])


if __name__ == "__main__":
    unittest.main()
