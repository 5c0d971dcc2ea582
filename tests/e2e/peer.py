"""Starts the test SMTP server (tests/peer/smtp_peer.py) for a whole-program test."""
import email
import email.policy
import glob
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from qorrun import ProgramDir

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peer", "smtp_peer.py")


class Peer:
    def __init__(self, *options):
        self.dir = tempfile.mkdtemp(prefix="qor_peer_")
        self.proc = subprocess.Popen(["/usr/bin/python3", PEER, "--dir", self.dir, *options],
                                     stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("PORT "):
            self.stop()
            raise RuntimeError("test SMTP server did not start: %r" % line)
        self.port = int(line.split()[1])

    def raw_messages(self):
        names = sorted(glob.glob(os.path.join(self.dir, "msg-*.eml")),
                       key=lambda n: int(n.rsplit("-", 1)[1].split(".")[0]))
        out = []
        for n in names:
            with open(n, "rb") as f:
                raw = f.read()
            with open(n[:-4] + ".json") as f:
                out.append((raw, json.load(f)))
        return out

    def messages(self):
        """(message parsed by Python's email package, envelope) for every message received."""
        return [(email.message_from_bytes(raw, policy=email.policy.default), env)
                for raw, env in self.raw_messages()]

    def commands(self):
        path = os.path.join(self.dir, "commands.log")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace").splitlines()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class PeerTestCase(unittest.TestCase):
    """A test with a program directory of its own (self.d) and the test servers it starts
    (through start_peer, or one set as self.peer), all removed after it."""

    def setUp(self):
        self.d = ProgramDir()
        self.peers = []

    def tearDown(self):
        one = self.__dict__.get("peer")  # a subclass may name a method peer
        for p in self.peers + ([one] if isinstance(one, Peer) else []):
            p.stop()
        self.d.cleanup()

    def start_peer(self, *options):
        p = Peer(*options)
        self.peers.append(p)
        return p
