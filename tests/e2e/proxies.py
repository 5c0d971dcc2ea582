"""Real proxies from Debian for whole-program tests, started on loopback with a private
configuration (no system service): microsocks (SOCKS 5), tinyproxy (HTTP CONNECT) and dante
(SOCKS 4, 4A and 5)."""
import os
import shutil
import socket
import subprocess
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Proxy:
    def __init__(self, kind, user=None, password=None, connect_port=None):
        self.dir = tempfile.mkdtemp(prefix="qor_proxy_")
        self.port = free_port()
        if kind == "microsocks":
            args = ["/usr/bin/microsocks", "-i", "127.0.0.1", "-p", str(self.port)]
            if user:
                args += ["-u", user, "-P", password]
        elif kind == "tinyproxy":
            conf = ["Port %d" % self.port, "Listen 127.0.0.1", "Timeout 30", "MaxClients 20",
                    "Allow 127.0.0.1", "ConnectPort %d" % connect_port]
            if user:
                conf.append("BasicAuth %s %s" % (user, password))
            args = ["/usr/bin/tinyproxy", "-d", "-c", self.write("tinyproxy.conf", conf)]
        else:
            conf = ["logoutput: " + os.path.join(self.dir, "proxy.log"),
                    "internal: 127.0.0.1 port = %d" % self.port, "external: 127.0.0.1",
                    "clientmethod: none", "socksmethod: none"]
            if os.geteuid() == 0:
                conf.append("user.unprivileged: nobody")
            conf += ["client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }",
                     "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }"]
            args = ["/usr/sbin/danted", "-f", self.write("danted.conf", conf),
                    "-p", os.path.join(self.dir, "danted.pid"), "-N", "1"]
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and self.proc.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.025)
        self.stop()
        raise RuntimeError("%s did not start" % kind)

    def write(self, name, lines):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
