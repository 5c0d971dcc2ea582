"""qorSendM against a hostile server, a reader that goes away, odd targets and odd settings: the
terminal and the log file never receive a raw control byte, a closed pipe never ends a run, and
what cannot be used is refused before anything is sent."""
import os
import re
import socket
import stat
import subprocess
import threading
import time
import unittest

from peer import PeerTestCase
from qorrun import program_env, run_on_terminal

# ESC ] title BEL, a CSI that clears the screen, a NUL and a lone BEL in every reply.
NASTY = b"\x1b]0;pwned\x07\x1b[2J\x00\x07"
RAW_CONTROL = re.compile(rb"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]")

MESSAGE = ['<FROM EMAIL="robot@example.com">', '<TO EMAIL="ann@example.com">',
           '<SUBJECT CONTENT="Caf\u00e9 \x1b[31mred">', '<MESSAGE CONTENT="Hello">']


def serve_nasty(listener, got):
    """One SMTP dialogue whose every reply carries NASTY; what the client sent goes to got."""
    conn, _ = listener.accept()
    f = conn.makefile("rb")
    try:
        conn.sendall(b"220 hostile " + NASTY + b"\r\n")
        while True:
            line = f.readline()
            if not line:
                return
            got.append(line)
            verb = line[:4].upper()
            if verb == b"DATA":
                conn.sendall(b"354 go " + NASTY + b"\r\n")
                while f.readline() not in (b".\r\n", b""):
                    pass
                conn.sendall(b"250 queued " + NASTY + b"\r\n")
            elif verb == b"QUIT":
                conn.sendall(b"221 bye " + NASTY + b"\r\n")
                return
            else:
                conn.sendall(b"250-ok " + NASTY + b"\r\n250 fine " + NASTY + b"\r\n")
    except OSError:
        pass
    finally:
        conn.close()


class Hardening(PeerTestCase):
    def command_file(self, lines=MESSAGE):
        return self.d.write("cmd.txt", "\r\n".join(lines) + "\r\n")

    def test_a_hostile_server_leaves_no_control_byte_on_the_terminal_or_in_the_log(self):
        listener = socket.create_server(("127.0.0.1", 0))
        got = []
        server = threading.Thread(target=serve_nasty, args=(listener, got), daemon=True)
        server.start()
        self.d.config(Host="127.0.0.1", Port=listener.getsockname()[1], SaveLog=1, Timeout=5,
                      From="robot@example.com")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "LC_ALL", "LC_CTYPE")}
        env["LANG"] = "C.UTF-8"
        status, out = run_on_terminal([self.d.file("qorSendM"), self.command_file(), "/STAT"],
                                      self.d.path, env)
        server.join(10)
        listener.close()
        self.assertEqual(status, 0)
        self.assertTrue(any(l.startswith(b"QUIT") for l in got), got)
        # The terminal: lines end with CR LF there, a progress line is rewritten with CR.
        self.assertIsNone(RAW_CONTROL.search(out), out)
        self.assertIn(b"\\x1b]0;pwned\\x07\\x1b[2J\\x00\\x07", out)
        # 8-bit text of the command file in the terminal's encoding, escapes of its own too.
        self.assertIn("SUBJECT:Caf\u00e9 \\x1b[31mred".encode(), out)
        raw = self.d.read("qoremail.log")
        self.assertIsNone(RAW_CONTROL.search(raw.replace(b"\r\n", b"")), raw)
        lines = self.d.log_lines()
        order = ["QOREMAIL: Ver.", "Connecting to smtp server...", "220 hostile \\x1b]0;pwned",
                 "HELO", "MAIL FROM:", "RCPT TO:", "DATA", "354 go", "250 queued", "QUIT",
                 "221 bye", "Email sended!"]
        at = 0
        for want in order:
            found = [i for i in range(at, len(lines)) if lines[i].startswith(want)]
            self.assertTrue(found, "%r after line %d of %r" % (want, at, lines))
            at = found[0] + 1
        self.assertEqual(lines[-1], "Email sended!")

    def test_a_closed_pipe_on_standard_error_does_not_end_the_run(self):
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, SaveLog=1, From="robot@example.com")
        cmd = self.command_file()
        env = program_env()
        r = subprocess.run(f"'{self.d.file('qorSendM')}' '{cmd}' /STAT 2>&1 | head -1",
                           shell=True, cwd=self.d.path, env=env, capture_output=True, timeout=60)
        self.assertEqual(len(r.stdout.splitlines()), 1)
        self.assertEqual(len(peer.messages()), 1)
        self.assertEqual(self.d.log_lines()[-1], "Email sended!")

    def test_eml_into_a_fifo_or_a_device_is_refused_at_once(self):
        self.d.config(Host="127.0.0.1", Port=1, From="robot@example.com", SaveLog=1)
        fifo = self.d.file("out.fifo")
        os.mkfifo(fifo)
        for target in (fifo, "/dev/null"):
            with self.subTest(target=target):
                start = time.monotonic()
                r = self.d.run(self.command_file(), "/EML", target, "/EXITCODE", timeout=30)
                self.assertLess(time.monotonic() - start, 5)
                self.assertEqual(r.returncode, 74)
                self.assertIn(f'Cannot write to "{target}": not a regular file',
                              self.d.log_lines())
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

    def test_a_new_log_file_is_private_and_an_unwritable_one_only_warns(self):
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, SaveLog=1, From="robot@example.com")
        old = os.umask(0o022)
        try:
            r = self.d.run(self.command_file(), "/EXITCODE")
        finally:
            os.umask(old)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(stat.S_IMODE(os.stat(self.d.file("qoremail.log")).st_mode), 0o600)
        r = self.d.run(self.command_file(), "/LOG", "/no/such/dir/x.log", "/EXITCODE")
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"Unable to open log file /no/such/dir/x.log", r.stderr)
        self.assertEqual(len(peer.messages()), 2)

    def test_an_unreadable_configuration_ends_the_run_before_anything_else(self):
        peer = self.start_peer()
        os.mkdir(self.d.file("qorEmail.dat"))
        cmd = self.command_file()
        r = self.d.run(cmd, "/EXITCODE")
        self.assertEqual(r.returncode, 78)
        self.assertIn(f'Cannot read the configuration "{self.d.file("qorEmail.dat")}": '
                      "Is a directory", r.stderr.decode())
        self.assertTrue(os.path.exists(cmd))
        self.assertEqual(peer.commands(), [])

    def test_a_line_break_in_the_logemail_address_is_refused_before_anything_is_sent(self):
        peer = self.start_peer("--refuse-rcpt", "ann@example.com")
        self.d.config(Host="127.0.0.1", Port=peer.port, SaveLog=1, From="robot@example.com")
        cmd = self.command_file()
        r = self.d.run(cmd, "/LOGEMAIL", "ops@example.com>\r\nRSET\r\nMAIL FROM:<x@y>",
                       "/EXITCODE")
        self.assertEqual(r.returncode, 64)
        self.assertEqual(peer.commands(), [])
        self.assertTrue(os.path.exists(cmd))
        self.assertEqual(self.d.log_lines(), [
            'The /LOGEMAIL address "ops@example.com>\\x0d\\x0aRSET\\x0d\\x0aMAIL FROM:<x@y>" '
            "holds a line break: nothing sent", "End with errors."])

    def test_tls_asked_for_without_a_mode_is_a_warning(self):
        peer = self.start_peer()
        for ssl_type in ("0", "abc"):
            with self.subTest(SSLType=ssl_type):
                self.d.config(Host="127.0.0.1", Port=peer.port, SaveLog=1, UseSSL=1,
                              SSLType=ssl_type, From="robot@example.com")
                if os.path.exists(self.d.file("qoremail.log")):
                    os.remove(self.d.file("qoremail.log"))
                self.d.run(self.command_file())
                lines = self.d.log_lines()
                self.assertTrue(lines[0].startswith("Warning: UseSSL is on but SSLType names no"),
                                lines)
                self.assertEqual(lines[-1], "Email sended!")


if __name__ == "__main__":
    unittest.main()


GIF = b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;"


class MergedImages(PeerTestCase):
    """A tag that a merge value brings into the page names a file chosen by whoever wrote the
    value: it stays in the page but is never embedded. A tag the template writes is, wherever
    its source comes from."""

    def test_only_the_templates_own_img_tags_are_embedded(self):
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, From="robot@example.com", SaveLog=1)
        os.makedirs(self.d.file("images"))
        self.d.write("images/logo.gif", GIF)
        secret = self.d.write("secret.txt", "TOP-SECRET-" * 20)
        tpl = self.d.write("mail.htm", '<p>Dear <?NAME?></p>\r\n<img src="<?LOGO?>">\r\n'
                                       "<p><?NOTE?>></p>\r\n<div>x</div><<?TAIL?>\r\n")
        lines = ['<FROM EMAIL="robot@example.com">', '<TO EMAIL="ann@example.com">',
                 '<SUBJECT CONTENT="Merge">', "<EMAIL TYPE=HTML>", f'<TEMPLATE FILE="{tpl}">',
                 '<VAR NAME="Ann">', '<VAR LOGO="images/logo.gif">',
                 f"<VAR NOTE=\"<IMG SRC='{secret}'\">",
                 "<MEMO TAIL>", f'img src="{secret}">', "<ENDMEMO>"]
        cmd = self.d.write("cmd.txt", "\r\n".join(lines) + "\r\n")
        self.d.run(cmd)
        msgs = peer.messages()
        self.assertEqual(len(msgs), 1, self.d.log_lines())
        raw = peer.raw_messages()[0][0]
        self.assertNotIn(b"TOP-SECRET", raw)
        self.assertNotIn(b"VE9QLVNFQ1JFVC", raw)  # nor in base64
        self.assertNotIn(b"\x01", raw)
        parts = [p for p in msgs[0][0].walk() if p.get_content_maintype() == "image"]
        self.assertEqual([p.get_payload(decode=True) for p in parts], [GIF])
        html = next(p for p in msgs[0][0].walk() if p.get_content_type() == "text/html")
        page = html.get_payload(decode=True).decode("cp1252")
        self.assertIn(f"<p><IMG SRC='{secret}'></p>", page)
        self.assertIn(f'<img src="{secret}">', page)
        self.assertIn('<img src="cid:IMAGE1">', page)
        # "/SAVE" writes the merged page as the values made it.
        cmd = self.d.write("cmd.txt", "\r\n".join(lines) + "\r\n")
        self.d.run(cmd, "/SAVE", self.d.file("saved.htm"))
        self.assertEqual(self.d.read("saved.htm").decode("cp1252"),
                         '<p>Dear Ann</p>\r\n<img src="images/logo.gif">\r\n'
                         f"<p><IMG SRC='{secret}'></p>\r\n<div>x</div><img src=\"{secret}\"><BR>\r\n")
