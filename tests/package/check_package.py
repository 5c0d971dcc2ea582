#!/usr/bin/python3
"""Checks the Debian packages as a user meets them (run as root by .ci/run).

Builds them with scripts/package (which fails on any lintian error), unpacks the programs and the
window module into a scratch root nobody can write to, and runs the installed copy as the user
"nobody" with a temporary HOME and an empty environment: cfgQorEmail /SET writes the user's
configuration (mode 0600, under ~/.config/qoremail), qorSendM sends through the test server, once
from a command file and once from a pipe ("-"). The installed qorSendM must stay under 3 MB.
"""
import glob
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "peer"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from peer import Peer  # noqa: E402

MAX_BINARY = 3 * 1024 * 1024


def build_packages():
    out = subprocess.run(["bash", os.path.join(ROOT, "scripts", "package")], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return [line for line in out.splitlines() if line.endswith(".deb")]


class InstalledCopy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("needs root to run as another user")
        cls.debs = build_packages()
        cls.base = tempfile.mkdtemp(prefix="qorpkg_")
        os.chmod(cls.base, 0o755)  # nobody must reach the tree, not write it
        cls.root = os.path.join(cls.base, "root")
        for deb in cls.debs:
            if "-dbgsym_" not in deb:
                subprocess.run(["dpkg-deb", "-x", deb, cls.root], check=True)
        cls.user = pwd.getpwnam("nobody")
        cls.home = os.path.join(cls.base, "home")
        os.mkdir(cls.home, 0o700)
        os.chown(cls.home, cls.user.pw_uid, cls.user.pw_gid)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base, ignore_errors=True)

    def bin(self, name):
        return os.path.join(self.root, "usr", "bin", name)

    def run_as_nobody(self, args, stdin=None):
        env = {"HOME": self.home, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        return subprocess.run(
            ["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}",
             "--clear-groups", "--"] + args,
            env=env, cwd=self.home, input=stdin, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, timeout=60)

    def test_a_configuration_the_user_cannot_read_stops_the_run_with_its_reason(self):
        secret = os.path.join(self.base, "root-only.dat")
        with open(secret, "w") as f:
            f.write("[SendMail]\r\nHost=127.0.0.1\r\n")
        os.chmod(secret, 0o600)
        r = self.run_as_nobody([self.bin("qorSendM"), "-", "/CFG", secret, "/EXITCODE"],
                               stdin=b'<TO EMAIL="a@example.com">\n')
        self.assertEqual(r.returncode, 78)
        self.assertIn(secret.encode(), r.stderr)
        self.assertIn(b"Permission denied", r.stderr)

    def test_packages_are_split_and_named_for_debian(self):
        names = sorted(os.path.basename(d).split("_")[0] for d in self.debs)
        self.assertEqual(names, ["qoremail", "qoremail-dbgsym", "qoremail-mta", "qoremail-window"])
        mta = subprocess.run(["dpkg-deb", "-f", [d for d in self.debs if "/qoremail-mta_" in d][0]],
                             check=True, stdout=subprocess.PIPE, text=True).stdout
        for field in ("Provides", "Conflicts", "Replaces"):
            self.assertIn("%s: mail-transport-agent" % field, mta)
        self.assertEqual(os.readlink(os.path.join(self.root, "usr/sbin/sendmail")),
                         "../bin/qorSendM")
        fields = subprocess.run(["dpkg-deb", "-f", [d for d in self.debs if "/qoremail_" in d][0]],
                                check=True, stdout=subprocess.PIPE, text=True).stdout
        self.assertIn("Depends: ", fields)
        self.assertNotIn("fltk", fields.split("Recommends:")[0].lower(),
                         "the core must not depend on FLTK")

    def test_install_tree_holds_every_file_in_its_place(self):
        for rel in ["usr/bin/qorSendM", "usr/bin/cfgQorEmail", "usr/lib/qoremail/libqorssl.so",
                    "usr/lib/qoremail/libqorcrypto.so", "usr/lib/qoremail/libqorui.so",
                    "usr/share/qoremail/english.lng", "usr/share/man/man1/qorSendM.1.gz",
                    "usr/share/doc/qoremail/copyright", "usr/share/doc/qoremail/README.md"]:
            self.assertTrue(os.path.isfile(os.path.join(self.root, rel)), rel)
        self.assertEqual(glob.glob(os.path.join(self.root, "usr/bin/*.so")), [])
        size = os.path.getsize(self.bin("qorSendM"))
        print(f"\ninstalled qorSendM: {size} bytes", file=sys.stderr)
        self.assertLess(size, MAX_BINARY)

    def test_the_flush_timer_is_a_valid_user_unit_left_off(self):
        units = os.path.join(self.root, "usr/lib/systemd/user")
        service = os.path.join(units, "qoremail-flush.service")
        timer = os.path.join(units, "qoremail-flush.timer")
        for path in (service, timer):
            self.assertTrue(os.path.isfile(path), path)
        with open(service) as f:
            self.assertIn("ExecStart=/usr/bin/qorSendM --flush", f.read())
        if shutil.which("systemd-analyze"):
            # Judged with the unpacked program in the service's place: verify checks it runs.
            with tempfile.TemporaryDirectory() as d:
                with open(service) as f:
                    text = f.read().replace("/usr/bin/qorSendM", self.bin("qorSendM"))
                with open(os.path.join(d, "qoremail-flush.service"), "w") as f:
                    f.write(text)
                shutil.copy(timer, d)
                r = subprocess.run(["systemd-analyze", "verify", "--man=no",
                                    os.path.join(d, "qoremail-flush.timer"),
                                    os.path.join(d, "qoremail-flush.service")],
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))

    def test_a_user_configures_and_sends_from_a_file_and_from_a_pipe(self):
        # CRAM-MD5 needs the crypto module: a send proves it came from lib/qoremail.
        server = Peer("--user", "cron", "--password", "s3cret", "--auth", "CRAM-MD5")
        try:
            r = self.run_as_nobody([self.bin("cfgQorEmail"), "/SET", "Host=127.0.0.1",
                                    f"Port={server.port}", "From=cron@example.com", "Auth=3",
                                    "Username=cron", "Password"], stdin=b"s3cret\n")
            self.assertEqual(r.returncode, 0, r.stderr)
            cfg = os.path.join(self.home, ".config", "qoremail", "qorEmail.dat")
            st = os.stat(cfg)
            self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
            self.assertEqual(st.st_uid, self.user.pw_uid)
            shown = self.run_as_nobody([self.bin("cfgQorEmail"), "/SHOW"])
            self.assertIn(f"Port={server.port}", shown.stdout.decode())
            self.assertIn(cfg, shown.stderr.decode() + shown.stdout.decode())

            command = os.path.join(self.home, "order.txt")
            with open(command, "w") as f:
                f.write('<TO EMAIL="b@example.com">\n<SUBJECT TEXT="from a file">\n'
                        '<MESSAGE CONTENT="hello">\n')
            os.chown(command, self.user.pw_uid, self.user.pw_gid)
            r = self.run_as_nobody([self.bin("qorSendM"), command, "/EXITCODE"])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertFalse(os.path.exists(command), "the command file is deleted after reading")

            r = self.run_as_nobody([self.bin("qorSendM"), "-", "/EXITCODE"],
                                   stdin=b'<TO EMAIL="a@example.com">\n<MESSAGE CONTENT="hi">\n')
            self.assertEqual(r.returncode, 0, r.stderr)
            messages = [m for m, _ in server.messages()]
        finally:
            server.stop()
        self.assertEqual(len(messages), 2)
        self.assertEqual(messages[0]["To"], "b@example.com")
        self.assertEqual(messages[1].get_content().strip(), "hi")
        # The installed tree stays as the package left it.
        written = subprocess.run(["find", self.root, "-newer", self.bin("qorSendM"), "-type", "f"],
                                 stdout=subprocess.PIPE, text=True).stdout
        self.assertEqual(written, "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
