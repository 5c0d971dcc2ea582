"""An address beyond ASCII (RFC 6531) goes out with SMTPUTF8 to a server that offers it; to one
that does not, the run names the address and sends nothing."""
import socket
import threading
import unittest

from peer import PeerTestCase

WIDE = "j\u00fcrgen@m\u00fcller.de"
# The domain goes out as IDNA; only the local part needs SMTPUTF8.
WIDE_OUT = "j\u00fcrgen@xn--mller-kva.de"


def serve_utf8(listener, got):
    conn, _ = listener.accept()
    f = conn.makefile("rb")
    try:
        conn.sendall(b"220 utf8.test\r\n")
        while True:
            line = f.readline()
            if not line:
                return
            got.append(line.decode("utf-8").rstrip("\r\n"))
            verb = line[:4].upper()
            if verb == b"EHLO":
                conn.sendall(b"250-utf8.test\r\n250-8BITMIME\r\n250 SMTPUTF8\r\n")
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


class SmtpUtf8(PeerTestCase):
    def send(self, port):
        self.d.config(Host="127.0.0.1", Port=port, From="robot@example.com", SaveLog=1)
        cmd = self.d.write("cmd.txt", ('<TO NAME="J\u00fcrgen" EMAIL="%s">\r\n'
                                       '<SUBJECT CONTENT="Gr\u00fc\u00dfe">\r\n' % WIDE
                                       ).encode("utf-8"))
        r = self.d.run(cmd, "/EXITCODE")
        # A UTF-8 command file's texts are logged as UTF-8.
        text = self.d.read("qoremail.log").decode("utf-8")
        return r.returncode, [l.split("] ", 1)[-1] for l in text.split("\r\n")[:-1]]

    def test_a_wide_address_goes_with_smtputf8_where_it_is_offered(self):
        listener = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(listener.close)
        got = []
        threading.Thread(target=serve_utf8, args=(listener, got), daemon=True).start()
        status, log = self.send(listener.getsockname()[1])
        self.assertEqual(status, 0, log)
        self.assertIn("MAIL FROM:<robot@example.com> SMTPUTF8", got)
        self.assertIn("RCPT TO:<%s>" % WIDE_OUT, got)

    def test_a_server_without_smtputf8_gets_nothing_and_the_address_is_named(self):
        peer = self.start_peer()
        status, log = self.send(peer.port)
        self.assertEqual(status, 76)
        self.assertIn("Error: the address %s is not ASCII and the server offers no SMTPUTF8: "
                      "nothing sent" % WIDE_OUT, log)
        self.assertFalse([c for c in peer.commands() if c.upper().startswith(("MAIL", "RCPT"))])

    def test_a_unicode_domain_goes_out_as_idna_to_any_server(self):
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, From="robot@example.com", SaveLog=1)
        cmd = self.d.write("cmd.txt", '<TO EMAIL="ann@m\u00fcller.de">\r\n'.encode("utf-8"))
        r = self.d.run(cmd, "/EXITCODE")
        self.assertEqual(r.returncode, 0, r.stderr)
        [(msg, env)] = peer.messages()
        self.assertEqual(env["rcpt_tos"], ["ann@xn--mller-kva.de"])
        self.assertEqual(msg["To"].addresses[0].addr_spec, "ann@xn--mller-kva.de")


if __name__ == "__main__":
    unittest.main()
