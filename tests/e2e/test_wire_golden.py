"""Whole runs of qorSendM, compared with recorded ones: what the server received (every command
and the message, byte for byte), and the process log. The set covers a text message with an
attachment, an HTML page with images and attachments, every AUTH method, STARTTLS, implicit TLS
and both proxy kinds. Only what a run cannot repeat is masked before comparing: the date, the
Message-ID, MIME boundaries, the machine's name, ports and the server's challenges. A change that moves one byte
on the wire or one line of the log shows here. QOR_WIRE_RECORD=1 rewrites the recordings."""
import os
import re
import socket
import unittest

from peer import PeerTestCase
from pki import WithTestPki
from proxies import Proxy
from qorrun import ProgramDir, scramble

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "wire")
USER = "mailer@example.com"
PASSWORD = "Pa55w0rd-Xyz"
PROXY_USER = "gatekeeper"

TEXT = (
    '<FROM NAME="Batch Robot" EMAIL="robot@example.com">\r\n'
    '<TO NAME="Ann Smith" EMAIL="ann@example.com">\r\n'
    '<TO EMAIL="bob@example.com">\r\n'
    '<CC EMAIL="archive@example.com">\r\n'
    '<BCC EMAIL="audit@example.com">\r\n'
    '<SUBJECT CONTENT="Nightly report f\xfcr M\xe4rz">\r\n'
    '<MESSAGE CONTENT="Good morning,">\r\n'
    '<MESSAGE CONTENT="">\r\n'
    '<MESSAGE CONTENT="the nightly run finished: 12 \xe9l\xe9ments.">\r\n'
    '<MESSAGE CONTENT=".a line that starts with a dot">\r\n'
    '<ATTACHMENT FILE="report.csv">\r\n')

HTML = (
    '<FROM NAME="Sales Desk" EMAIL="sales@example.com">\r\n'
    '<TO NAME="Ann Smith" EMAIL="ann@example.com">\r\n'
    '<SUBJECT CONTENT="Invoice 1042">\r\n'
    '<EMAIL TYPE=HTML>\r\n'
    '<TEMPLATE FILE="page.htm">\r\n'
    '<VAR NUMBER="1042">\r\n'
    '<VAR CUSTOMER="Ann Smith">\r\n'
    '<VAR ITEM="Paper">\r\n'
    '<VAR QTY="10">\r\n'
    '<BLOCK ROW ROWS>\r\n'
    '<VAR ITEM="Toner">\r\n'
    '<VAR QTY="1">\r\n'
    '<BLOCK ROW ROWS>\r\n'
    '<ATTACHMENT FILE="report.csv">\r\n'
    '<ATTACHMENT FILE="logo.png">\r\n')

PAGE = (
    '<html><body>\r\n'
    '<IMG SRC="logo.png">\r\n'
    '<p>Invoice <?NUMBER?> for <?CUSTOMER?></p>\r\n'
    '<table>\r\n'
    '<!--? BLOCK ROW ?-->\r\n'
    '<tr><td><?ITEM?></td><td><?QTY?></td></tr>\r\n'
    '<!--? ENDBLOCK ?-->\r\n'
    '<!--? PASTE ROWS ?-->\r\n'
    '</table>\r\n'
    '<IMG SRC="stamp.gif"> Gr\xfc\xdfe\r\n'
    '</body></html>\r\n')

# A few bytes of every value, so that base64 lines of every length show.
PNG = bytes(range(256)) * 3 + b"\x89PNG"
GIF = b"GIF89a" + bytes(range(200, 256)) * 5
CSV = "id;name;total\r\n1;Ann;45.00\r\n2;Bob;\xe9t\xe9\r\n" * 30


def masked(text):
    """Text with what no two runs share replaced by markers."""
    text = re.sub(r"(?m)^Date: [^\r\n]*", "Date: <date>", text)
    text = re.sub(r"(?im)^(Message-ID: <)[^@>]*", r"\1<id>", text)
    boundaries = []
    for b in re.findall(r'boundary="([^"]+)"', text):
        if b not in boundaries:
            boundaries.append(b)
    for i, b in enumerate(boundaries):
        text = text.replace(b, "<boundary%d>" % i)
    # The machine's name is not the program's to choose. It is masked where it stands (HELO,
    # EHLO, Message-ID), never as a word anywhere: a machine may be called "a".
    host = re.escape(socket.gethostname())
    text = re.sub(r"(?m)^((?:HELO|EHLO) )%s$" % host, r"\1<host>", text)
    return re.sub(r"(?im)^(Message-ID: <<id>@)%s>" % host, r"\1<host>>", text)


class WireGolden(WithTestPki, PeerTestCase):
    def run_case(self, name, peer_options=(), commands=TEXT, cfg_host="localhost",
                 proxy=None, **config):
        # A program directory and a server of its own: one case's log never leaks into the next.
        d = ProgramDir()
        self.addCleanup(d.cleanup)
        d.write("report.csv", CSV)
        d.write("logo.png", PNG)
        d.write("stamp.gif", GIF)
        d.write("page.htm", PAGE)
        peer = self.start_peer(*peer_options)
        keys = dict(Host=cfg_host, Port=peer.port, SaveLog=1, From="robot@example.com")
        keys.update(config)
        if proxy is not None:
            kind, proxy_type = proxy
            p = Proxy(kind, PROXY_USER, PASSWORD, connect_port=peer.port)
            self.addCleanup(p.stop)
            keys.update(ProxyType=proxy_type, ProxyServer="127.0.0.1", ProxyPort=p.port,
                        ProxyUser=PROXY_USER, ProxyPassword=scramble(PASSWORD))
        d.config(**keys)
        r = d.run(d.write("cmd.txt", commands), env=self.pki.env())
        self.assertEqual(r.returncode, 0)
        log = d.log_lines()
        self.assertEqual(log[-1], "Email sended!", log)

        # The server's answers to AUTH are not recorded: its challenges change every run.
        commands_seen = peer.commands()
        [(raw, envelope)] = peer.raw_messages()
        # The size announced in MAIL FROM counts the date's and the host name's bytes too, so
        # it is checked against what arrived rather than recorded.
        commands_text = "\n".join(commands_seen)
        log_text = "\n".join(log)
        sizes = re.findall(r" SIZE=(\d+)$", commands_text, re.M) + re.findall(
            r"^200 MessageSize=(\d+)$", log_text, re.M)
        for size in sizes:
            self.assertEqual(int(size), len(raw))
        commands_text = re.sub(r" SIZE=\d+$", " SIZE=<size>", commands_text, flags=re.M)
        log_text = re.sub(r"^(200 MessageSize=|(MAIL FROM:.* SIZE=))\d+$", r"\1<size>", log_text,
                          flags=re.M)
        ports = {str(peer.port)} | ({str(p.port)} if proxy is not None else set())
        log_text = masked(log_text)
        for port in ports:
            log_text = log_text.replace(":" + port, ":<port>").replace(" " + port, " <port>")
        log_text = re.sub(r"(?m)^334 .*$", "334 <challenge>", log_text)
        got = ("== envelope\n%s -> %s\n== commands\n%s\n== message\n%s\n== log\n%s\n" % (
            envelope["mail_from"], ", ".join(envelope["rcpt_tos"]), masked(commands_text),
            masked(raw.decode("latin-1")), log_text))
        path = os.path.join(GOLDEN, name + ".txt")
        if os.environ.get("QOR_WIRE_RECORD"):
            os.makedirs(GOLDEN, exist_ok=True)
            with open(path, "w", encoding="latin-1", newline="") as f:
                f.write(got)
            return
        with open(path, encoding="latin-1", newline="") as f:
            self.assertEqual(got, f.read())

    def auth_peer(self, mechanisms, *more):
        return ("--user", USER, "--password", PASSWORD, "--auth", mechanisms, *more)

    def test_a_text_message_with_an_attachment_is_sent_as_recorded(self):
        self.run_case("text_attachment")

    def test_an_html_page_with_images_and_attachments_is_sent_as_recorded(self):
        self.run_case("html_images_attachments", commands=HTML)

    def test_every_auth_method_speaks_as_recorded(self):
        cases = (("auth_plain", 1, "PLAIN"), ("auth_login", 2, "LOGIN"),
                 ("auth_cram_md5", 3, "CRAM-MD5"), ("auth_cram_sha1", 4, "CRAM-SHA1"),
                 ("auth_ntlm", 5, "NTLM"), ("auth_automatic", 6, "LOGIN,PLAIN,CRAM-MD5"))
        for name, auth, mechanisms in cases:
            with self.subTest(name=name):
                self.run_case(name, self.auth_peer(mechanisms), Auth=auth, Username=USER,
                              Password=scramble(PASSWORD))
                for p in self.peers:
                    p.stop()
                self.peers = []

    def test_starttls_and_implicit_tls_speak_as_recorded(self):
        cases = (("starttls_login", ("--starttls",), 2, 2),
                 ("implicit_tls_plain", ("--implicit-tls",), 1, 1))
        for name, options, auth, ssl_type in cases:
            with self.subTest(name=name):
                self.run_case(name, self.auth_peer("LOGIN,PLAIN", *options,
                                                   *self.pki.peer_options()),
                              Auth=auth, Username=USER, Password=scramble(PASSWORD), UseSSL=1,
                              SSLType=ssl_type)

    def test_both_proxy_kinds_carry_the_dialogue_as_recorded(self):
        for name, proxy in (("proxy_socks5", ("microsocks", 3)),
                            ("proxy_http", ("tinyproxy", 4))):
            with self.subTest(name=name):
                self.run_case(name, proxy=proxy)


if __name__ == "__main__":
    unittest.main()
