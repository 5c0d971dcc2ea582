"""qorSendM /SAVE: the merged template written byte for byte, nothing sent."""
import os
import unittest

from qorrun import ProgramDir

TEMPLATE = (
    "<html><body>\n"
    "<p>Hello <?NAME?>, \xe9t\xe9 <?YEAR?></p>\r\n"
    "<!--? BLOCK ROW ?-->\n"
    "<tr><td><?ITEM?></td></tr>\n"
    "<!--? ENDBLOCK ?-->\n"
    "<table>\n"
    "<!--? PASTE ROWS ?-->\n"
    "</table>\n"
    "</body></html>")

COMMANDS = (
    "# merge\r\n"
    "<TEMPLATE FILE=\"{tpl}\">\r\n"
    "<VAR NAME=\"Ann\">\r\n"
    "<VAR YEAR=2026>\r\n"
    "<VAR ITEM=\"one\">\r\n"
    "<BLOCK ROW ROWS>\r\n"
    "<VAR ITEM=\"two & three\">\r\n"
    "<BLOCK ROW ROWS>\r\n")

EXPECTED = (
    "<html><body>\r\n"
    "<p>Hello Ann, \xe9t\xe9 2026</p>\r\n"
    "<table>\r\n"
    "<tr><td>one</td></tr>\r\n"
    "<tr><td>two & three</td></tr>\r\n"
    "</table>\r\n"
    "</body></html>\r\n").encode("cp1252")


class Save(unittest.TestCase):
    def setUp(self):
        self.d = ProgramDir()
        self.d.config(SaveLog=1)
        tpl = self.d.write("t.htm", TEMPLATE)
        self.commands = COMMANDS.format(tpl=tpl)

    def tearDown(self):
        self.d.cleanup()

    def test_merged_template_byte_for_byte(self):
        for extra, kept in (([], False), (["/NODEL"], True)):
            cmd = self.d.write("cmd.txt", self.commands)
            r = self.d.run(cmd, "/SAVE", self.d.file("out.htm"), *extra)
            self.assertEqual(r.returncode, 0)
            self.assertEqual(self.d.read("out.htm"), EXPECTED)
            self.assertEqual(os.path.exists(cmd), kept)
        self.assertEqual(self.d.log_lines(), ["End with errors.", "End with errors."])


if __name__ == "__main__":
    unittest.main()
