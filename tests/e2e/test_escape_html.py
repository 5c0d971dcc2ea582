"""Merge values from customer data cannot change the page: with ESCAPE=HTML a VAR or a named
memo goes into the HTML template as text, and reads back as written in the plain alternative."""
import unittest

from peer import PeerTestCase

VALUE = 'AT&T <i "x"'


class EscapeHtml(PeerTestCase):
    def test_an_escaped_value_is_text_in_the_page_and_as_written_in_the_plain_part(self):
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, From="robot@example.com")
        self.d.write("page.htm", "<html><body><p><?CUSTOMER?></p><p><?NOTE?></p></body></html>\r\n")
        cmd = self.d.write("cmd.txt", "\r\n".join([
            '<TO EMAIL="ann@example.com">', '<SUBJECT CONTENT="Invoice">', "<EMAIL TYPE=HTML>",
            '<TEMPLATE FILE="%s">' % self.d.file("page.htm"),
            "<VAR CUSTOMER='%s' ESCAPE=HTML>" % VALUE,
            "<MEMO NOTE ESCAPE=HTML>", VALUE + " and O'Brien", "<ENDMEMO>"]) + "\r\n")
        r = self.d.run(cmd, "/EXITCODE")
        self.assertEqual(r.returncode, 0, r.stderr)
        [(msg, _)] = peer.messages()
        html = msg.get_body(preferencelist=("html",)).get_content()
        self.assertIn("<p>AT&amp;T &lt;i &quot;x&quot;</p>", html)
        self.assertIn("AT&amp;T &lt;i &quot;x&quot; and O&#39;Brien<BR>", html)
        self.assertNotIn("<i ", html)
        plain = msg.get_body(preferencelist=("plain",)).get_content()
        self.assertIn(VALUE, plain)
        self.assertIn(VALUE + " and O'Brien", plain)


if __name__ == "__main__":
    unittest.main()
