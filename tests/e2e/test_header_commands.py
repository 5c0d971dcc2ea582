"""REPLYTO, HEADER and PRIORITY in a command file, and long address lines folded only between
mailboxes: a reader gets back every name and address, and every header value, as written."""
import unittest

from peer import PeerTestCase

# Ten recipients each for To and Cc: names with blanks, commas, semicolons, apostrophes and
# letters that are not ASCII, long enough that both lines fold several times.
PEOPLE = [("Kim Lee", "kim@example.com"), ("Ann Smith", "ann@example.com"),
          ("Doe, John", "john.doe@example.com"), ("Pat O'Brien", "o'brien@example.com"),
          ("Lee; Kim", "kim.lee@example.com"), ("Dr. Who", "who@example.com"),
          ("Zo\xeb \xd1o\xf1o", "zoe@example.com"), ("J\xfcrgen M\xfcller", "juergen@example.com"),
          ("The Accounts Payable Department", "ap@example.com"), ("Bo", "bo@example.com")]
CC = [(name + " Jr", "cc." + address) for name, address in PEOPLE]

UNSUBSCRIBE = ("<https://example.com/unsubscribe?list=news;id=1234567890abcdef>, "
               "<mailto:unsubscribe@example.com?subject=unsubscribe>")


def mailbox_list(people):
    """The EMAIL value, in double quotes: a name holding a separator goes in apostrophes."""
    return ", ".join(("'%s' <%s>" if "," in name or ";" in name else "%s <%s>") % (name, address)
                     for name, address in people)


class HeaderCommands(PeerTestCase):
    def test_reply_to_own_lines_priority_and_ten_recipients_read_back_as_written(self):
        lines = ['<FROM NAME="Newsletter" EMAIL="news@example.com">',
                 '<TO EMAIL="%s">' % mailbox_list(PEOPLE),
                 '<CC EMAIL="%s">' % mailbox_list(CC),
                 '<REPLYTO NAME="Support Desk" EMAIL="support@example.com">',
                 "<REPLYTO EMAIL='\"Sales, North\" <north@example.com>'>",
                 '<HEADER NAME="List-Unsubscribe" VALUE="%s">' % UNSUBSCRIBE,
                 '<HEADER NAME="List-Unsubscribe-Post" VALUE="List-Unsubscribe=One-Click">',
                 '<HEADER NAME="X-Campaign" VALUE="Fr\xfchling 2027">',
                 "<PRIORITY VALUE=HIGH>",
                 '<SUBJECT CONTENT="News">', '<MESSAGE CONTENT="Hello">']
        for encoding in ("cp1252", "utf-8"):
            with self.subTest(command_file=encoding):
                peer = self.start_peer()
                self.d.config(Host="127.0.0.1", Port=peer.port, From="news@example.com",
                              SaveLog=1)
                cmd = self.d.write("cmd.txt", ("\r\n".join(lines) + "\r\n").encode(encoding))
                r = self.d.run(cmd, "/STRICT", "/EXITCODE")
                self.assertEqual(r.returncode, 0, self.d.log_lines())
                [(raw, _)] = peer.raw_messages()
                [(msg, env)] = peer.messages()
                self.assertEqual(env["rcpt_tos"], [a for _, a in PEOPLE + CC])

                def pairs(field):
                    # A windows-1252 file's names travel as 8-bit UTF-8, a UTF-8 file's as
                    # encoded words: both read back to the same text.
                    return [(a.display_name.encode("utf-8", "surrogateescape").decode(),
                             a.addr_spec) for a in msg[field].addresses]
                self.assertEqual(pairs("To"), PEOPLE)
                self.assertEqual(pairs("Cc"), CC)
                self.assertEqual(pairs("Reply-To"), [("Support Desk", "support@example.com"),
                                                     ("Sales, North", "north@example.com")])
                header = raw.split(b"\r\n\r\n", 1)[0].split(b"\r\n")
                to = [l for l in header if l.startswith(b"To: ")]
                self.assertTrue(header[header.index(to[0]) + 1].startswith(b"\t"),
                                "ten recipients fold the To line")
                self.assertEqual(msg["List-Unsubscribe"], UNSUBSCRIBE)
                self.assertEqual(msg["List-Unsubscribe-Post"], "List-Unsubscribe=One-Click")
                self.assertEqual(msg["X-Campaign"], "Fr\xfchling 2027")
                self.assertEqual([msg["X-Priority"], msg["Priority"], msg["X-MSMail-Priority"]],
                                 ["2", "urgent", "High"])
                self.assertEqual(len(msg.get_all("Reply-To")), 1)
                peer.stop()


if __name__ == "__main__":
    unittest.main()
