"""Bytes a server injects, as "/STAT" shows them on terminals of different encodings: a C1
control (0x9B is CSI to an 8-bit terminal) reaches none raw that would obey it, and the log file
keeps the program's own bytes."""
import os
import re
import socket
import threading
import unittest

from peer import PeerTestCase
from qorrun import run_on_terminal

# (what, the bytes a reply carries, as the terminal shows them in the C locale, in UTF-8, in
# KOI8-R, where 0x80 to 0x9F are box-drawing characters)
INJECTED = [
    ("lone CSI", b"\x9b2J", b"\\x9b2J", "\u203a2J".encode(), b"\x9b2J"),
    ("lone NEL", b"\x85", b"\\x85", "\u2026".encode(), b"\x85"),
    ("C1 bytes windows-1252 names", b"\x80\x8a\x9f", b"\\x80\\x8a\\x9f",
     "\u20ac\u0160\u0178".encode(), b"\x80\x8a\x9f"),
    ("byte windows-1252 leaves undefined", b"\x9d", b"\\x9d", b"\\x9d", b"\\x9d"),
    ("UTF-8 CSI", b"\xc2\x9b[2J", b"\\xc2\\x9b[2J", b"\\xc2\\x9b[2J", b"\\xc2\\x9b[2J"),
    ("overlong CSI", b"\xe0\x82\x9b", b"\xe0\\x82\\x9b", "\u00e0\u201a\u203a".encode(),
     b"\xe0\x82\x9b"),
    ("ESC", b"\x1b[2J", b"\\x1b[2J", b"\\x1b[2J", b"\\x1b[2J"),
    ("UTF-8 letters", "f\u00fcr \u201cq\u2019".encode(), b"f\xc3\xbcr \xe2\\x80\\x9cq\xe2\\x80\\x99",
     "f\u00fcr \u201cq\u2019".encode(), "f\u00fcr \u201cq\u2019".encode()),
]
LOCALES = [("C", {"LC_ALL": "C"}), ("UTF-8", {"LANG": "C.UTF-8"}),
           ("KOI8-R", {"LC_ALL": "ru_RU.KOI8-R"})]


def serve(listener, got):
    """One SMTP dialogue whose EHLO/HELO reply has one line for each injected text, between
    markers ("[what] ... |")."""
    conn, _ = listener.accept()
    f = conn.makefile("rb")
    try:
        conn.sendall(b"220 test\r\n")
        while True:
            line = f.readline()
            if not line:
                return
            got.append(line)
            verb = line[:4].upper()
            if verb in (b"HELO", b"EHLO"):
                conn.sendall(b"".join(b"250-[%d] %s |\r\n" % (i, raw)
                                      for i, (_, raw, *_) in enumerate(INJECTED)) + b"250 ok\r\n")
            elif verb == b"DATA":
                conn.sendall(b"354 go\r\n")
                while f.readline() not in (b".\r\n", b""):
                    pass
                conn.sendall(b"250 queued\r\n")
            elif verb == b"QUIT":
                conn.sendall(b"221 bye\r\n")
                return
            else:
                conn.sendall(b"250 ok\r\n")
    except OSError:
        pass
    finally:
        conn.close()


class InjectedBytes(PeerTestCase):
    def test_each_terminal_shows_injected_bytes_in_its_encoding_and_never_a_raw_c1_control(self):
        cmd_lines = ['<FROM EMAIL="robot@example.com">', '<TO EMAIL="ann@example.com">',
                     '<SUBJECT CONTENT="Caf\u00e9 \u203a">', '<MESSAGE CONTENT="Hello">']
        for column, (name, locale) in enumerate(LOCALES):
            with self.subTest(locale=name):
                listener = socket.create_server(("127.0.0.1", 0))
                got = []
                server = threading.Thread(target=serve, args=(listener, got), daemon=True)
                server.start()
                self.d.config(Host="127.0.0.1", Port=listener.getsockname()[1], SaveLog=1,
                              Timeout=5, From="robot@example.com")
                if os.path.exists(self.d.file("qoremail.log")):
                    os.remove(self.d.file("qoremail.log"))
                cmd = self.d.write("cmd.txt", "\r\n".join(cmd_lines) + "\r\n")
                env = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "LC_ALL", "LC_CTYPE", "LANG")}
                env.update(locale)
                status, out = run_on_terminal([self.d.file("qorSendM"), cmd, "/STAT"],
                                              self.d.path, env)
                server.join(10)
                listener.close()
                self.assertEqual(status, 0)
                self.assertIn(b"Email sended!", out)
                for i, (what, raw, *shown) in enumerate(INJECTED):
                    self.assertIn(b"[%d] %s |\r\n" % (i, shown[column]), out, what)
                if name == "C":
                    self.assertIsNone(re.search(rb"[\x80-\x9f]", out), out)
                    self.assertIn(b"SUBJECT:Caf\xe9 \\x9b", out)
                elif name == "UTF-8":
                    text = out.decode("utf-8")  # strict: no overlong form, no lone byte
                    self.assertIsNone(re.search("[\x80-\x9f]", text), text)
                    self.assertIn("SUBJECT:Caf\u00e9 \u203a", text)
                self.assertIsNone(re.search(rb"[\x00-\x08\x0b-\x0c\x0e-\x1f\x7f]", out), out)
                # The log file holds the program's bytes, whatever the terminal.
                raw = self.d.read("qoremail.log")
                self.assertIn(b"] 250-[0] \x9b2J |\r\n", raw)
                self.assertIn(b"] 250-[4] \\xc2\\x9b[2J |\r\n", raw)


if __name__ == "__main__":
    unittest.main()
