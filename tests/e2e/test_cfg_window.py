"""cfgQorEmail's real window under Xvfb, driven with xdotool and read from the widget tree:
what OK writes, what Cancel and Escape do not, a failed write, "/CFG", and a screenshot."""
import os
import shutil
import subprocess
import time
import unittest

from qorrun import BIN_DIR, ProgramDir, scramble, unscramble
from xwindow import HAVE_X, WindowProgram, Xvfb

KEYS_IN_ORDER = ["Host", "Port", "From", "Auth", "Username", "Password", "SaveLog", "Language",
                 "OemChars", "UseSSL", "SSLType"]


class CfgDir(ProgramDir):
    """A program directory with cfgQorEmail and the window module beside qorSendM."""

    def __init__(self):
        super().__init__()
        for name in ("cfgQorEmail", "libqorui.so"):
            shutil.copy2(os.path.join(BIN_DIR, name), self.path)

    def keys(self, name="qorEmail.dat"):
        text = self.read(name).decode("cp1252")
        self.assert_crlf(text)
        lines = text.split("\r\n")[:-1]
        assert lines[0] == "[SendMail]", lines
        return [tuple(line.split("=", 1)) for line in lines[1:]]

    @staticmethod
    def assert_crlf(text):
        assert text.endswith("\r\n") and "\n" not in text.replace("\r\n", ""), repr(text)


@unittest.skipUnless(HAVE_X, "Xvfb, xdotool or xwininfo is not installed")
class EditorWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.d = CfgDir()
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            p.kill()
        self.d.cleanup()

    def start(self, *args):
        p = WindowProgram(self.x, [self.d.file("cfgQorEmail"), *args], self.d.path)
        self.programs.append(p)
        p.wait(lambda t: "btnOK" in t)
        return p

    def test_typed_and_picked_values_are_written_in_order_with_the_password_scrambled(self):
        p = self.start()
        p.type_into("txtEMailHostV", "mail.example.com")
        p.pick("cmbEMailAuthV", 2)
        p.pick("cmbSslType", 2)
        p.type_into("txtEMailPassV", "Secret-99")
        self.assertEqual(p.tree()["txtEMailPassV"].value, "*********", "the edit shows stars")
        p.click("btnOK")
        code, _, err = p.finish()
        self.assertEqual((code, err), (0, b""))
        keys = self.d.keys()
        self.assertEqual([k for k, _ in keys], KEYS_IN_ORDER)
        values = dict(keys)
        self.assertEqual(values["Host"], "mail.example.com")
        self.assertEqual(values["Port"], "smtp")
        self.assertEqual(values["Auth"], "2")
        self.assertEqual(values["SSLType"], "2")
        self.assertEqual(values["Language"], "english.lng", "the listed file's own spelling")
        self.assertNotEqual(values["Password"], "Secret-99")
        self.assertEqual(unscramble(values["Password"]), "Secret-99")
        self.assertEqual(os.stat(self.d.file("qorEmail.dat")).st_mode & 0o777, 0o600)

    def test_confirming_an_unchanged_file_rewrites_the_same_values(self):
        stored = ("[SendMail]\r\nHost=smtp.example.org\r\nPort=2525\r\nFrom=me@example.org\r\n"
                  "Auth=6\r\nUsername=me\r\nPassword=" + scramble("Pw0rd") + "\r\nSaveLog=1\r\nLanguage=spanish.lng\r\n"
                  "OemChars=1\r\nUseSSL=1\r\nSSLType=1\r\n")
        self.d.write("qorEmail.dat", stored)
        before = self.d.read("qorEmail.dat")
        p = self.start()
        t = p.tree()
        self.assertEqual(t["txtEMailHostV"].value, "smtp.example.org")
        self.assertEqual(t["cmbEMailAuthV"].value, "6")
        self.assertEqual(t["cmbIdioma"].value, "1")
        self.assertEqual(t["chkSaveLogSend"].value, "1")
        p.click("btnOK")
        self.assertEqual(p.finish()[0], 0)
        self.assertEqual(self.d.read("qorEmail.dat"), before)

    @staticmethod
    def open_connection_tab(p):
        """Clicks the second tab's header: the tab row is 20 pixels high, and the first tab
        ("Send-Mail") ends about 64 pixels from the page control's left edge. The tree lists
        hidden pages too, so typing into the page (type_into waits for the value) proves it
        opened."""
        pc = p.widget("PageControl1")
        p.x.xdotool("mousemove", str(pc.x + 95), str(pc.y + 10), "click", "1")
        time.sleep(0.2)
        return p.tree()

    def test_the_connection_tab_shows_and_saves_its_keys_in_english_and_spanish(self):
        captions = {
            "english.lng": ("Connection", "Proxy server", "Password command", "TLS fingerprint"),
            "spanish.lng": ("Conexi\u00f3n", "Servidor proxy", "Orden de la clave", "Huella TLS"),
        }
        for language, (tab, proxy, command, fingerprint) in captions.items():
            with self.subTest(language=language):
                self.d.config(Language=language, Timeout="30", TlsTrustFile="/etc/ca.pem")
                p = self.start()
                t = self.open_connection_tab(p)
                self.assertEqual(t["TabConnection"].caption, tab)
                self.assertEqual((t["lblProxyServer"].caption, t["lblPasswordCommand"].caption,
                                  t["lblTlsFingerprint"].caption), (proxy, command, fingerprint))
                self.assertEqual((t["txtTimeout"].value, t["txtTlsTrustFile"].value),
                                 ("30", "/etc/ca.pem"))
                p.pick("cmbProxyType", 3)
                p.type_into("txtProxyServer", "gw.example")
                p.type_into("txtProxyPassword", "Px-9 y")
                p.type_into("txtPasswordCommand", "pass show mail")
                p.click("btnOK")
                self.assertEqual(p.finish()[0], 0)
                keys = self.d.keys()
                self.assertEqual([k for k, _ in keys][:2], ["Language", "Timeout"])
                values = dict(keys)
                self.assertEqual((values["ProxyType"], values["ProxyServer"],
                                  values["PasswordCommand"], values["Timeout"],
                                  values["TlsTrustFile"]),
                                 ("3", "gw.example", "pass show mail", "30", "/etc/ca.pem"))
                self.assertEqual(unscramble(values["ProxyPassword"]), "Px-9 y")
                self.assertNotIn("TlsFingerprint", values, "left at its default: not added")

    def test_escape_and_cancel_close_without_writing(self):
        self.d.config(Host="kept.example.com")
        before = self.d.read("qorEmail.dat")
        for close in ("escape", "cancel"):
            with self.subTest(close=close):
                p = self.start()
                p.type_into("txtEMailFromV", "changed@example.com")
                if close == "escape":
                    p.key("Escape", over="txtEMailHostV")
                else:
                    p.click("btnCancel")
                self.assertEqual(p.finish()[0], 0)
                self.assertEqual(self.d.read("qorEmail.dat"), before)

    def test_a_failed_write_shows_the_box_and_the_window_stays_open(self):
        self.d.config(Host="old.example.com")
        path = self.d.file("qorEmail.dat")
        if os.geteuid() == 0:
            # Permission bits do not stop root; a directory in the file's place does.
            os.unlink(path)
            os.mkdir(path)
        else:
            os.chmod(path, 0o444)
        p = self.start()
        p.click("btnOK")
        t = p.wait(lambda t: "MessageBox" in t, what="the message box")
        self.assertEqual(t["MessageBox.Text"].caption, "Unable to write to " + path)
        p.click("MessageBox.OK")
        t = p.wait(lambda t: "MessageBox" not in t, what="the box to close")
        self.assertIn("FormMain", t)
        self.assertTrue(p.running(), "the window stays open")
        p.click("btnCancel")
        self.assertEqual(p.finish()[0], 0)

    def test_cfg_with_a_bare_name_edits_the_file_the_sender_opens(self):
        p = self.start("/CFG", "branch")
        p.type_into("txtEMailHostV", "127.0.0.1")
        p.click("chkSaveLogSend")
        p.wait(lambda t: t["chkSaveLogSend"].value == "1")
        p.click("btnOK")
        self.assertEqual(p.finish()[0], 0)
        self.assertFalse(os.path.exists(self.d.file("qorEmail.dat")))
        self.assertEqual(dict(self.d.keys("branch.dat"))["Host"], "127.0.0.1")
        # The sender with the same switch logs (SaveLog) and tries the host written here.
        self.d.write("branch.dat", self.d.read("branch.dat").replace(b"Port=smtp", b"Port=1"))
        cmd = self.d.write("cmd.txt", '<TO EMAIL="a@example.com">\r\n')
        self.d.run(cmd, "/CFG", "branch", "/NOERROR", timeout=30)
        log = self.d.log_lines()
        self.assertIsNotNone(log, "SaveLog from branch.dat made the sender keep a log")
        self.assertTrue(any("127.0.0.1" in line for line in log), log)

    def test_the_window_is_drawn(self):
        p = self.start()
        t = p.tree()
        captions = {w.caption for w in t.values()}
        for c in ("qorEmail Configuration - Ver. 4.00", "Send-Mail", "Email Data", "SMTP Host",
                  "Authentification", "SSL", "&Ok", "&Cancel"):
            self.assertIn(c, captions)
        form = t["FormMain"]
        self.assertEqual((form.x, form.y, form.width, form.height), (338, 207, 600, 364))
        self.assertEqual((t["cmbSslType"].left, t["cmbSslType"].top), (37, 38))
        # QOR_SCREENSHOT_DIR keeps the window's picture (the README's is made so).
        out = os.environ.get("QOR_SCREENSHOT_DIR") or self.d.path
        full = os.path.join(self.d.path, "screen.png")

        def dark_fraction(w):
            rows = [pixels[(w.y + r) * width + w.x:(w.y + r) * width + w.x + w.width]
                    for r in range(w.height)]
            return sum(row.count(0) for row in rows) / (w.width * w.height)

        # Drawn, not blank: the window's face is mostly background grey (a window not drawn yet
        # is black), and its captions and frames put dark pixels in every labelled region.
        deadline = time.monotonic() + 10
        while True:
            width, pixels = self.x.screenshot(full)
            if dark_fraction(form) < 0.2 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertLess(dark_fraction(form), 0.2)
        for name in ("lblMailHostV", "lblLanguage", "btnOK", "grpSSL", "chkUseSSL"):
            self.assertGreater(dark_fraction(t[name]), 0.02, name)
        self.assertLess(dark_fraction(t["txtEMailHostV"]), 0.3, "an empty edit is mostly white")
        subprocess.run(["convert", full, "-crop", f"{form.width}x{form.height}+{form.x}+{form.y}",
                        "+repage", os.path.join(out, "cfgQorEmail.png")], check=True, timeout=30)


if __name__ == "__main__":
    unittest.main()
