"""A throw-away test CA with server certificates (tests/peer/make_test_ca.sh) for the
whole-program tests that speak TLS, and the environment that makes qorSendM trust it."""
import os
import shutil
import subprocess
import tempfile

MAKE_TEST_CA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peer",
                            "make_test_ca.sh")


class TestPki:
    def __init__(self, parent=None):
        self.dir = tempfile.mkdtemp(prefix="qor_pki_", dir=parent)
        subprocess.run(["bash", MAKE_TEST_CA, self.dir], check=True, capture_output=True)

    def peer_options(self, cert="server"):
        """The test server's options for serving the certificate cert and its key."""
        return ("--tls-cert", os.path.join(self.dir, cert + ".pem"),
                "--tls-key", os.path.join(self.dir, cert + ".key"))

    def env(self):
        """qorSendM trusts the test CA and nothing else."""
        return {"SSL_CERT_DIR": os.path.join(self.dir, "certs"), "SSL_CERT_FILE": ""}

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class WithTestPki:
    """Mixin for a test case class: cls.pki, one test CA for all its tests."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pki = TestPki()

    @classmethod
    def tearDownClass(cls):
        cls.pki.cleanup()
        super().tearDownClass()
