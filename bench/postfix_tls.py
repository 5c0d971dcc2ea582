#!/usr/bin/python3
"""A private Postfix instance on loopback for timing TLS sends: STARTTLS with AUTH PLAIN on one
port, implicit TLS with AUTH PLAIN on another, a certificate from a throw-away test CA
(tests/peer/make_test_ca.sh) and a Cyrus sasldb of its own, so no system service is involved.
Every message it accepts is queued and then discarded.

The instance lives in a temporary directory (configuration, queue, password database, log), is
started with "postfix -c DIR start" and stopped with "postfix -c DIR stop". It needs root (the
master runs as root and its daemons as the postfix user) and the packages bench/setup installs.

Run alone it prints the ports, the login and the CA directory, and serves until Ctrl-C:
  bench/postfix_tls.py"""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_TEST_CA = os.path.join(HERE, "..", "tests", "peer", "make_test_ca.sh")
POSTFIX = "/usr/sbin/postfix"
SASLPASSWD2 = "/usr/sbin/saslpasswd2"
REALM = "bench.localhost"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def missing():
    """Why this instance cannot run here, or None."""
    if os.geteuid() != 0:
        return "a private Postfix instance needs root"
    for tool in (POSTFIX, SASLPASSWD2):
        if not os.access(tool, os.X_OK):
            return "%s is missing (bash bench/setup installs it)" % tool
    try:
        import pwd
        pwd.getpwnam("postfix")
    except KeyError:
        return "there is no postfix user (bash bench/setup installs Postfix)"
    return None


MAIN_CF = """\
compatibility_level = 3.6
config_directory = {etc}
queue_directory = {queue}
data_directory = {data}
meta_directory = /etc/postfix
mail_owner = postfix
setgid_group = postdrop
myhostname = localhost
mydomain = localhost
myorigin = localhost
mydestination =
local_recipient_maps =
alias_maps =
alias_database =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtpd_banner = $myhostname ESMTP bench
biff = no
# Nothing leaves the machine: every message is accepted, queued and thrown away.
default_transport = discard
relay_transport = discard
local_transport = discard
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_recipient_restrictions =
# No name service on loopback: no client name lookups, no HELO or sender checks.
smtpd_peername_lookup = no
disable_dns_lookups = yes
smtp_dns_support_level = disabled
smtpd_tls_cert_file = {pki}/server.pem
smtpd_tls_key_file = {pki}/server.key
smtpd_tls_security_level = may
smtpd_tls_auth_only = yes
smtpd_tls_loglevel = 0
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = cyrus
smtpd_sasl_path = smtpd
smtpd_sasl_local_domain = {realm}
cyrus_sasl_config_path = {etc}/sasl
maillog_file = {root}/maillog
maillog_file_prefixes = {root}
"""

# The ports of the instance and the few services a queued message needs; no chroot, so the
# daemons see the temporary directory as it is.
MASTER_CF = """\
127.0.0.1:{starttls} inet n - n - - smtpd
127.0.0.1:{implicit} inet n - n - - smtpd
  -o smtpd_tls_wrappermode=yes
  -o smtpd_tls_security_level=encrypt
pickup    unix n - n 60 1 pickup
cleanup   unix n - n - 0 cleanup
qmgr      unix n - n 300 1 qmgr
tlsmgr    unix - - n 1000? 1 tlsmgr
rewrite   unix - - n - - trivial-rewrite
bounce    unix - - n - 0 bounce
defer     unix - - n - 0 bounce
trace     unix - - n - 0 bounce
verify    unix - - n - 1 verify
flush     unix n - n 1000? 0 flush
proxymap  unix - - n - - proxymap
smtp      unix - - n - - smtp
showq     unix n - n - - showq
error     unix - - n - - error
retry     unix - - n - - error
discard   unix - - n - - discard
anvil     unix - - n - 1 anvil
scache    unix - - n - 1 scache
postlog   unix-dgram n - n - 1 postlogd
"""


def alive(pid):
    """Whether pid runs; a zombie (the daemon's parent may never reap it) does not."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


class PostfixTls:
    """The instance: ports `starttls` and `implicit` on 127.0.0.1, login `user`/`password`,
    the test CA in `pki` (ca.pem, and certs/ hashed for SSL_CERT_DIR)."""

    user = "bench@" + REALM
    password = "Bench-Pass-1"

    def __init__(self):
        why = missing()
        if why:
            raise RuntimeError(why)
        # Queue files are written and synced on every message: memory keeps a busy disk out of
        # the figures.
        parent = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
        self.root = tempfile.mkdtemp(prefix="qor_postfix_", dir=parent)
        os.chmod(self.root, 0o755)
        self.etc = os.path.join(self.root, "etc")
        self.pki = os.path.join(self.root, "pki")
        self.starttls = free_port()
        self.implicit = free_port()
        try:
            self._configure()
            self._run("start")
            self._wait_for_ports()
        except BaseException:
            self.stop()
            raise

    def _configure(self):
        subprocess.run(["bash", MAKE_TEST_CA, self.pki], check=True, capture_output=True)
        # smtpd runs as the postfix user and reads the key.
        shutil.chown(os.path.join(self.pki, "server.key"), user="postfix")
        os.makedirs(os.path.join(self.etc, "sasl"))
        fields = dict(etc=self.etc, queue=os.path.join(self.root, "queue"),
                      data=os.path.join(self.root, "data"), pki=self.pki, realm=REALM,
                      root=self.root, starttls=self.starttls, implicit=self.implicit)
        os.makedirs(fields["data"])
        os.makedirs(fields["queue"])  # "postfix check" makes what is inside
        shutil.chown(fields["data"], user="postfix")
        self._write(os.path.join(self.etc, "main.cf"), MAIN_CF.format(**fields))
        self._write(os.path.join(self.etc, "master.cf"), MASTER_CF.format(**fields))
        # Outside the configuration directory, which Postfix wants owned by root throughout.
        sasldb = os.path.join(self.root, "sasldb2")
        self._write(os.path.join(self.etc, "sasl", "smtpd.conf"),
                    "pwcheck_method: auxprop\nauxprop_plugin: sasldb\nsasldb_path: %s\n"
                    "mech_list: PLAIN LOGIN\n" % sasldb)
        name, realm = self.user.split("@")
        subprocess.run([SASLPASSWD2, "-p", "-c", "-f", sasldb, "-u", realm, name],
                       input=self.password.encode(), check=True, capture_output=True)
        shutil.chown(sasldb, user="postfix")
        os.chmod(sasldb, 0o600)

    @staticmethod
    def _write(path, text):
        with open(path, "w") as f:
            f.write(text)

    def _run(self, command):
        proc = subprocess.run([POSTFIX, "-c", self.etc, command], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)
        if proc.returncode != 0 and command == "start":
            raise RuntimeError("postfix %s failed: %s%s" % (command, proc.stderr[-500:],
                                                            self.log_tail()))

    def _wait_for_ports(self):
        deadline = time.monotonic() + 20
        for port in (self.starttls, self.implicit):
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise RuntimeError("Postfix did not listen on %d%s"
                                           % (port, self.log_tail()))
                    time.sleep(0.05)

    def log_tail(self, lines=15):
        try:
            with open(os.path.join(self.root, "maillog"), errors="replace") as f:
                return "\n" + "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def master_pid(self):
        try:
            with open(os.path.join(self.root, "queue", "pid", "master.pid")) as f:
                return int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            return None

    def stop(self):
        pid = self.master_pid()
        if pid and os.path.isfile(os.path.join(self.etc, "main.cf")):
            self._run("stop")
            for _ in range(100):  # the master leaves once its daemons have
                if not alive(pid):
                    break
                time.sleep(0.05)
            else:
                os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.root, ignore_errors=True)


def main():
    pf = PostfixTls()
    try:
        print("STARTTLS port %d, implicit TLS port %d, user %s, password %s\n"
              "CA: %s/ca.pem (SSL_CERT_DIR=%s/certs); log: %s/maillog; Ctrl-C stops it"
              % (pf.starttls, pf.implicit, pf.user, pf.password, pf.pki, pf.pki, pf.root),
              flush=True)
        signal.sigwait({signal.SIGINT, signal.SIGTERM})
    except KeyboardInterrupt:
        pass
    finally:
        pf.stop()


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
    main()
