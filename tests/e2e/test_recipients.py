"""Recipients as people write them: "," and ";" between addresses, display names, quoted names
holding either, in TO, CC and BCC; what is not a mailbox is skipped with a warning and never
reaches the wire."""
import unittest

from peer import PeerTestCase


class Recipients(PeerTestCase):
    def test_lists_with_display_names_reach_every_recipient_and_parse_back(self):
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, From="robot@example.com", SaveLog=1)
        lines = ['<FROM EMAIL="robot@example.com">',
                 '<TO EMAIL="ann@example.com, Bob Brown <bob@example.com>; '
                 "'Doe, John; Jr' <john@example.com>\">",
                 '<TO NAME="Eve" EMAIL="eve@example.com,zed@example.com">',
                 "<CC EMAIL='Carol <carol@example.com>, \"Dan; D\" <dan@example.com>'>",
                 '<BCC EMAIL="hid1@example.com, Hidden Two <hid2@example.com>">',
                 '<TO EMAIL="not an address, x@example.com>, <>">',
                 '<SUBJECT CONTENT="Lists">', '<MESSAGE CONTENT="Hello">']
        cmd = self.d.write("cmd.txt", "\r\n".join(lines) + "\r\n")
        r = self.d.run(cmd)
        self.assertEqual(r.returncode, 0)
        [(msg, env)] = peer.messages()
        self.assertEqual(env["rcpt_tos"], [
            "ann@example.com", "bob@example.com", "john@example.com", "eve@example.com",
            "zed@example.com", "carol@example.com", "dan@example.com", "hid1@example.com",
            "hid2@example.com"])

        def pairs(header):
            return [(a.display_name, a.addr_spec) for a in header.addresses]
        self.assertEqual(pairs(msg["To"]), [
            ("", "ann@example.com"), ("Bob Brown", "bob@example.com"),
            ("Doe, John; Jr", "john@example.com"), ("Eve", "eve@example.com"),
            ("", "zed@example.com")])
        self.assertEqual(pairs(msg["Cc"]), [("Carol", "carol@example.com"),
                                            ("Dan; D", "dan@example.com")])
        self.assertIsNone(msg["Bcc"])
        log = self.d.log_lines()
        for item in ("not an address", "x@example.com>", "<>"):
            self.assertIn(f'Warning: command file line 6: "{item}" of "TO" is not a mailbox, '
                          'skipped', log)
        rcpts = [l for l in log if l.startswith("RCPT TO:")]
        self.assertEqual(len(rcpts), 9)
        self.assertTrue(all(l.count("<") == 1 and l.count(">") == 1 for l in rcpts), rcpts)


if __name__ == "__main__":
    unittest.main()
