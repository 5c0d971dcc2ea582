"""The error-report e-mail that "/LOGEMAIL" asks for after a failed send."""
import unittest

from peer import Peer, PeerTestCase
from qorrun import queue_line


class ErrorReport(PeerTestCase):
    def run_failing_send(self, *switches, port=None):
        if port is None:
            self.peer = Peer("--refuse-rcpt", "bad@example.com")
            port = self.peer.port
        self.d.config(Host="127.0.0.1", Port=port, From="robot@example.com", SaveLog=1, Timeout=5)
        cmd = self.d.write("cmd.txt", '<FROM NAME="Ann" EMAIL="ann@example.com">\r\n'
                                      '<TO EMAIL="bad@example.com">\r\n'
                                      '<SUBJECT CONTENT="Quarterly \xe9tat">\r\n'
                                      '<MESSAGE CONTENT="x">\r\n')
        r = self.d.run(cmd, *switches, timeout=60)
        self.assertEqual(r.returncode, 0)
        return self.d.log_lines()

    def test_report_after_a_refused_recipient(self):
        log = self.run_failing_send("/LOGEMAIL", "ops@example.com")
        self.assertEqual(log[-1], "LogEmail sended!")
        self.assertIn("Error sending Email, Step: 4 Error: 550", log)
        [(msg, env)] = self.peer.messages()
        self.assertEqual(env["rcpt_tos"], ["ops@example.com"])
        self.assertEqual(env["mail_from"], "robot@example.com")
        self.assertEqual(msg["Subject"], "Error sending Email")
        self.assertEqual(msg["To"].addresses[0].addr_spec, "ops@example.com")
        self.assertEqual(msg["From"].addresses[0].addr_spec, "ann@example.com")
        self.assertEqual(msg.get_content_charset(), "utf-8")
        self.assertEqual(msg.get_payload(decode=True).decode("utf-8").split("\r\n"), [
            "Error on Send Email", "",
            "From: \"Ann\" <ann@example.com>",
            "To:  <bad@example.com>",
            "Subject: Quarterly \xe9tat",
            "",
            "Message: 550 5.1.1 Recipient refused", "",
            "Program: Error sending Email, Step: 4 Error: 550", "",
            queue_line(log), "", ""])

    def test_unreachable_server_for_the_report_too(self):
        log = self.run_failing_send("/LOGEMAIL", "ops@example.com", port=1)
        self.assertEqual(log[-1], "Error sending Log, Step: 0 Error: 10061")

    def test_empty_address_is_refused_before_any_wait(self):
        log = self.run_failing_send("/LOGEMAIL")
        self.assertTrue(log[-1].startswith("Error on Send LogEmail: "), log[-1])
        self.assertEqual(len(self.peer.messages()), 0)

    def test_no_report_without_the_switch(self):
        log = self.run_failing_send()
        self.assertNotIn("LogEmail sended!", log)
        self.assertEqual(self.peer.messages(), [])


if __name__ == "__main__":
    unittest.main()
