"""cfgQorEmail without a window: /SHOW, /SET with every kind of refused value, the password read
from standard input, help, the run with neither display nor switch, and a send by qorSendM with
settings written this way."""
import os
import re
import shutil
import subprocess
import threading
import unittest

from peer import Peer
from qorrun import BIN_DIR, ProgramDir, as_user, program_env, unscramble
from test_cfg_window import CfgDir

ALL_KEYS = ["Host", "Port", "From", "Auth", "Username", "Password", "SaveLog", "Language",
            "OemChars", "UseSSL", "SSLType", "Timeout", "ProxyType", "ProxyServer", "ProxyPort",
            "ProxyUser", "ProxyPassword", "PasswordCommand", "TlsTrustFile", "TlsFingerprint",
            "TlsFingerprintOnly", "InputCharset", "DsnNotify", "DsnRet", "SyslogSummary",
            "SummaryLog", "Aliases",
            "Strict", "ExitCode", "Retry", "QueueKeep", "MaxPerConnection"]


class Terminal(unittest.TestCase):
    def setUp(self):
        self.d = CfgDir()

    def tearDown(self):
        self.d.cleanup()

    def cfg(self, *args, stdin=b"", env=None):
        e = program_env()
        e.update(env or {})
        return subprocess.run([self.d.file("cfgQorEmail"), *args], cwd=self.d.path, env=e,
                              input=stdin, capture_output=True, timeout=30)

    def show(self, *args):
        r = self.cfg(*args, "/SHOW")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        return dict(line.split("=", 1) for line in r.stdout.decode().splitlines())

    def test_show_prints_every_key_with_the_editors_defaults_and_creates_no_file(self):
        r = self.cfg("/SHOW")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["Host=", "Port=smtp", "From=", "Auth=0", "Username=", "Password=",
                          "SaveLog=0", "Language=English.lng", "OemChars=0", "UseSSL=0",
                          "SSLType=0", "Timeout=60", "ProxyType=0", "ProxyServer=", "ProxyPort=",
                          "ProxyUser=", "ProxyPassword=", "PasswordCommand=", "TlsTrustFile=",
                          "TlsFingerprint=", "TlsFingerprintOnly=0", "InputCharset=auto",
                          "DsnNotify=", "DsnRet=", "SyslogSummary=0", "SummaryLog=", "Aliases=",
                          "Strict=0",
                          "ExitCode=0", "Retry=0",
                          "QueueKeep=30d", "MaxPerConnection=100"])
        self.assertFalse(os.path.exists(self.d.file("qorEmail.dat")))

    def test_set_writes_keys_in_any_case_and_show_reads_them_back(self):
        r = self.cfg("/SET", "host=mail.example.com", "AUTH=6", "SslType=2", "useSSL=1",
                     "Language=spanish.lng", "Timeout=0", "InputCharset=UTF-8")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        shown = self.show()
        self.assertEqual(list(shown), ALL_KEYS)
        self.assertEqual((shown["Host"], shown["Auth"], shown["SSLType"], shown["UseSSL"],
                          shown["Language"], shown["Timeout"], shown["InputCharset"]),
                         ("mail.example.com", "6", "2", "1", "spanish.lng", "0", "UTF-8"))
        self.assertEqual(dict(self.d.keys())["Host"], "mail.example.com", "keys as spelled")
        self.assertEqual(os.stat(self.d.file("qorEmail.dat")).st_mode & 0o777, 0o600)

    def test_a_refused_key_or_value_writes_nothing_and_names_it(self):
        self.d.config(Host="kept.example.com")
        before = self.d.read("qorEmail.dat")
        cases = [
            ("Auth=9", "Auth"), ("Auth=two", "Auth"), ("Auth=-1", "Auth"),
            ("SSLType=3", "SSLType"), ("SaveLog=2", "SaveLog"), ("OemChars=yes", "OemChars"),
            ("ProxyType=5", "ProxyType"), ("InputCharset=latin9", "InputCharset"),
            ("Retry=2 days", "Retry"), ("QueueKeep=-1d", "QueueKeep"),
            ("TlsTrustFile=~/no-such-ca.pem", "TlsTrustFile"), ("Aliases=/no/such/aliases", "Aliases"),
            ("SummaryLog=/no/such/dir/summary.log", "SummaryLog"),
            ("UseSSL=-1", "UseSSL"), ("Timeout=-5", "Timeout"), ("Timeout=", "Timeout"),
            ("Language=french.lng", "Language"), ("Language=../english.lng", "Language"),
            ("Language=qorSendM", "Language"), ("Colour=blue", "Colour"), ("Host", "Host"),
            ("Host=a\nAuth=6", "Host"), ("Password=secret", "Password"),
            ("Port=99999", "Port"), ("Port=0", "Port"), ("Port=", "Port"),
            ("ProxyPort=65536", "ProxyPort"), ("Host=a\x7f", "Host"),
            ("From=\u009b2J", "From"), ("TlsFingerprint=ab:cd", "TlsFingerprint"),
        ]
        for item, named in cases:
            with self.subTest(item=item):
                # A good key first: it must not be written either.
                r = self.cfg("/SET", "Port=25", item)
                self.assertEqual(r.returncode, 2)
                lines = r.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(named, lines[0])
                self.assertNotIn("secret", lines[0])
                self.assertEqual(self.d.read("qorEmail.dat"), before)

    def test_the_password_comes_from_standard_input_and_is_never_shown(self):
        r = self.cfg("/SET", "Password", "Username=me", stdin=b"S3cret pass!\n")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        stored = dict(self.d.keys())["Password"]
        self.assertNotIn("S3cret", stored)
        self.assertEqual(unscramble(stored), "S3cret pass!")
        shown = self.cfg("/SHOW")
        self.assertIn(b"Password=********\n", shown.stdout)
        self.assertNotIn(b"S3cret", shown.stdout)
        # CR LF from a file written elsewhere, and an empty line clearing the password.
        self.cfg("/SET", "Password", stdin=b"other\r\n")
        self.assertEqual(unscramble(dict(self.d.keys())["Password"]), "other")
        self.cfg("/SET", "Password", stdin=b"\n")
        self.assertEqual(dict(self.d.keys())["Password"], "")
        r = self.cfg("/SET", "Password", stdin=b"")
        self.assertEqual(r.returncode, 2, "no line at all is refused")

    def test_a_password_that_a_line_cannot_hold_is_refused_and_nothing_written(self):
        self.d.config(Host="kept.example.com")
        before = self.d.read("qorEmail.dat")
        for typed in (b"in\rside\n", b"tab\there\n", b"del\x7f\n", b"nul\x00\n"):
            with self.subTest(typed=typed):
                r = self.cfg("/SET", "Password", "Port=25", stdin=typed)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertIn(b"Password", r.stderr)
                self.assertIn(b"control characters", r.stderr)
                self.assertEqual(self.d.read("qorEmail.dat"), before)

    def test_concurrent_sets_of_different_keys_lose_no_update(self):
        e = program_env()
        failures = []

        def writer(key):
            for i in range(1, 201):
                r = subprocess.run([self.d.file("cfgQorEmail"), "/SET", f"{key}={key.lower()}{i}"],
                                   cwd=self.d.path, env=e, capture_output=True, timeout=30)
                if r.returncode:
                    failures.append(r.stderr)

        threads = [threading.Thread(target=writer, args=(k,)) for k in ("Host", "From")]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])
        shown = self.show()
        self.assertEqual((shown["Host"], shown["From"]), ("host200", "from200"))

    def test_a_symlinked_file_is_updated_at_its_target(self):
        real = os.path.join(self.d.path, "etc")
        os.mkdir(real)
        with open(os.path.join(real, "mail.dat"), "wb") as f:
            f.write(b"[SendMail]\r\nHost=old\r\n")
        os.symlink("etc/mail.dat", self.d.file("qorEmail.dat"))
        r = self.cfg("/SET", "Host=new.example")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertTrue(os.path.islink(self.d.file("qorEmail.dat")))
        self.assertEqual(self.d.read("etc/mail.dat"), b"[SendMail]\r\nHost=new.example\r\n")
        self.assertEqual(os.stat(os.path.join(real, "mail.dat")).st_mode & 0o777, 0o600)

    def test_cfg_switch_names_the_file_for_show_and_set(self):
        self.assertEqual(self.cfg("/CFG", "other", "/SET", "Host=h.example").returncode, 0)
        self.assertTrue(os.path.exists(self.d.file("other.dat")))
        self.assertFalse(os.path.exists(self.d.file("qorEmail.dat")))
        self.assertEqual(self.show("/CFG", "other")["Host"], "h.example")

    def test_help_and_a_run_with_neither_display_nor_switch(self):
        for spelling in ("--help", "-h", "/?"):
            with self.subTest(spelling=spelling):
                r = self.cfg(spelling)
                self.assertEqual(r.returncode, 0)
                self.assertTrue(r.stdout.startswith(b"usage: cfgQorEmail"))
                for word in (b"/CFG", b"/SHOW", b"/SET", b"Password"):
                    self.assertIn(word, r.stdout)
        for env in ({}, {"DISPLAY": ":987"}):
            with self.subTest(env=env):
                r = self.cfg(env=env)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(len(r.stderr.decode().splitlines()), 1)
                self.assertIn(b"/SHOW", r.stderr)
                self.assertFalse(os.path.exists(self.d.file("qorEmail.dat")))

    def test_man_page_is_built(self):
        page = os.path.join(os.environ.get("QOR_BIN_DIR", ""), "..", "cfgQorEmail.1")
        with open(page) as f:
            text = f.read()
        self.assertIn(".TH CFGQOREMAIL 1", text)
        self.assertNotIn("@PROJECT_VERSION@", text)


def man_page_keys(name, heading):
    """The keys a built manual page lists under heading: each ".B Key" after a ".TP"."""
    with open(os.path.join(BIN_DIR, "..", name)) as f:
        text = f.read()
    section = text[text.index(heading):]
    section = section[:section.index("\n.SH", 1)]
    return re.findall(r"\n\.TP\n\.B (\w+)\n", section)


class KeyLists(unittest.TestCase):
    def test_help_show_and_both_manual_pages_list_the_same_keys(self):
        d = CfgDir()
        try:
            env = program_env()
            shown = subprocess.run([d.file("cfgQorEmail"), "/SHOW"], cwd=d.path, env=env,
                                   capture_output=True, timeout=30).stdout.decode()
            keys = [line.split("=", 1)[0] for line in shown.splitlines()]
            helped = d.run("--help").stdout.decode()
            block = helped[helped.index("Configuration (INI"):helped.index("Exit status")]
            self.assertEqual(re.findall(r"^  (\w+) ", block, re.M), keys)
            self.assertEqual(man_page_keys("cfgQorEmail.1", ".SH KEYS"), keys)
            self.assertEqual(man_page_keys("qorSendM.1", ".SH CONFIGURATION"), keys)
            self.assertIn("ProxyPassword", keys)
        finally:
            d.cleanup()


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
class UnreadableConfiguration(unittest.TestCase):
    def test_a_root_owned_0600_file_read_by_nobody_ends_with_its_name_and_reason(self):
        d = CfgDir()
        try:
            os.chmod(d.path, 0o755)
            d.config(Host="127.0.0.1")
            os.chmod(d.file("qorEmail.dat"), 0o600)
            cmd = d.write("cmd.txt", '<TO EMAIL="rcpt@example.com">\r\n')
            os.chmod(cmd, 0o666)
            nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            r = subprocess.run(as_user(nobody, [d.file("qorSendM"), cmd, "/EXITCODE", "/NOERROR"]),
                               cwd=d.path, capture_output=True, timeout=30)
            self.assertEqual(r.returncode, 78, r.stderr)
            self.assertIn(d.file("qorEmail.dat").encode(), r.stderr)
            self.assertIn(b"Permission denied", r.stderr)
            env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
            for args in (["/SHOW"], ["/SET", "Host=x"]):
                with self.subTest(args=args):
                    r = subprocess.run(as_user(nobody, [d.file("cfgQorEmail"), *args]),
                                       cwd=d.path, env=env, capture_output=True, timeout=30)
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(b"Permission denied", r.stderr)
            self.assertIn(b"Host=127.0.0.1", d.read("qorEmail.dat"))
        finally:
            d.cleanup()


class SendWithSettingsFromTheTerminal(unittest.TestCase):
    def test_the_sender_logs_in_with_the_password_set_through_standard_input(self):
        d = CfgDir()
        peer = Peer("--user", "mailer", "--password", "Pa55-word")
        try:
            r = subprocess.run([d.file("cfgQorEmail"), "/SET", "Host=127.0.0.1",
                                f"Port={peer.port}", "Auth=2", "Username=mailer", "Password",
                                "From=sender@example.com"],
                               cwd=d.path, input=b"Pa55-word\n", capture_output=True, timeout=30,
                               env=program_env())
            self.assertEqual(r.returncode, 0, r.stderr)
            cmd = d.write("cmd.txt", '<TO EMAIL="rcpt@example.com">\r\n'
                                     '<SUBJECT CONTENT="via cfgQorEmail">\r\n'
                                     '<MESSAGE CONTENT="hello">\r\n')
            d.run(cmd, "/NOERROR", timeout=60)
            msgs = peer.messages()
            self.assertEqual(len(msgs), 1, peer.commands())
            self.assertEqual(msgs[0][0]["Subject"], "via cfgQorEmail")
            self.assertTrue(any(c.startswith("AUTH LOGIN") for c in peer.commands()),
                            peer.commands())
        finally:
            peer.stop()
            d.cleanup()

    def test_passwords_with_blanks_quotes_and_separators_log_in_as_typed(self):
        for password in (" lead", "trail ", '"quoted"', "'single'", "a=b;c#d", "x" * 199 + "!"):
            with self.subTest(password=password):
                d = CfgDir()
                peer = Peer("--user", "mailer", "--password", password, "--auth", "PLAIN")
                try:
                    r = subprocess.run(
                        [d.file("cfgQorEmail"), "/SET", "Host=127.0.0.1", f"Port={peer.port}",
                         "Auth=1", "Username=mailer", "Password", "From=sender@example.com"],
                        cwd=d.path, input=password.encode() + b"\n", capture_output=True,
                        timeout=30, env=program_env())
                    self.assertEqual(r.returncode, 0, r.stderr)
                    cmd = d.write("cmd.txt", '<TO EMAIL="rcpt@example.com">\r\n'
                                             '<MESSAGE CONTENT="hello">\r\n')
                    d.run(cmd, "/NOERROR", timeout=60)
                    self.assertEqual(len(peer.messages()), 1, peer.commands())
                finally:
                    peer.stop()
                    d.cleanup()


if __name__ == "__main__":
    unittest.main()
