"""The log file: only a regular file of the user's own is written to, whatever was planted at its
path, and runs that share one keep every line whole and named by its run."""
import os
import re
import stat
import subprocess
import time
import unittest

from peer import PeerTestCase
from qorrun import program_env

VICTIM = b"alias ls='ls --color'\n"

# "[" date " " time " " run "] " message: the run is the process id.
LINE = re.compile(r"\[\d\d/[^ /\]]+/\d\d \d\d:\d\d:\d\d (\d+)\] (.*)")
STAMP = re.compile(r"\[\d\d/[^ /\]]+/\d\d \d\d:\d\d:\d\d")


# Each makes what stands at path, in a directory of its own (dir) that also holds victim.rc.
def users_own_file(dir, path):
    pass


def symlink_to_victim(dir, path):
    os.symlink(os.path.join(dir, "victim.rc"), path)


def dangling_symlink(dir, path):
    os.symlink(os.path.join(dir, "nowhere.log"), path)


def fifo(dir, path):
    os.mkfifo(path)


def fifo_with_a_reader(dir, path):
    os.mkfifo(path)
    return os.open(path, os.O_RDONLY | os.O_NONBLOCK)


def directory(dir, path):
    os.mkdir(path)


def device(dir, path):
    pass


def hard_link_to_victim(dir, path):
    os.link(os.path.join(dir, "victim.rc"), path)


def another_users_file(dir, path):
    with open(path, "wb") as f:
        f.write(b"planted\r\n")
    os.chmod(path, 0o666)
    os.chown(path, 65534, 65534)


def through_a_linked_directory(dir, path):
    os.mkdir(os.path.join(dir, "real"))
    os.symlink(os.path.join(dir, "real"), os.path.join(dir, "linked"))


class LogFilePaths(PeerTestCase):
    def setUp(self):
        super().setUp()
        self.peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=self.peer.port, SaveLog=1, From="robot@example.com")

    def command_file(self):
        return self.d.write("cmd.txt", '<TO EMAIL="ann@example.com">\r\n<SUBJECT CONTENT="Invoice">'
                                       '\r\n<MESSAGE CONTENT="Hello">\r\n')

    def test_a_log_path_that_is_no_file_of_the_users_own_is_refused_and_the_mail_still_goes(self):
        # (what stands at the path, how it is made, the reason on standard error or None for a
        # usable log, the path used when it is not "x.log")
        cases = [
            ("the user's own file", users_own_file, None, None),
            ("a symbolic link to a file of the user's", symlink_to_victim, "a symbolic link", None),
            ("a symbolic link to nothing", dangling_symlink, "a symbolic link", None),
            ("a FIFO nobody reads", fifo, "not a regular file", None),
            ("a FIFO with a reader", fifo_with_a_reader, "not a regular file", None),
            ("a directory", directory, "not a regular file", None),
            ("a device", device, "not a regular file", "/dev/null"),
            ("a second name of a file of the user's", hard_link_to_victim,
             "a hard link (the file has another name)", None),
            ("another user's file writable by all", another_users_file, "owned by another user",
             None),
            # Only the last component is held to this: a linked directory is the user's choice.
            ("a file in a linked directory", through_a_linked_directory, None, "linked/x.log"),
        ]
        for n, (what, make, reason, where) in enumerate(cases):
            with self.subTest(what):
                if make is another_users_file and os.geteuid() != 0:
                    continue  # only root can give a file away
                dir = self.d.file("case%d" % n)
                os.mkdir(dir)
                victim = os.path.join(dir, "victim.rc")
                with open(victim, "wb") as f:
                    f.write(VICTIM)
                path = where if where and where.startswith("/") else os.path.join(
                    dir, where or "x.log")
                reader = make(dir, path)
                if reader is not None:
                    self.addCleanup(os.close, reader)
                before = os.lstat(path) if os.path.lexists(path) else None
                sent = len(self.peer.messages())
                start = time.monotonic()
                r = self.d.run(self.command_file(), "/LOG", path, "/EXITCODE", timeout=30)
                self.assertLess(time.monotonic() - start, 10, "nothing waits for a reader")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(len(self.peer.messages()), sent + 1, "the mail went")
                err = r.stderr.decode()
                if reason is None:
                    self.assertEqual(err, "")
                    with open(path, "rb") as f:
                        self.assertTrue(f.read().endswith(b"] Email sended!\r\n"))
                else:
                    self.assertEqual(err, f"qorSendM: Unable to open log file {path}: {reason}\n")
                    after = os.lstat(path)
                    self.assertEqual((after.st_mode, after.st_uid, after.st_size),
                                     (before.st_mode, before.st_uid, before.st_size))
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), VICTIM)
                self.assertFalse(os.path.lexists(os.path.join(dir, "nowhere.log")))
                if reader is not None:
                    self.assertEqual(os.read(reader, 100), b"", "nothing reached the reader")


class SharedLogFile(PeerTestCase):
    def test_forty_runs_with_long_subjects_keep_every_line_whole_and_named_by_its_run(self):
        peer = self.start_peer()
        self.d.config(Host="127.0.0.1", Port=peer.port, SaveLog=1, From="robot@example.com")
        log = self.d.file("shared.log")
        runs = 40
        subjects = ["run%02d " % i + " ".join("w%02d%04d" % (i, k) for k in range(2800))
                    for i in range(runs)]  # about 22 KB each
        procs = {}
        for i, subject in enumerate(subjects):
            cmd = self.d.write("cmd%02d.txt" % i, '<TO EMAIL="ann@example.com">\r\n'
                               f'<SUBJECT CONTENT="{subject}">\r\n<MESSAGE CONTENT="Hi">\r\n')
            p = subprocess.Popen([self.d.file("qorSendM"), cmd, "/LOG", log], cwd=self.d.path,
                                 env=program_env(), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            procs[str(p.pid)] = (p, subject)
        for p, _ in procs.values():
            self.assertEqual(p.wait(timeout=120), 0)
        data = self.d.read("shared.log").decode("cp1252")
        self.assertTrue(data.endswith("\r\n"))
        by_run = {}
        for line in data.split("\r\n")[:-1]:
            m = LINE.fullmatch(line)
            self.assertTrue(m, "a torn line: %r" % line[:200])
            self.assertIsNone(STAMP.search(m.group(2)), "two lines run into one: %r" % line[:200])
            by_run.setdefault(m.group(1), []).append(m.group(2))
        self.assertEqual(sorted(by_run), sorted(procs), "every line names its run")
        for pid, lines in by_run.items():
            subject = procs[pid][1]
            self.assertEqual(lines[0], "QOREMAIL: Ver. 4.00")
            self.assertEqual([line for line in lines if line.startswith("SUBJECT:")],
                             ["SUBJECT:" + subject])
            self.assertEqual(lines[-1], "Email sended!")
        self.assertEqual(len(peer.messages()), runs)


if __name__ == "__main__":
    unittest.main()
