"""An installed copy (bin/ beside share/qoremail/, no language files next to the binaries) keeps
the user's files in the XDG directories and its own in share/ and lib/qoremail/."""
import os
import shutil
import subprocess
import tempfile
import unittest

from peer import Peer
from qorrun import BIN_DIR, program_env

COMMAND = '<TO EMAIL="ann@example.com">\n<SUBJECT CONTENT="x">\n<MESSAGE CONTENT="hello">\n'


class InstalledLayout(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="qor_inst_")
        self.addCleanup(shutil.rmtree, self.base, True)
        p = self.prefix = os.path.join(self.base, "usr")
        for d in ("bin", "lib/qoremail", "share/qoremail"):
            os.makedirs(os.path.join(p, d))
        for name in os.listdir(BIN_DIR):
            src = os.path.join(BIN_DIR, name)
            if name in ("qorSendM", "cfgQorEmail"):
                shutil.copy2(src, os.path.join(p, "bin"))
            elif name.endswith(".so"):
                shutil.copy2(src, os.path.join(p, "lib/qoremail"))
            elif name.endswith(".lng"):
                shutil.copy2(src, os.path.join(p, "share/qoremail"))
        self.home = os.path.join(self.base, "home")
        self.work = os.path.join(self.base, "work")
        os.mkdir(self.home)
        os.mkdir(self.work)
        self.env = {"HOME": self.home, "PATH": "/usr/bin:/bin"}
        self.config_dir = os.path.join(self.home, ".config", "qoremail")

    def run_prog(self, name, *args, stdin=b"", env=None):
        return subprocess.run([os.path.join(self.prefix, "bin", name), *args], input=stdin,
                              cwd=self.work, env=program_env({**self.env, **(env or {})}),
                              capture_output=True, timeout=60)

    def everything_under(self, d):
        """Files below d, leaving out the lock files the editor keeps beside a configuration."""
        return sorted(os.path.relpath(os.path.join(r, f), d)
                      for r, _, fs in os.walk(d) for f in fs if not f.endswith(".lock"))

    def test_configuration_log_language_and_modules_are_found_in_their_places(self):
        peer = Peer("--user", "u", "--password", "pw", "--auth", "CRAM-MD5")
        self.addCleanup(peer.stop)
        r = self.run_prog("cfgQorEmail", "/SET", "Host=127.0.0.1", f"Port={peer.port}",
                          "From=robot@example.com", "Auth=3", "Username=u", "SaveLog=1",
                          "Language=spanish.lng", "Password", stdin=b"pw\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        cfg = os.path.join(self.config_dir, "qorEmail.dat")
        self.assertEqual(os.stat(cfg).st_mode & 0o777, 0o600)
        self.assertEqual(os.stat(self.config_dir).st_mode & 0o777, 0o700)

        r = self.run_prog("qorSendM", "-", "/EXITCODE", stdin=COMMAND.encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(peer.messages()), 1)
        log = os.path.join(self.home, ".local", "state", "qoremail", "qoremail.log")
        with open(log, "rb") as f:
            self.assertIn(b"250", f.read())
        # Nothing beside the programs, nothing in the working directory.
        self.assertEqual(os.listdir(self.work), [])
        self.assertEqual(sorted(os.listdir(os.path.join(self.prefix, "bin"))),
                         ["cfgQorEmail", "qorSendM"])

    def test_xdg_variables_and_bare_names_choose_the_directories(self):
        xdg = {"XDG_CONFIG_HOME": os.path.join(self.base, "cfg"),
               "XDG_STATE_HOME": os.path.join(self.base, "state")}
        r = self.run_prog("cfgQorEmail", "/CFG", "other", "/SET", "Host=h.example", "SaveLog=1",
                          env=xdg)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.everything_under(os.path.join(self.base, "cfg")),
                         ["qoremail/other.dat"])
        r = self.run_prog("qorSendM", "/nonexistent-command-file", "/CFG", "other", "/LOG",
                          "mine.log", env=xdg)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(self.everything_under(os.path.join(self.base, "state")),
                         ["qoremail/mine.log"])
        shown = self.run_prog("cfgQorEmail", "/CFG", "other", "/SHOW", env=xdg).stdout.decode()
        self.assertTrue(shown.startswith("; " + os.path.join(self.base, "cfg/qoremail/other.dat")))
        self.assertIn("Host=h.example", shown)

    def test_a_run_without_configuration_creates_none_and_help_names_the_files(self):
        r = self.run_prog("qorSendM")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(self.everything_under(self.home), [])
        out = self.run_prog("qorSendM", "--help").stdout.decode()
        self.assertIn("(installed)", out)
        self.assertIn(os.path.join(self.config_dir, "qorEmail.dat"), out)
        self.assertIn(os.path.join(self.prefix, "share", "qoremail"), out)
        out = self.run_prog("cfgQorEmail", "--help").stdout.decode()
        self.assertIn(os.path.join(self.config_dir, "qorEmail.dat"), out)

    def test_system_switch_is_refused_by_a_portable_copy(self):
        r = subprocess.run([os.path.join(BIN_DIR, "cfgQorEmail"), "--system", "/SHOW"],
                           env=program_env(), capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"portable", r.stderr)


if __name__ == "__main__":
    unittest.main()
