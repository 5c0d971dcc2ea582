"""The sendmail interface: a finished message on standard input goes out as it is, with what
must be added (From, Date, Message-ID when missing) and what must never travel (Bcc) taken care
of, recipients named or taken from the header with -t, and sendmail's exit statuses."""
import email
import email.policy
import os
import subprocess
import unittest

from peer import PeerTestCase
from qorrun import program_env
from rawsmtp import closed_port

MESSAGE = (b"From: Build Robot <robot@example.com>\n"
           b"To: Ann <ann@example.com>\n"
           b"Cc: bob@example.com\n"
           b"Bcc: audit@example.com,\n hidden@example.com\n"
           b"Subject: Nightly build\n"
           b"\n"
           b"All green.\n"
           b".\n"
           b"..a line that starts with a dot\n")


class Sendmail(PeerTestCase):
    def setUp(self):
        super().setUp()
        self.peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=self.peer.port, From="mailer@example.com")

    def sendmail(self, *args, stdin=MESSAGE, name="qorSendM"):
        argv = [self.d.file(name)] + (["--sendmail"] if name == "qorSendM" else []) + list(args)
        return subprocess.run(argv, input=stdin, cwd=self.d.path, env=program_env(),
                              capture_output=True, timeout=60)

    def delivered(self):
        return [(email.message_from_bytes(raw, policy=email.policy.default), raw, env)
                for raw, env in self.peer.raw_messages()]

    def test_t_takes_every_recipient_from_the_header_and_no_bcc_travels(self):
        r = self.sendmail("-t", "-i")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        [(msg, raw, env)] = self.delivered()
        self.assertEqual(sorted(env["rcpt_tos"]), ["ann@example.com", "audit@example.com",
                                                   "bob@example.com", "hidden@example.com"])
        self.assertEqual(env["mail_from"], "mailer@example.com")
        self.assertIsNone(msg["Bcc"])
        self.assertNotIn(b"hidden@example.com", raw)
        self.assertEqual(msg["From"].addresses[0].addr_spec, "robot@example.com")
        self.assertIsNotNone(msg["Date"])
        self.assertIsNotNone(msg["Message-ID"])
        # With -i a lone dot is text, and the body arrives as written.
        self.assertEqual(msg.get_content().replace("\r\n", "\n"),
                         "All green.\n.\n..a line that starts with a dot\n")
        self.assertEqual(os.listdir(self.d.file("queue")), [], "delivered: nothing kept")

    def test_crons_invocation_adds_from_date_and_message_id_and_refuses_a_bare_name(self):
        job = b"Subject: cron <root@host> ./backup.sh\n\nbackup done\n"
        r = self.sendmail("-FCronDaemon", "-i", "-B8BITMIME", "-oem", "ann@example.com",
                          stdin=job)
        self.assertEqual(r.returncode, 0, r.stderr)
        [(msg, _, env)] = self.delivered()
        self.assertEqual(env["rcpt_tos"], ["ann@example.com"])
        [sender] = msg["From"].addresses
        self.assertEqual((sender.display_name, sender.addr_spec), ("CronDaemon", "mailer@example.com"))
        self.assertIsNotNone(msg["Date"])
        self.assertIsNotNone(msg["Message-ID"])
        r = self.sendmail("-FCronDaemon", "-i", "-B8BITMIME", "-oem", "root", stdin=job)
        self.assertEqual(r.returncode, 67)
        self.assertIn(b'recipient "root" has no domain', r.stderr)
        # An alias for root, through another alias, as /etc/aliases writes them.
        self.d.write("aliases", "# local names\nroot: ops, Ann@example.com\nops:\n  bob@example.com\n")
        self.d.config(Host="127.0.0.1", Port=self.peer.port, From="mailer@example.com",
                      Aliases=self.d.file("aliases"))
        r = self.sendmail("-FCronDaemon", "-i", "-B8BITMIME", "-oem", "root", stdin=job)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(self.delivered()[-1][2]["rcpt_tos"]),
                         ["Ann@example.com", "bob@example.com"])

    def test_without_i_a_lone_dot_ends_the_message_and_the_name_sendmail_is_the_interface(self):
        os.symlink(self.d.file("qorSendM"), self.d.file("sendmail"))
        r = self.sendmail("ann@example.com", stdin=b"Subject: dot\n\nfirst\n.\nnot sent\n",
                          name="sendmail")
        self.assertEqual(r.returncode, 0, r.stderr)
        [(msg, _, _)] = self.delivered()
        self.assertEqual(msg.get_content().replace("\r\n", "\n"), "first\n")

    def test_a_server_that_is_down_keeps_the_message_and_q_sends_it(self):
        self.d.config(Host="127.0.0.1", Port=closed_port(), From="mailer@example.com")
        r = self.sendmail("-t", "-i")
        self.assertEqual(r.returncode, 75)
        self.assertIn(b"deferred", r.stderr)
        listing = self.sendmail("-bp").stdout.decode()
        self.assertIn(" deferred ", listing)
        self.assertIn('subject="Nightly build"', listing)
        self.d.config(Host="127.0.0.1", Port=self.peer.port, From="mailer@example.com")
        self.assertEqual(self.sendmail("-q").returncode, 0)
        self.assertEqual(len(self.delivered()), 1)

    def test_usage_errors_and_a_message_without_recipients(self):
        self.assertEqual(self.sendmail("-X").returncode, 64)
        r = self.sendmail("-i", stdin=b"Subject: nobody\n\nx\n")
        self.assertEqual(r.returncode, 65)
        self.assertEqual(self.delivered(), [])


if __name__ == "__main__":
    unittest.main()
