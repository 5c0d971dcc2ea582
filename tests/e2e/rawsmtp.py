"""A bare SMTP server for the whole-program tests that need what the test server does not
offer (DSN, SMTPUTF8 in EHLO, a refusal at MAIL, silence after the final dot): one connection on
a loopback port, every command line it received kept in order."""
import socket
import threading


def closed_port():
    """A loopback port nothing listens on."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class RawSmtpServer:
    """ehlo: the capability lines EHLO lists; mail_reply: the reply to MAIL FROM;
    silent_after_dot: never answer the final dot (Dot is set once it has arrived)."""

    def __init__(self, ehlo=(), mail_reply=b"250 ok", silent_after_dot=False):
        self.ehlo = list(ehlo)
        self.mail_reply = mail_reply
        self.silent_after_dot = silent_after_dot
        self.got = []
        self.dot = threading.Event()
        self.release = threading.Event()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def close(self):
        self.release.set()
        self.listener.close()

    def serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        f = conn.makefile("rb")
        try:
            conn.sendall(b"220 raw.test\r\n")
            while True:
                line = f.readline()
                if not line:
                    return
                self.got.append(line.decode("utf-8", "replace").rstrip("\r\n"))
                verb = line[:4].upper()
                if verb == b"EHLO":
                    lines = ["raw.test"] + self.ehlo
                    conn.sendall("".join("250%s%s\r\n" % ("-" if i + 1 < len(lines) else " ", l)
                                         for i, l in enumerate(lines)).encode())
                elif verb == b"MAIL":
                    conn.sendall(self.mail_reply + b"\r\n")
                elif verb == b"DATA":
                    conn.sendall(b"354 go\r\n")
                    while f.readline() not in (b".\r\n", b""):
                        pass
                    self.dot.set()
                    if self.silent_after_dot:
                        self.release.wait(60)
                        return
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
