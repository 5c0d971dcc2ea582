""""-" as the command file: the command file comes from standard input, nothing is deleted, and
relative file names in it are taken from the working directory."""
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from peer import PeerTestCase
from qorrun import program_env, wait_until_signals_are_caught


class CommandFileFromStandardInput(PeerTestCase):
    def run_piped(self, text, *args, cwd=None):
        env = program_env()
        return subprocess.run([self.d.file("qorSendM"), "-", *args], input=text.encode(),
                              cwd=cwd or self.d.path, env=env, capture_output=True, timeout=60)

    def test_a_piped_command_file_sends_and_relative_files_come_from_the_working_directory(self):
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, From="robot@example.com")
        work = tempfile.mkdtemp(prefix="qor_cwd_")
        self.addCleanup(shutil.rmtree, work, True)
        with open(os.path.join(work, "report.csv"), "w") as f:
            f.write("a;b\n")
        r = self.run_piped('<TO EMAIL="a@example.com">\n<MESSAGE CONTENT="hi">\n'
                           '<ATTACHMENT FILE="report.csv">\n', "/EXITCODE", "/NOERROR", cwd=work)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        [(msg, env)] = peer.messages()
        self.assertEqual(env["rcpt_tos"], ["a@example.com"])
        parts = list(msg.iter_attachments())
        self.assertEqual([p.get_filename() for p in parts], ["report.csv"])
        self.assertEqual(parts[0].get_payload(decode=True), b"a;b\n")
        self.assertEqual(sorted(os.listdir(work)), ["report.csv"], "nothing deleted or added")

    def test_an_empty_pipe_is_a_command_file_without_recipients(self):
        self.d.config(Host="127.0.0.1", Port=9)
        r = self.run_piped("", "/EXITCODE", "/NOERROR")
        self.assertNotEqual(r.returncode, 66, "standard input was read, not looked up as a file")

    def test_a_signal_ends_a_run_still_waiting_for_its_command_file(self):
        env = program_env()
        p = subprocess.Popen([self.d.file("qorSendM"), "-", "/EXITCODE"], stdin=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=self.d.path, env=env)
        self.addCleanup(p.stdin.close)
        wait_until_signals_are_caught(p.pid)
        p.terminate()
        self.assertEqual(p.wait(timeout=10), -signal.SIGTERM)
        self.assertIn(b"Interrupted while reading standard input", p.stderr.read())
        p.stderr.close()


if __name__ == "__main__":
    unittest.main()
