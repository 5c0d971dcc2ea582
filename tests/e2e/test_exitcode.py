"""The exit status: 0 whatever happens, unless "/EXITCODE" asks it to tell the outcome."""
import os
import unittest

from peer import Peer
from qorrun import ProgramDir
from rawsmtp import closed_port

MESSAGE = ['<FROM EMAIL="robot@example.com">', '<TO EMAIL="ann@example.com">',
           '<SUBJECT CONTENT="Outcome">', '<MESSAGE CONTENT="Hello">']


# name, expected status with /EXITCODE, peer options (None: no peer), configuration keys,
# extra command-file lines, extra parameters. "{port}" is the peer's port, "{dir}" the program
# directory, "{cmd}" the command file.
CASES = [
    ("sent", 0, [], {}, [], []),
    ("template saved instead of sent", 0, None, {}, [], ["/SAVE", "{dir}/out.htm"]),
    ("command file missing", 66, None, {}, [], ["@missing"]),
    # Reading the process's own memory from offset 0 fails: a file that exists but cannot be read.
    ("command file unreadable", 66, None, {}, [], ["@/proc/self/mem", "/NODEL"]),
    ("configuration cannot be created", 78, None, {}, [], ["/CFG", "/no/such/dir/cfg"]),
    ("password key file unusable", 78, [], {"Password": "x"}, [], ["@key"]),
    ("TLS mode that does not exist", 78, [], {"UseSSL": 1, "SSLType": 7}, [], []),
    # Nothing refused these messages for good: they wait in the queue, and the status says "try
    # again later" as sendmail's does for a queued message.
    ("host not found", 75, None, {"Host": "no-such-host.invalid"}, [], []),
    ("connection refused", 75, None, {"Port": "@closed"}, [], []),
    ("connection dropped", 75, ["--drop-after", "MAIL"], {}, [], []),
    ("server silent past the timeout", 75, ["--silent"], {"Timeout": 1}, [], []),
    ("authentication refused", 77, ["--user", "u", "--password", "right"],
     {"Auth": 1, "Username": "u"}, [], []),
    ("recipient deferred", 75, ["--defer-rcpt", "ann@example.com"], {}, [], []),
    ("recipient refused", 76, ["--refuse-rcpt", "ann@example.com"], {}, [], []),
    ("data refused", 76, ["--refuse-data"], {}, [], []),
    ("attachment unreadable during DATA", 74, [], {}, ['<ATTACHMENT FILE="/proc/self/mem">'],
     []),
    # The status tells what happened to the mail: a retrying caller must not send it twice.
    ("log file cannot be written", 0, [], {"SaveLog": 1}, [], ["/LOG", "/no/such/dir/x.log"]),
    ("configuration exists but cannot be read", 78, [], {}, [], ["@cfgdir"]),
    ("/LOGEMAIL address with a line break", 64, [], {}, [], ["/LOGEMAIL", "a@b.c\r\nRSET"]),
    ("/EML without a file name", 64, [], {}, [], ["/NODEL", "/EML", ""]),
    ("/STRICT and a command file that draws a warning", 65, [], {}, ['<SUBJET CONTENT="x">'],
     ["/STRICT"]),
    ("/STRICT and a clean command file", 0, [], {}, [], ["/STRICT"]),
]


class ExitStatus(unittest.TestCase):
    def run_case(self, options, keys, lines, params, exitcode):
        d = ProgramDir()
        peer = Peer(*options) if options is not None else None
        try:
            cfg = {"Host": "127.0.0.1", "Port": peer.port if peer else closed_port(),
                   "From": "robot@example.com"}
            cfg.update(keys)
            if cfg["Port"] == "@closed":
                cfg["Port"] = closed_port()
            d.config(**cfg)
            cmd = d.write("cmd.txt", "\r\n".join(MESSAGE + lines) + "\r\n")
            args = [cmd]
            for p in params:
                if p == "@key":
                    d.write("qorEmail.key", "ABC\r\n")
                elif p == "@cfgdir":
                    os.mkdir(d.file("conf.dat"))
                    args += ["/CFG", d.file("conf.dat")]
                elif p.startswith("@"):
                    args[0] = p[1:]
                else:
                    args.append(p.format(dir=d.path))
            if exitcode:
                args.append("/EXITCODE")
            return d.run(*args, timeout=60).returncode
        finally:
            if peer:
                peer.stop()
            d.cleanup()

    def test_each_outcome_has_its_status_with_exitcode_and_0_without(self):
        for name, status, options, keys, lines, params in CASES:
            with self.subTest(outcome=name):
                self.assertEqual(self.run_case(options, keys, lines, params, True), status)
                self.assertEqual(self.run_case(options, keys, lines, params, False), 0)

    def test_the_settings_make_exitcode_and_strict_the_users_default(self):
        d = ProgramDir()
        try:
            d.config(ExitCode=1)
            self.assertEqual(d.run("missing.txt").returncode, 66)
            d.config(ExitCode=1, Strict=1, Host="127.0.0.1", Port=closed_port())
            cmd = d.write("cmd.txt", '<SUBJET CONTENT="x">\r\n<TO EMAIL="a@example.com">\r\n')
            self.assertEqual(d.run(cmd).returncode, 65)
            self.assertTrue(os.path.exists(cmd), "refused and kept, as with /STRICT")
        finally:
            d.cleanup()

    def test_exitcode_is_matched_without_regard_to_case(self):
        d = ProgramDir()
        try:
            self.assertEqual(d.run("missing.txt", "/exitCode").returncode, 66)
        finally:
            d.cleanup()


if __name__ == "__main__":
    unittest.main()
