"""Every way a run of qorSendM can end before the SMTP dialogue."""
import os
import stat
import unittest

from qorrun import ProgramDir


class StartupEnds(unittest.TestCase):
    def setUp(self):
        self.d = ProgramDir()

    def tearDown(self):
        self.d.cleanup()

    def test_no_parameters_creates_private_config_and_does_nothing(self):
        r = self.d.run()
        self.assertEqual(r.returncode, 0)
        st = os.stat(self.d.file("qorEmail.dat"))
        self.assertEqual(st.st_size, 0)
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        # Nothing but the configuration is added beside the program, its language files and
        # modules.
        self.assertEqual(sorted(n for n in os.listdir(self.d.path)
                                if not n.endswith((".lng", ".so"))), ["qorEmail.dat", "qorSendM"])

    def test_no_parameters_with_savelog_opens_log_but_writes_nothing(self):
        self.d.config(SaveLog=1)
        self.assertEqual(self.d.run().returncode, 0)
        self.assertEqual(self.d.log_lines(), [])

    def test_missing_command_file_ends_early(self):
        self.d.config(SaveLog=1)
        self.d.write("qoremail.log", "[01/Jan/26 00:00:00] earlier run\r\n")
        r = self.d.run("nothere.txt", "/STAT")  # /STAT shows no box for an early end
        self.assertEqual(r.returncode, 0)
        self.assertEqual(self.d.log_lines(), ["earlier run", "End with errors."])

    def test_switch_as_first_parameter_is_the_command_file(self):
        self.d.config(SaveLog=1)
        cmd = self.d.write("cmd.txt", "<TO EMAIL=a@b>\r\n")
        self.d.run("/NODEL", cmd)
        self.assertEqual(self.d.log_lines(), [
            'Warning: parameter 1: the command file must come first, not the switch "/NODEL"',
            f'Warning: parameter 2: unknown switch "{cmd}", ignored',
            "End with errors."])
        self.assertTrue(os.path.exists(cmd))

    def test_save_writes_file_and_deletes_command_file_unless_nodel(self):
        self.d.config(SaveLog=1)
        for extra, kept in (([], False), (["/NODEL"], True)):
            cmd = self.d.write("cmd.txt", "# nothing\r\n")
            out = self.d.file("out.htm")
            r = self.d.run(cmd, "/SAVE", out, *extra)
            self.assertEqual(r.returncode, 0)
            self.assertTrue(os.path.exists(out))
            self.assertEqual(os.path.exists(cmd), kept)
            os.remove(out)
        self.assertEqual(self.d.log_lines(), ["End with errors.", "End with errors."])

    def test_log_switch_rules(self):
        cmd = self.d.file("cmd.txt")
        # Without SaveLog no log file at all.
        self.d.run(cmd, "/LOG", "mine.log")
        self.assertIsNone(self.d.log_lines("mine.log"))
        self.d.config(SaveLog=1)
        # A bare name goes to the program directory (the working directory here is elsewhere).
        sub = os.path.join(self.d.path, "elsewhere")
        os.mkdir(sub)
        self.d.run(cmd, "/LOG", "mine.log")
        self.assertEqual(self.d.log_lines("mine.log"), ["End with errors."])
        # A path with a directory part is used as written.
        self.d.run(cmd, "/LOG", os.path.join(sub, "x.log"))
        self.assertEqual(self.d.log_lines("elsewhere/x.log"), ["End with errors."])

    def test_unwritable_log_file_does_not_stop_the_run(self):
        self.d.config(SaveLog=1)
        r = self.d.run("nothere.txt", "/LOG", "/no/such/dir/x.log")
        self.assertEqual(r.returncode, 0)

    def test_a_save_file_that_cannot_be_written_ends_the_run_in_order(self):
        self.d.config(SaveLog=1)
        cmd = self.d.write("cmd.txt", "# x\r\n")
        r = self.d.run(cmd, "/SAVE", "/no/such/dir/out.htm")
        self.assertEqual(r.returncode, 0)
        lines = self.d.log_lines()
        self.assertEqual(lines, ['Cannot create a file beside "/no/such/dir/out.htm". No such file '
                                 'or directory', "End with errors."])
        self.assertTrue(os.path.exists(cmd), "the command file is kept")

    def test_configuration_that_cannot_be_created(self):
        r = self.d.run("cmd.txt", "/CFG", "/no/such/dir/cfg", timeout=20)
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"/no/such/dir/cfg.dat", r.stderr)

    def test_bad_password_key_file_stops_before_reading_the_command_file(self):
        self.d.config(SaveLog=1, Password="abc")
        self.d.write("qorEmail.key", "ABCDEF\r\n")
        cmd = self.d.write("cmd.txt", "<TO EMAIL=a@b>\r\n")
        self.d.run(cmd)
        lines = self.d.log_lines()
        self.assertIn(self.d.file("qorEmail.key"), lines[0])
        self.assertEqual(lines[-1], "End with errors.")
        self.assertTrue(os.path.exists(cmd), "the command file is kept for a retry")

    def test_junk_command_files_end_in_order(self):
        import random
        rnd = random.Random(7)
        junk = [bytes(rnd.randrange(256) for _ in range(20000)),
                b"<" * 50000 + b">" * 50000,
                b"<TO " + b"x=" * 100000 + b">\r\n",
                b"<VAR A=1>" * 5000 + b"\r\n<MEMO>\r\n" + b"\x00\xff" * 1000,
                b"<TEMPLATE FILE=\"/dev/zero\">\r\n<SUBJECT CONTENT=\"" + b"\x81" * 70000 + b"\">"]
        self.d.config(SaveLog=1)
        for data in junk:
            with self.subTest(size=len(data)):
                cmd = self.d.write("cmd.txt", data)
                r = self.d.run(cmd, "/SAVE", self.d.file("out.htm"), timeout=30)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(self.d.log_lines()[-1], "End with errors.")


if __name__ == "__main__":
    unittest.main()
