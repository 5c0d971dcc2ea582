"""qorSendM behind a proxy, set by the configuration keys ProxyType, ProxyServer, ProxyPort,
ProxyUser and ProxyPassword (scrambled): a message arrives through SOCKS 5 with user/password
and implicit TLS, and through an HTTP tunnel with Basic authentication; a wrong proxy password
and a proxy that is not there end the run with their number and text in the process log, and
the proxy password appears in the log in no form."""
import base64
import os
import unittest

from peer import Peer
from pki import WithTestPki
from proxies import Proxy, free_port
from qorrun import ProgramDir, scramble

PROXY_USER = "gatekeeper"
PROXY_PASSWORD = "Open-Sesame42"

COMMANDS = (
    '<FROM NAME="Sender" EMAIL="sender@example.com">\r\n'
    '<TO EMAIL="rcpt@example.com">\r\n'
    '<SUBJECT CONTENT="Behind a proxy">\r\n'
    '<MESSAGE CONTENT="sent through the proxy">\r\n')


class ProxyRuns(WithTestPki, unittest.TestCase):
    def setUp(self):
        self.d = ProgramDir()
        self.stops = []

    def tearDown(self):
        for s in self.stops:
            s.stop()
        self.d.cleanup()

    def started(self, thing):
        self.stops.append(thing)
        return thing

    def send(self, peer_port, proxy_type, proxy_port, password=PROXY_PASSWORD, **more):
        self.d.config(Host="localhost", Port=peer_port, SaveLog=1, ProxyType=proxy_type,
                      ProxyServer="127.0.0.1", ProxyPort=proxy_port, ProxyUser=PROXY_USER,
                      ProxyPassword=scramble(password), **more)
        r = self.d.run(self.d.write("cmd.txt", COMMANDS), env=self.pki.env())
        self.assertEqual(r.returncode, 0)
        log = self.d.log_lines()
        text = self.d.read("qoremail.log")
        for secret in (password, scramble(password),
                       base64.b64encode((PROXY_USER + ":" + password).encode()).decode()):
            self.assertNotIn(secret.encode(), text)
        return log

    def assert_delivered(self, peer, log):
        self.assertEqual(log[-1], "Email sended!", log)
        [(msg, env)] = peer.messages()
        self.assertEqual(msg["Subject"], "Behind a proxy")
        self.assertEqual(msg.get_content().strip(), "sent through the proxy")

    def test_socks5_with_user_and_password_carries_implicit_tls(self):
        peer = self.started(Peer("--implicit-tls", *self.pki.peer_options()))
        proxy = self.started(Proxy("microsocks", PROXY_USER, PROXY_PASSWORD))
        log = self.send(peer.port, 3, proxy.port, UseSSL=1, SSLType=1)
        self.assertIn("Proxy: SOCKS5 127.0.0.1:%d" % proxy.port, log)
        self.assert_delivered(peer, log)

    def test_http_tunnel_with_basic_authentication(self):
        peer = self.started(Peer())
        proxy = self.started(Proxy("tinyproxy", PROXY_USER, PROXY_PASSWORD,
                                   connect_port=peer.port))
        log = self.send(peer.port, 4, proxy.port)
        self.assert_delivered(peer, log)

    def test_socks4_without_user(self):
        peer = self.started(Peer())
        proxy = self.started(Proxy("dante"))
        log = self.send(peer.port, 1, proxy.port)
        self.assert_delivered(peer, log)

    def test_failures_name_their_number_and_what_the_proxy_answered(self):
        peer = self.started(Peer())
        socks = self.started(Proxy("microsocks", PROXY_USER, PROXY_PASSWORD))
        http = self.started(Proxy("tinyproxy", PROXY_USER, PROXY_PASSWORD,
                                  connect_port=peer.port))
        cases = ((3, socks.port, "Wrong-Pass1", "20015",
                  "500 Connect error - SOCKS - the proxy refused the user code or password"),
                 (4, http.port, "Wrong-Pass1", "21401",
                  "500 Connect error - HTTP Proxy - the proxy answered \"401 Unauthorized\""),
                 (4, free_port(), PROXY_PASSWORD, "10061",
                  "500 Connect error - Winsock - Connection refused (#10061)"))
        for proxy_type, port, password, number, text in cases:
            with self.subTest(number=number):
                log = self.send(peer.port, proxy_type, port, password=password)
                self.assertIn("Error sending Email, Step: 0 Error: " + number, log)
                self.assertTrue(any(line.startswith(text) and line.endswith("(#%s)" % number)
                                    for line in log), log)
                self.assertNotIn("Email sended!", log)
                os.remove(self.d.file("qoremail.log"))
        self.assertEqual(peer.messages(), [])

    def test_unknown_proxy_type_sends_nothing(self):
        peer = self.started(Peer())
        log = self.send(peer.port, 7, 1080)
        self.assertIn("ProxyType 7 is not a proxy kind (0 none, 1 SOCKS4, 2 SOCKS4A, 3 SOCKS5, "
                      "4 HTTP): nothing sent", log)
        self.assertEqual(peer.commands(), [])


if __name__ == "__main__":
    unittest.main()
