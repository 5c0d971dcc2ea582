"""Nothing lost: a run that does not deliver keeps its message in the queue (portable copy:
queue/ in the program directory), whole and in the state its failure gives; a flush sends it
again byte for byte, once, over one connection for many; uncertain and failed messages wait for
a flush that names them."""
import os
import signal
import subprocess
import time
import unittest

from peer import Peer, PeerTestCase
from qorrun import SLOWDOWN, program_env, queue_line, scramble
from rawsmtp import RawSmtpServer, closed_port

MESSAGE = ['<FROM EMAIL="robot@example.com">', '<TO EMAIL="ann@example.com">',
           '<SUBJECT CONTENT="Kept">', '<MESSAGE CONTENT="not lost">']


class Queue(PeerTestCase):
    def configure(self, port, **keys):
        settings = dict(Host="127.0.0.1", Port=port, From="robot@example.com", SaveLog=1,
                        Timeout=3)
        settings.update(keys)
        self.d.config(**settings)

    def send(self, *switches, lines=MESSAGE):
        cmd = self.d.write("cmd.txt", "\r\n".join(lines) + "\r\n")
        r = self.d.run(cmd, "/EXITCODE", "/NOERROR", *switches, timeout=60 * SLOWDOWN)
        return r.returncode

    def qor(self, *args):
        return subprocess.run([self.d.file("qorSendM"), *args], cwd=self.d.path,
                              env=program_env(), capture_output=True, timeout=120 * SLOWDOWN)

    def entries(self, drafts=False):
        """{id: (state, message bytes)} of the queue; drafts: a killed run's unfinished draft
        may be there (no entry: a flush clears it once it is an hour old)."""
        out = {}
        qdir = self.d.file("queue")
        if not os.path.isdir(qdir):
            return out
        for name in sorted(os.listdir(qdir)):
            path = os.path.join(qdir, name)
            if name.startswith("tmp.") and drafts:
                continue
            self.assertFalse(name.startswith("tmp."), "no draft left behind")
            if not os.path.exists(os.path.join(path, "entry")):
                continue  # removed, or being removed: the record goes first
            with open(os.path.join(path, "entry")) as f:
                state = [l.split("=", 1)[1] for l in f.read().splitlines()
                         if l.startswith("State=")][0]
            with open(os.path.join(path, "message.eml"), "rb") as f:
                out[name] = (state, f.read())
        return out

    def test_each_kind_of_failure_keeps_the_message_with_its_state_and_status(self):
        # (what, the server's options (None: nothing listens), configuration keys, the state,
        # the status with /EXITCODE, how a flush sends it once mended)
        all_, named = ["--flush", "--all"], ["--flush", "ID"]
        cases = [
            ("connection refused", None, {}, "deferred", 75, all_),
            ("450 at RCPT", ["--defer-rcpt", "ann@example.com"], {}, "deferred", 75, all_),
            ("550 at RCPT", ["--refuse-rcpt", "ann@example.com"], {}, "failed", 76, named),
            ("554 to DATA", ["--refuse-data"], {}, "failed", 76, named),
            ("connection dropped", ["--drop-after", "MAIL"], {}, "deferred", 75, all_),
            ("a TLS failure", [], {"UseSSL": 1, "SSLType": 1}, "failed", 76, named),
            ("a failed PasswordCommand", [], {"Auth": 1, "Username": "u",
                                              "PasswordCommand": "exit 3"}, "failed", 77, named),
        ]
        for what, options, keys, state, status, flush in cases:
            with self.subTest(what):
                for p in self.peers:
                    p.stop()
                self.peers = []
                port = self.start_peer(*options).port if options is not None else closed_port()
                self.configure(port, **keys)
                self.assertEqual(self.send(), status)
                [(qid, (got_state, kept))] = self.entries().items()
                self.assertEqual(got_state, state)
                self.assertIn(b"Subject: Kept", kept)
                self.assertIn("The message is kept in the queue as %s (%s)" % (qid, state),
                              queue_line(self.d.log_lines()))
                # A plain flush leaves a failed message alone; mended, it goes out once.
                if state == "failed":
                    self.qor("--flush", "--all")
                    self.assertEqual(len(self.entries()), 1)
                good = self.start_peer()
                self.configure(good.port)
                r = self.qor(*[qid if a == "ID" else a for a in flush])
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                [(raw, env)] = good.raw_messages()
                self.assertEqual(raw.replace(b"\r\n", b"\n"), kept.replace(b"\r\n", b"\n"),
                                 "byte for byte the kept message")
                self.assertEqual(env["rcpt_tos"], ["ann@example.com"])
                self.assertEqual(self.entries(), {})
                self.qor("--flush", "--all")
                self.assertEqual(len(good.messages()), 1, "delivered once")
                os.remove(self.d.file("qoremail.log"))

    def test_no_reply_after_the_final_dot_leaves_it_uncertain_and_unsent_by_a_flush(self):
        server = RawSmtpServer(silent_after_dot=True)
        self.addCleanup(server.close)
        self.configure(server.port, Timeout=2)
        self.assertEqual(self.send(), 79)
        [(qid, (state, _))] = self.entries().items()
        self.assertEqual(state, "uncertain")
        good = self.start_peer()
        self.configure(good.port)
        self.qor("--flush")
        self.qor("--flush", "--all")
        self.assertEqual(good.messages(), [], "never resent on its own")
        self.assertEqual(self.qor("--flush", qid).returncode, 0)
        self.assertEqual(len(good.messages()), 1)

    def test_sigkill_during_data_leaves_a_whole_entry_that_a_flush_delivers_once(self):
        slow = self.start_peer("--throttle", "200000")
        self.configure(slow.port, Timeout=30)
        # Larger than the socket buffers take, so the final dot waits for the slow server.
        self.d.write("big.bin", os.urandom(8 << 20))
        cmd = self.d.write("cmd.txt", "\r\n".join(MESSAGE + [
            '<ATTACHMENT FILE="%s">' % self.d.file("big.bin")]) + "\r\n")
        proc = self.d.start(cmd)
        deadline = time.monotonic() + 30 * SLOWDOWN
        while "DATA" not in slow.commands() and time.monotonic() < deadline:
            time.sleep(0.01)
        proc.send_signal(signal.SIGKILL)
        proc.wait(timeout=30)
        proc.stderr.close()
        [(qid, (state, kept))] = self.entries().items()
        self.assertEqual(state, "sending", "as the killed run left it")
        # The kernel may have taken the whole message, final dot included, before the kill: then
        # the server may have it, and only a flush that names it sends it again.
        dot_gone = os.path.exists(os.path.join(self.d.file("queue"), qid, "dot"))
        good = self.start_peer()
        self.configure(good.port)
        self.assertEqual(self.qor("--flush", "--all").returncode, 0)
        if dot_gone:
            self.assertEqual(good.messages(), [], "uncertain: not sent on its own")
            self.assertEqual(self.qor("--flush", qid).returncode, 0)
        [(raw, _)] = good.raw_messages()
        self.assertEqual(raw.replace(b"\r\n", b"\n"), kept.replace(b"\r\n", b"\n"))
        self.assertEqual(self.entries(), {})

    def test_a_thousand_queued_runs_go_out_over_ten_connections_each_once(self):
        from concurrent.futures import ThreadPoolExecutor
        good = self.start_peer()
        self.configure(good.port)
        total = 1000

        def queue_one(i):
            lines = [l.replace("Kept", "Kept %d" % i) for l in MESSAGE]
            cmd = self.d.write("cmd%d.txt" % i, "\r\n".join(lines) + "\r\n")
            return self.d.run(cmd, "/EXITCODE", "/QUEUE").returncode

        with ThreadPoolExecutor(4) as pool:
            self.assertEqual(set(pool.map(queue_one, range(total))), {0})
        self.assertEqual(good.commands(), [], "/QUEUE connects to nothing")
        listing = self.qor("--queue").stdout.decode().splitlines()
        self.assertEqual(len(listing), total)
        self.assertTrue(all(" deferred " in l and "subject=\"Kept " in l for l in listing))
        flushes = [subprocess.Popen([self.d.file("qorSendM"), "--flush", "--all"],
                                    cwd=self.d.path, env=program_env(), stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE) for _ in range(2)]
        for f in flushes:
            f.communicate(timeout=120 * SLOWDOWN)
        subjects = sorted(m["Subject"] for m, _ in good.messages())
        self.assertEqual(subjects, sorted("Kept %d" % i for i in range(total)), "each once")
        greetings = [c for c in good.commands() if c.split()[0].upper() in ("HELO", "EHLO")]
        # 100 a connection (MaxPerConnection); two flushes at once may split a group.
        self.assertLessEqual(len(greetings), 12)
        self.assertEqual(self.qor("--queue").stdout.decode().strip().split(" (")[0],
                         "The queue is empty")

    def test_sigkill_at_any_moment_loses_no_message_and_a_flush_never_sends_one_twice(self):
        import random
        rnd = random.Random(11)
        good = self.start_peer()
        self.configure(good.port)
        runs = 40
        for i in range(runs):
            lines = [l.replace("Kept", "Kept %d" % i) for l in MESSAGE]
            cmd = self.d.write("cmd%d.txt" % i, "\r\n".join(lines) + "\r\n")
            proc = self.d.start(cmd)
            time.sleep(rnd.uniform(0, 0.03) * SLOWDOWN)
            proc.send_signal(signal.SIGKILL)
            proc.wait(timeout=30)
            proc.stderr.close()
        subject = lambda raw: raw.split(b"Subject: ", 1)[1].split(b"\r\n", 1)[0].decode()
        delivered = [m["Subject"] for m, _ in good.messages()]
        kept = {qid: (state, subject(raw))
                for qid, (state, raw) in self.entries(drafts=True).items()}
        for i in range(runs):
            name = "Kept %d" % i
            where = (os.path.exists(self.d.file("cmd%d.txt" % i)),
                     [s for s, subj in kept.values() if subj == name], delivered.count(name))
            with self.subTest(run=i, where=where):
                # Still to be sent by its caller, or kept whole, or delivered: never lost.
                self.assertTrue(where[0] or where[1] or where[2], "lost")
                self.assertLessEqual(where[2], 1)
                if where[2]:
                    self.assertNotIn("deferred", where[1], "delivered and yet deferred")
        self.qor("--flush", "--all")
        again = [m["Subject"] for m, _ in good.messages()]
        for i in range(runs):
            self.assertLessEqual(again.count("Kept %d" % i), 1, "sent twice")
        states = [s for s, _ in self.entries(drafts=True).values()]
        self.assertTrue(all(s == "uncertain" for s in states), states)

    def test_a_plain_flush_sends_a_due_message_only_within_retry(self):
        good = self.start_peer()
        self.configure(good.port)
        self.assertEqual(self.send("/QUEUE"), 0)
        self.qor("--flush")
        self.assertEqual(good.messages(), [], "Retry=0: left for --flush --all")
        self.configure(good.port, Retry="2d")
        self.assertEqual(self.qor("--flush").returncode, 0)
        self.assertEqual(len(good.messages()), 1)
        self.assertEqual(self.entries(), {})

    def test_the_summary_log_gets_one_line_a_run_that_scripts_can_split(self):
        import shlex
        good = self.start_peer()
        summary = self.d.file("summary.log")
        self.configure(good.port, SummaryLog=summary)
        self.assertEqual(self.send("/EXITCODE"), 0)
        self.configure(closed_port(), SummaryLog=summary)
        self.assertEqual(self.send("/EXITCODE"), 75)
        with open(summary) as f:
            lines = [dict(w.split("=", 1) for w in shlex.split(l)) for l in f.read().splitlines()]
        self.assertEqual([(l["outcome"], l["status"]) for l in lines],
                         [("sent", "0"), ("deferred", "75")])
        self.assertEqual(lines[0]["from"], "robot@example.com")
        self.assertEqual(lines[0]["recipients"], "ann@example.com")
        self.assertTrue(lines[0]["reply"].startswith("250"), lines[0])
        self.assertGreater(int(lines[0]["size"]), 100)
        self.assertEqual(list(self.entries()), [lines[1]["queue"]])

    def test_drop_removes_a_message_and_names_one_that_is_not_there(self):
        self.configure(closed_port())
        self.send()
        [qid] = self.entries()
        r = self.qor("--drop", qid, "20200101T000000-00000000")
        self.assertEqual(r.returncode, 67)
        self.assertIn(("%s dropped" % qid).encode(), r.stdout)
        self.assertEqual(self.entries(), {})


if __name__ == "__main__":
    unittest.main()
