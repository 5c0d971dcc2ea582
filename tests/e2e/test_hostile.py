"""qorSendM against servers that never finish a reply: the time limit bounds the whole reply,
a reply of more than 1,000 lines ends the request, and the log file stays small."""
import os
import socket
import threading
import time
import unittest

from qorrun import ProgramDir

TIMEOUT = 2  # the configuration's Timeout, in seconds


def serve(mode, listener):
    """One connection: a greeting, then (after EHLO) the reply the mode asks for."""
    conn, _ = listener.accept()
    try:
        if mode == "greeting-flood":
            while True:
                conn.sendall(b"220-welcome, and welcome again\r\n" * 50)
        conn.sendall(b"220 hostile.test\r\n")
        f = conn.makefile("rb")
        if not f.readline().startswith(b"EHLO"):
            return
        if mode == "ehlo-flood":
            while True:
                conn.sendall(b"250-capability that never ends\r\n" * 50)
        elif mode == "slow":
            while True:
                conn.sendall(b"250-still thinking\r\n")
                time.sleep(0.5)
        elif mode == "1001-lines":
            conn.sendall(b"250-line\r\n" * 1001 + b"250 done at last\r\n")
            f.readline()
    except OSError:
        pass  # the client dropped the connection
    finally:
        conn.close()


class HostileServers(unittest.TestCase):
    def setUp(self):
        self.d = ProgramDir()

    def tearDown(self):
        self.d.cleanup()

    def test_replies_that_never_end(self):
        cases = [("ehlo-flood", "Step: 10 Error: 20600", "500 More than 1000 lines in the reply to EHLO"),
                 ("greeting-flood", "Step: 0 Error: 20600", "500 More than 1000 lines in the greeting"),
                 ("slow", "Step: 10 Error: 10060", "500 Timeout waiting for the reply to EHLO"),
                 ("1001-lines", "Step: 10 Error: 20600", "500 More than 1000 lines in the reply to EHLO")]
        for mode, step, reason in cases:
            with self.subTest(mode=mode):
                listener = socket.create_server(("127.0.0.1", 0))
                server = threading.Thread(target=serve, args=(mode, listener), daemon=True)
                server.start()
                log = self.d.file("qoremail.log")
                if os.path.exists(log):
                    os.remove(log)
                self.d.config(Host="127.0.0.1", Port=listener.getsockname()[1], SaveLog=1,
                              Timeout=TIMEOUT, Auth=1, Username="u", Password="p",
                              From="robot@example.com")
                cmd = self.d.write("cmd.txt", '<TO EMAIL="a@example.com">\r\n')
                start = time.monotonic()
                r = self.d.run(cmd, timeout=30)
                self.assertEqual(r.returncode, 0)
                self.assertLess(time.monotonic() - start, TIMEOUT + 5)
                lines = self.d.log_lines()
                i = lines.index("Error sending Email, " + step)
                self.assertTrue(lines[i + 1].startswith(reason), lines[i + 1])
                self.assertLess(os.path.getsize(log), 4096)
                if mode != "slow":
                    self.assertTrue(any(l.endswith("more reply lines not logged)") for l in lines))
                server.join(5)
                listener.close()


if __name__ == "__main__":
    unittest.main()
