"""qorSendM in the language the configuration names."""
import unittest

from qorrun import ProgramDir


class Language(unittest.TestCase):
    def setUp(self):
        self.d = ProgramDir()

    def tearDown(self):
        self.d.cleanup()

    def test_failed_send_logs_the_step_text_in_the_chosen_language(self):
        cases = [("spanish.lng", "Error al enviar el correo, Step: 0 Error: 10061"),
                 ("english.lng", "Error sending Email, Step: 0 Error: 10061"),
                 # A missing file keeps the built-in English.
                 ("klingon.lng", "Error sending Email, Step: 0 Error: 10061")]
        for language, step_line in cases:
            with self.subTest(language=language):
                self.d.config(Host="127.0.0.1", Port=1, SaveLog=1, Language=language)
                cmd = self.d.write("cmd.txt", '<TO EMAIL="a@example.com">\r\n'
                                              '<MESSAGE CONTENT="x">\r\n')
                r = self.d.run(cmd, "/NOERROR")
                self.assertEqual(r.returncode, 0)
                log = self.d.log_lines()
                self.assertIn(step_line, log)
                self.assertEqual(log[0], "QOREMAIL: Ver. 4.00", "fixed texts stay English")
                self.d.write("qoremail.log", b"")


if __name__ == "__main__":
    unittest.main()
