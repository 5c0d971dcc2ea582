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

    def test_none_of_thirty_real_world_recipients_disappears(self):
        # (as written in EMAIL, the address it reaches or None, the name it parses back to, the
        # warning it draws or None)
        cases = [
            ("o'brien@example.com", "o'brien@example.com", "", None),
            ("Pat O'Brien <pat@example.com>", "pat@example.com", "Pat O'Brien", None),
            ("ann+invoices@example.com", "ann+invoices@example.com", "", None),
            ('"john smith"@example.com', '"john smith"@example.com', "", None),
            ('"Doe, John" <john.doe@example.com>', "john.doe@example.com", "Doe, John", None),
            ('"Lee; Kim" <kim@example.com>', "kim@example.com", "Lee; Kim", None),
            ("'Last, First' <first@example.com>", "first@example.com", "Last, First", None),
            ("J\xfcrgen M\xfcller <juergen@example.com>", "juergen@example.com",
             "J\xfcrgen M\xfcller", None),
            ('"Zo\xeb \xd1o\xf1o" <zoe@example.com>', "zoe@example.com", "Zo\xeb \xd1o\xf1o", None),
            ("Dr. Who <who@example.com>", "who@example.com", "Dr. Who", None),
            ("Ann (work) <ann.work@example.com>", "ann.work@example.com", "Ann (work)", None),
            ("ann.c@example.com (Ann C)", "ann.c@example.com", "", None),
            ("<bare@example.com>", "bare@example.com", "", None),
            ("user=tag@example.com", "user=tag@example.com", "", None),
            ("a/b@example.com", "a/b@example.com", "", None),
            ("x_y-z@sub.example.co.uk", "x_y-z@sub.example.co.uk", "", None),
            ("first.last@example.com", "first.last@example.com", "", None),
            ("a!b#c$d%e&f*g@example.com", "a!b#c$d%e&f*g@example.com", "", None),
            ("{curly}~tilde@example.com", "{curly}~tilde@example.com", "", None),
            ('"quoted@inner"@example.com', '"quoted@inner"@example.com', "", None),
            ("ann@[192.0.2.1]", "ann@[192.0.2.1]", "", None),
            ('Bob "Boss <boss@example.com>', "boss@example.com", "Bob Boss",
             "has a quote in its name that is never closed: sent to \"boss@example.com\""),
            ("john smith@example.com", "smith@example.com", "john",
             'is read as the name "john" and the address "smith@example.com" (write Name '
             '<address>)'),
            ("Bob <bob@example.com", None, None, 'has no closing ">": skipped'),
            ("not an address", None, None, "is not a mailbox, skipped"),
            ("@example.com", None, None, "is not a mailbox, skipped"),
            ("ann@", None, None, "is not a mailbox, skipped"),
            ("ann@@example.com", None, None, "is not a mailbox, skipped"),
            ("ann@exa mple.com", None, None, "is not a mailbox, skipped"),
            ("Eve <eve@x.test; carol@x.test>", None, None, "is not a mailbox, skipped"),
        ]
        self.assertEqual(len(cases), 30)
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, From="robot@example.com", SaveLog=1)
        lines = ['<FROM EMAIL="robot@example.com">', '<SUBJECT CONTENT="Thirty">']
        for written, *_ in cases:
            quote = "'" if '"' in written else '"'
            lines.append(f"<TO EMAIL={quote}{written}{quote}>")
        cmd = self.d.write("cmd.txt", "\r\n".join(lines) + "\r\n")
        r = self.d.run(cmd, "/EXITCODE")
        self.assertEqual(r.returncode, 0, r.stderr)
        [(msg, env)] = peer.messages()
        delivered = [c for c in cases if c[1] is not None]
        self.assertEqual(env["rcpt_tos"], [c[1] for c in delivered])
        # A windows-1252 command file's names go into the header as 8-bit UTF-8.
        parsed = [(a.display_name.encode("utf-8", "surrogateescape").decode(), a.addr_spec)
                  for a in msg["To"].addresses]
        self.assertEqual(parsed, [(c[2], c[1]) for c in delivered])
        log = self.d.log_lines()
        for n, (written, _, _, warning) in enumerate(cases, start=3):
            with self.subTest(written=written):
                drawn = [l for l in log if l.startswith(f"Warning: command file line {n}: ")]
                if warning is None:
                    self.assertEqual(drawn, [])
                else:
                    self.assertEqual(drawn, [f'Warning: command file line {n}: "{written}" of '
                                             f'"TO" {warning}'], log)


if __name__ == "__main__":
    unittest.main()
