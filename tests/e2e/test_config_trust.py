"""A configuration that holds a password or a PasswordCommand is used only when nobody but the
user and root could have changed it: else the run is refused before anything of it runs or
travels (status 78, a line on standard error and in the log), however the run reached the file
(the default name, /CFG, a link, XDG_CONFIG_HOME)."""
import os
import shutil
import subprocess
import tempfile
import unittest

from peer import PeerTestCase
from qorrun import BIN_DIR, as_user, program_env

USER = "mailer@example.com"
SECRET = "Kr3tSecret-from-keyring"
COMMANDS = ('<FROM EMAIL="sender@example.com">\r\n<TO EMAIL="rcpt@example.com">\r\n'
            '<SUBJECT CONTENT="Trust">\r\n<MESSAGE CONTENT="x">\r\n')
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
AS_ROOT = os.geteuid() == 0


def installed_copy(base):
    """An installed tree under base/usr; returns its qorSendM."""
    prefix = os.path.join(base, "usr")
    for d in ("bin", "lib/qoremail", "share/qoremail"):
        os.makedirs(os.path.join(prefix, d))
    for name in os.listdir(BIN_DIR):
        src = os.path.join(BIN_DIR, name)
        if name == "qorSendM":
            shutil.copy2(src, os.path.join(prefix, "bin"))
        elif name.endswith(".so"):
            shutil.copy2(src, os.path.join(prefix, "lib/qoremail"))
        elif name.endswith(".lng"):
            shutil.copy2(src, os.path.join(prefix, "share/qoremail"))
    return os.path.join(prefix, "bin", "qorSendM")


class HostileConfigurations(PeerTestCase):
    def setUp(self):
        super().setUp()
        self.peer = self.start_peer("--user", USER, "--password", SECRET, "--auth", "PLAIN")
        self.base = tempfile.mkdtemp(prefix="qor_trust_")
        self.addCleanup(shutil.rmtree, self.base, True)
        self.marker = os.path.join(self.base, "ran")

    def settings(self, secret=True):
        keys = dict(Host="127.0.0.1", Port=self.peer.port, SaveLog=1)
        if secret:
            keys.update(Auth=1, Username=USER, PasswordCommand="touch %s; echo %s"
                        % (self.marker, SECRET))
        return "[SendMail]\r\n" + "".join("%s=%s\r\n" % kv for kv in keys.items())

    def place(self, path, mode=0o600, secret=True, dir_mode=None):
        d = os.path.dirname(path)
        os.makedirs(d, exist_ok=True)
        if dir_mode is not None:
            os.chmod(d, dir_mode)
        with open(path, "w") as f:
            f.write(self.settings(secret))
        os.chmod(path, mode)
        return path

    # Each builds a layout and returns (program, arguments, environment, the file read, the
    # reason it is refused or None when it is used, the log file).
    def default_file_anyone_can_write(self):
        cfg = self.place(self.d.file("qorEmail.dat"), 0o666)
        return self.d.file("qorSendM"), [], {}, cfg, "others can write it (mode 0666)", None

    def default_file_its_group_can_write(self):
        cfg = self.place(self.d.file("qorEmail.dat"), 0o660)
        return self.d.file("qorSendM"), [], {}, cfg, "others can write it (mode 0660)", None

    def cfg_in_a_directory_anyone_can_write(self):
        d = os.path.join(self.base, "open")
        cfg = self.place(os.path.join(d, "mail.dat"), dir_mode=0o777)
        return (self.d.file("qorSendM"), ["/CFG", cfg], {}, cfg,
                'others can write the directory "%s" (mode 0777)' % d, None)

    def cfg_through_a_link_into_such_a_directory(self):
        d = os.path.join(self.base, "open")
        real = self.place(os.path.join(d, "real.dat"), dir_mode=0o777)
        os.symlink(real, self.d.file("qorEmail.dat"))
        return (self.d.file("qorSendM"), [], {}, self.d.file("qorEmail.dat"),
                'others can write the directory "%s" (mode 0777)' % d, None)

    def xdg_config_home_anyone_can_write(self):
        xdg = os.path.join(self.base, "xdg")
        os.makedirs(xdg)
        os.chmod(xdg, 0o777)
        cfg = self.place(os.path.join(xdg, "qoremail", "qorEmail.dat"), dir_mode=0o700)
        env = {"HOME": os.path.join(self.base, "home"), "XDG_CONFIG_HOME": xdg,
               "XDG_STATE_HOME": os.path.join(self.base, "state")}
        return (installed_copy(self.base), [], env, cfg,
                'others can write the directory "%s" (mode 0777)' % xdg,
                os.path.join(self.base, "state", "qoremail", "qoremail.log"))

    def default_file_of_another_user(self):
        cfg = self.place(self.d.file("qorEmail.dat"))
        os.chown(cfg, 65534, 65534)
        return (self.d.file("qorSendM"), [], {}, cfg,
                "it belongs to uid 65534, neither you nor root", None)

    def cfg_in_a_directory_of_another_user(self):
        d = os.path.join(self.base, "theirs")
        cfg = self.place(os.path.join(d, "mail.dat"), dir_mode=0o755)
        os.chown(d, 65534, 65534)
        return (self.d.file("qorSendM"), ["/CFG", cfg], {}, cfg,
                'the directory "%s" belongs to uid 65534, neither you nor root' % d, None)

    def cfg_in_a_sticky_directory_anyone_can_write(self):
        cfg = self.place(os.path.join(self.base, "tmp", "mail.dat"), dir_mode=0o1777)
        return self.d.file("qorSendM"), ["/CFG", cfg], {}, cfg, None, None

    def default_file_anyone_can_write_without_a_secret(self):
        cfg = self.place(self.d.file("qorEmail.dat"), 0o666, secret=False)
        return self.d.file("qorSendM"), [], {}, cfg, None, None

    def test_a_configuration_others_could_change_is_refused_with_its_reason(self):
        layouts = [self.default_file_anyone_can_write, self.default_file_its_group_can_write,
                   self.cfg_in_a_directory_anyone_can_write,
                   self.cfg_through_a_link_into_such_a_directory,
                   self.xdg_config_home_anyone_can_write,
                   self.cfg_in_a_sticky_directory_anyone_can_write,
                   self.default_file_anyone_can_write_without_a_secret]
        if AS_ROOT:
            layouts += [self.default_file_of_another_user, self.cfg_in_a_directory_of_another_user]
        for layout in layouts:
            with self.subTest(layout.__name__):
                for p in (self.d.file("qorEmail.dat"), self.d.file("qoremail.log"), self.marker):
                    if os.path.lexists(p):
                        os.remove(p)
                for sub in ("open", "theirs", "tmp", "xdg", "usr", "state", "home"):
                    shutil.rmtree(os.path.join(self.base, sub), ignore_errors=True)
                program, args, env, cfg, reason, log_file = layout()
                cmd = self.d.write("cmd.txt", COMMANDS)
                sent_before = len(self.peer.messages())
                r = subprocess.run([program, cmd, "/EXITCODE", *args], cwd=self.d.path,
                                   env={**program_env(), **env},
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                log_file = log_file or self.d.file("qoremail.log")
                with open(log_file, "rb") as f:
                    log = f.read().decode("utf-8", "replace")
                if reason is None:
                    self.assertEqual(r.returncode, 0, log)
                    self.assertEqual(len(self.peer.messages()), sent_before + 1)
                    continue
                line = ('The configuration "%s" holds a password or PasswordCommand, but %s: '
                        'refused, nothing sent' % (cfg, reason))
                self.assertEqual(r.returncode, 78, log)
                self.assertIn(b"qorSendM: " + line.encode(), r.stderr)
                self.assertIn("*** EConfigUntrusted: " + line + "\r\n", log)
                self.assertTrue(log.endswith("] End with errors.\r\n"), log)
                self.assertFalse(os.path.exists(self.marker), "its PasswordCommand ran")
                self.assertEqual(len(self.peer.messages()), sent_before)
                self.assertNotIn(SECRET, log)

    @unittest.skipUnless(AS_ROOT and shutil.which("setpriv"), "needs root and setpriv")
    def test_a_file_of_root_is_used_by_another_user_who_reads_it(self):
        # The shared configuration of /etc/qoremail, read by a user who has none of their own.
        os.chmod(self.d.path, 0o755)
        self.d.write("qorEmail.dat", self.settings(secret=False) +
                     "Auth=1\r\nUsername=%s\r\nPasswordCommand=echo %s\r\n" % (USER, SECRET),
                     mode=0o644)
        cmd = self.d.write("cmd.txt", COMMANDS, mode=0o644)
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        r = subprocess.run(as_user(NOBODY, [self.d.file("qorSendM"), cmd, "/EXITCODE", "/NODEL"]),
                           cwd=self.d.path, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(self.peer.messages()), 1)


if __name__ == "__main__":
    unittest.main()
