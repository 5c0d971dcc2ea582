"""qorSendM against runaway templates, files that change while they are sent, long lines,
unusable log files and signals."""
import os
import resource
import signal
import subprocess
import time
import unittest

from peer import PeerTestCase
from qorrun import SLOWDOWN, program_env, without_queue_lines

LIMIT_LINE = "Template variables: substitution limit reached, some values were left out."


def wait_for(predicate, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.005)
    return False


def has_open(pid, path):
    """Whether process pid holds path open."""
    fds = "/proc/%d/fd" % pid
    try:
        return any(os.readlink(os.path.join(fds, fd)) == path for fd in os.listdir(fds))
    except OSError:
        return False


def wait4(proc, timeout=60):
    """Return code and resource use of proc alone."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            return proc.returncode, usage
        time.sleep(0.01)
    proc.kill()
    raise AssertionError("qorSendM did not end")


class Robustness(PeerTestCase):
    def peer(self, *options):
        p = self.start_peer(*options)
        self.d.config(Host="127.0.0.1", Port=p.port, From="robot@example.com", SaveLog=1,
                      Timeout=5)
        return p

    def test_forty_nested_memos_end_fast_with_the_limit_line(self):
        # Each memo holds two markers of the next: 2^40 copies of the last one if unbounded. (A
        # ">" before the first "<" keeps the reader from taking the memo line for a tag.)
        self.d.config(SaveLog=1)
        tpl = self.d.write("t.htm", "<html><body><?M1?></body></html>\r\n")
        lines = ["<EMAIL TYPE=HTML>", f'<TEMPLATE FILE="{tpl}">']
        for i in range(1, 41):
            lines += [f"<MEMO M{i}>",
                      f"> <?M{i + 1}?> and <?M{i + 1}?>" if i < 40 else "leaf", "<ENDMEMO>"]
        cmd = self.d.write("cmd.txt", "\r\n".join(lines) + "\r\n")
        proc = self.d.start(cmd, "/SAVE", self.d.file("out.htm"))
        code, usage = wait4(proc)
        proc.stderr.close()
        self.assertEqual(code, 0)
        self.assertLess(usage.ru_utime + usage.ru_stime, 1.0 * SLOWDOWN, "CPU seconds")
        self.assertIn(LIMIT_LINE, self.d.log_lines())
        self.assertLess(os.path.getsize(self.d.file("out.htm")), 20 << 20)

    def attachment_run(self, change):
        """Sends an 8 MiB attachment through a slow server; change(path) runs once the file is
        open for sending."""
        p = self.peer("--throttle", "4000000")
        data = os.urandom(8 << 20)
        att = self.d.write("data.bin", data)
        cmd = self.d.write("cmd.txt", '<TO EMAIL="a@example.com">\r\n<MESSAGE CONTENT="x">\r\n'
                                      f'<ATTACHMENT FILE="{att}">\r\n')
        proc = self.d.start(cmd)
        self.assertTrue(wait_for(lambda: has_open(proc.pid, att)), "attachment never opened")
        change(att)
        self.assertEqual(proc.wait(timeout=60), 0)
        proc.stderr.close()
        return p, data

    def test_attachment_truncated_while_it_is_read_never_leaves_a_broken_message(self):
        # The message is composed into the queue before the connection: the change lands while
        # the attachment is read (the run fails and sends nothing) or after (the copy taken
        # before it goes out whole).
        p, data = self.attachment_run(lambda path: os.truncate(path, 1000))
        log = self.d.log_lines()
        failed = [l for l in log if "changed while it was sent" in l]
        if failed:
            self.assertIn(self.d.file("data.bin"), failed[0])
            self.assertEqual(p.messages(), [], "the server got nothing")
            self.assertEqual(p.commands(), [])
            self.assertNotIn("Email sended!", log)
        else:
            [(msg, _)] = p.messages()
            self.assertEqual(list(msg.iter_parts())[1].get_payload(decode=True), data)

    def test_attachment_grown_during_the_upload_goes_out_at_its_opened_size(self):
        def grow(path):
            with open(path, "ab") as f:
                f.write(b"more" * 1000)
        p, data = self.attachment_run(grow)
        [(msg, _)] = p.messages()
        [_, part] = list(msg.iter_parts())
        self.assertEqual(part.get_payload(decode=True), data)
        log = self.d.log_lines()
        self.assertIn("Email sended!", log)
        # Said when the growth came while the copy was read; later it changes nothing.
        grew = [l for l in log if "grew while it was sent" in l]
        self.assertIn(grew, ([], [f"File: {self.d.file('data.bin')} grew while it was sent; "
                                  f"only the {8 << 20} bytes it held when opened were sent"]))

    def test_a_3000_character_line_passes_a_strict_server_whole(self):
        # aiosmtpd answers "500 Line too long" to any line over 1,000 bytes.
        p = self.peer()
        words = " ".join("word%04d" % i for i in range(334))  # 3,005 characters
        solid = "x" * 3000  # no break character at all: cut hard
        self.d.write("cmd.txt", '<TO EMAIL="a@example.com">\r\n'
                                f"<MEMO>\r\n{words}\r\n{solid}\r\n<ENDMEMO>\r\n")
        r = self.d.run(self.d.file("cmd.txt"))
        self.assertEqual(r.returncode, 0)
        [(raw, _)] = p.raw_messages()
        body = raw.split(b"\r\n\r\n", 1)[1].decode()
        self.assertTrue(all(len(line) <= 998 for line in raw.split(b"\r\n")))
        lines = body.split("\r\n")
        w = [i for i, line in enumerate(lines) if line.startswith("word")]
        self.assertEqual(" ".join(lines[w[0]:w[-1] + 1]).split(), words.split())
        x = [line for line in lines if line.startswith("x")]
        self.assertEqual([len(line) for line in x], [998, 998, 998, 6])

    def test_a_log_file_that_fails_is_reported_on_standard_error(self):
        os.mkdir(self.d.file("logdir"))
        # A device is no log file; a full disk is a regular file under a file-size limit.
        cases = [(self.d.file("logdir"), "Unable to open log file"),
                 (self.d.file("missing/x.log"), "Unable to open log file"),
                 ("/dev/full", "Unable to open log file"),
                 (self.d.file("full.log"), "Unable to write to log file")]
        self.d.config(Host="127.0.0.1", Port=1, SaveLog=1, Timeout=5)

        def full_disk():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (0, resource.RLIM_INFINITY))

        for path, text in cases:
            with self.subTest(path=path):
                cmd = self.d.write("cmd.txt", '<TO EMAIL="a@example.com">\r\n')
                r = subprocess.run([self.d.file("qorSendM"), cmd, "/LOG", path], cwd=self.d.path,
                                   env=program_env(), stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=60,
                                   preexec_fn=full_disk if path.endswith("full.log") else None)
                self.assertEqual(r.returncode, 0)
                err = r.stderr.decode().splitlines()
                self.assertEqual(len([e for e in err if text in e]), 1, err)
                self.assertIn(path, err[0])

    def test_a_signal_during_data_ends_the_run_in_order_and_by_that_signal(self):
        for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signo.name):
                for p in self.peers:
                    p.stop()
                p = self.peer("--throttle", "1000000")
                if os.path.exists(self.d.file("qoremail.log")):
                    os.remove(self.d.file("qoremail.log"))
                att = self.d.write("data.bin", os.urandom(4 << 20))
                cmd = self.d.write("cmd.txt", '<TO EMAIL="a@example.com">\r\n'
                                              f'<ATTACHMENT FILE="{att}">\r\n')
                proc = self.d.start(cmd)
                self.assertTrue(wait_for(lambda: "DATA" in p.commands()))
                proc.send_signal(signo)
                self.assertEqual(proc.wait(timeout=30), -signo)
                proc.stderr.close()
                self.assertEqual(without_queue_lines(self.d.log_lines())[-2:],
                                 [f"Interrupted (signal {int(signo)}).", "End with errors."])
                self.assertIn("DATA", p.commands())
                time.sleep(0.2)  # the server notices the reset
                self.assertEqual(p.messages(), [])

    def test_a_signal_during_the_start_up_is_not_lost(self):
        # The start-up waits for a command file that comes from standard input until the test
        # writes it; the log file opens just before. (Neither the log file nor a "/SAVE" file
        # waits for a FIFO's reader any more: a FIFO there is refused before anything is read.)
        p = self.peer()
        tpl = self.d.write("t.htm", "<html><body><?M?></body></html>\r\n")
        cases = [("stdin", signal.SIGTERM, ["-"])]
        for name, signo, args in cases:
            with self.subTest(name):
                if os.path.exists(self.d.file("qoremail.log")):
                    os.remove(self.d.file("qoremail.log"))
                cmd = "\r\n".join([
                    '<TO EMAIL="a@example.com">', "<EMAIL TYPE=HTML>", f'<TEMPLATE FILE="{tpl}">',
                    "<MEMO M>", "merged", "<ENDMEMO>", ""])
                proc = subprocess.Popen([self.d.file("qorSendM"), *args], cwd=self.d.path,
                                        env=program_env(), stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                self.assertTrue(wait_for(lambda: has_open(proc.pid, self.d.file("qoremail.log"))))
                proc.send_signal(signo)
                proc.stdin.write(cmd.encode())
                proc.stdin.close()
                self.assertEqual(proc.wait(timeout=30), -signo)
                proc.stderr.close()
                log = self.d.log_lines()
                self.assertEqual(without_queue_lines(log)[-2:], [f"Interrupted (signal {int(signo)}).",
                                            "End with errors."])
                self.assertEqual(len([line for line in log if line == "End with errors."]), 1)
                self.assertEqual(p.commands(), [])


if __name__ == "__main__":
    unittest.main()
