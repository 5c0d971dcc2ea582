#!/usr/bin/python3
"""A real SMTP server for tests: aiosmtpd on 127.0.0.1, on a port the system picks.

Run with /usr/bin/python3 (Debian's python3-aiosmtpd). Once listening it prints "PORT <n>" on
stdout and flushes. It runs until killed.

What it keeps, in the directory given by --dir:
  commands.log   every command line of every session, as received, one per line
  msg-<n>.eml    message n (from 1) byte for byte as received, dot-stuffing removed
  msg-<n>.json   its envelope: {"mail_from": ..., "rcpt_tos": [...]}

  events.log     what happened besides commands: "TLS STARTTLS <version>", "TLS implicit
                 <version>", "AUTH <mechanism> ok|fail|504|aborted", "OAUTHBEARER host=<h>
                 port=<p>" (the pairs an OAUTHBEARER response named)

Behaviour switches: --refuse-rcpt ADDR (repeatable), --refuse-data, --drop-after COMMAND,
--silent, --defer-rcpt ADDR (451, repeatable), --reply-delay SECONDS (before every reply
to a command), --throttle BYTES (read at most that many bytes a second, through a small receive
buffer, so a client's upload really waits on the server). AUTH: --user and --password turn it
on (all mechanisms of peer_auth.py are implemented; XOAUTH2 and OAUTHBEARER accept the
password as their bearer token and answer any other with the error challenge); --auth lists what EHLO announces, in
the order given ("" announces no AUTH line); --auth-before-tls announces another list on a
connection without TLS; --refuse-auth MECH answers 504 to it. TLS: --tls-cert/--tls-key, then
--starttls (offered), --starttls-refuse (offered, answered 454) and/or --implicit-tls (TLS from
the first byte). New options go into add_arguments and are used in make_smtp.
"""
import argparse
import asyncio
import json
import os
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP

from peer_auth import MECHANISMS, Authenticator


def add_arguments(parser):
    parser.add_argument("--dir", required=True, help="where messages and commands are kept")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0: a free port")
    parser.add_argument("--refuse-rcpt", action="append", default=[], metavar="ADDR",
                        help="answer 550 to RCPT TO for this address")
    parser.add_argument("--defer-rcpt", action="append", default=[], metavar="ADDR",
                        help="answer 451 (try again later) to RCPT TO for this address")
    parser.add_argument("--reply-delay", type=float, default=0, metavar="SECONDS",
                        help="wait this long before answering each command")
    parser.add_argument("--throttle", type=int, default=0, metavar="BYTES",
                        help="read at most this many bytes a second (a slow link)")
    parser.add_argument("--refuse-data", action="store_true",
                        help="answer 554 to the DATA command")
    parser.add_argument("--drop-after", metavar="COMMAND",
                        help="close the connection after answering this command (EHLO, MAIL, ...)")
    parser.add_argument("--silent", action="store_true",
                        help="accept connections and never say anything")
    parser.add_argument("--data-size-limit", type=int, default=1 << 30,
                        help="largest message accepted, in bytes (announced with SIZE)")
    parser.add_argument("--user", help="user name AUTH accepts (turns AUTH on)")
    parser.add_argument("--password", default="", help="password AUTH accepts")
    parser.add_argument("--auth", metavar="LIST",
                        help="mechanisms EHLO announces, comma-separated, in this order")
    parser.add_argument("--auth-before-tls", metavar="LIST",
                        help="what EHLO announces on a connection without TLS")
    parser.add_argument("--refuse-auth", action="append", default=[], metavar="MECH",
                        help="answer 504 to AUTH with this mechanism")
    parser.add_argument("--odd-login-prompts", action="store_true",
                        help="AUTH LOGIN prompts that are not base64 at all")
    parser.add_argument("--tls-cert", help="server certificate (PEM)")
    parser.add_argument("--tls-key", help="its private key (PEM)")
    parser.add_argument("--starttls", action="store_true", help="offer STARTTLS")
    parser.add_argument("--starttls-refuse", action="store_true",
                        help="offer STARTTLS and answer it with 454")
    parser.add_argument("--implicit-tls", action="store_true",
                        help="TLS from the first byte (no STARTTLS unless also --starttls)")


class Store:
    """Keeps commands and messages in the output directory."""

    def __init__(self, directory):
        self.dir = directory
        self.count = 0
        os.makedirs(directory, exist_ok=True)
        self.commands = open(os.path.join(directory, "commands.log"), "ab", buffering=0)
        self.events = open(os.path.join(directory, "events.log"), "ab", buffering=0)

    def command(self, line: bytes):
        self.commands.write(line + b"\n")

    def event(self, text: str):
        self.events.write(text.encode() + b"\n")

    def message(self, envelope):
        self.count += 1
        base = os.path.join(self.dir, "msg-%d" % self.count)
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos}, f)
        os.replace(base + ".eml.part", base + ".eml")  # a reader never sees half a message


class Handler:
    def __init__(self, args, store):
        self.args = args
        self.store = store

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in (a.lower() for a in self.args.refuse_rcpt):
            return "550 5.1.1 Recipient refused"
        if address.lower() in (a.lower() for a in self.args.defer_rcpt):
            return "451 4.3.0 Try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.store.message(envelope)
        return "250 Message accepted"

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        # Our own AUTH line, in the order given (aiosmtpd sorts its own).
        session.host_name = hostname
        out = [r for r in responses if not r.startswith("250-AUTH")]
        listed = self.args.auth
        if self.args.auth_before_tls is not None and not server.peer_tls():
            listed = self.args.auth_before_tls
        if listed:
            out.insert(len(out) - 1, "250-AUTH " + " ".join(listed.split(",")))
        return out


class PeerSMTP(SMTP):
    """aiosmtpd's server with command recording and the behaviour switches."""

    def __init__(self, handler, args, store, **kwargs):
        super().__init__(handler, **kwargs)
        self.peer_args = args
        self.store = store
        for name, method in list(self._smtp_methods.items()):
            self._smtp_methods[name] = self._wrap(name, method)

    def data_received(self, data):
        super().data_received(data)
        rate = self.peer_args.throttle
        if rate and self.transport is not None:
            # Reading stops for as long as these bytes take on a link of that speed.
            self.transport.pause_reading()
            asyncio.get_running_loop().call_later(len(data) / rate, self._resume_throttled)

    def _resume_throttled(self):
        if self.transport is not None and not self.transport.is_closing():
            self.transport.resume_reading()

    def peer_tls(self):
        return self._tls_protocol is not None or self.peer_args.implicit_tls

    def connection_made(self, transport):
        super().connection_made(transport)
        if self.peer_args.implicit_tls and self._original_transport is None:
            tls = transport.get_extra_info("ssl_object")
            self.store.event("TLS implicit " + (tls.version() if tls else "?"))

    async def smtp_STARTTLS(self, arg):
        if self.peer_args.starttls_refuse:
            await self.push("454 4.7.0 TLS not available due to temporary reason")
            return
        await super().smtp_STARTTLS(arg)
        if self._tls_protocol is not None:
            tls = self.transport.get_extra_info("ssl_object")
            self.store.event("TLS STARTTLS " + (tls.version() if tls else "?"))

    async def smtp_AUTH(self, arg):
        a = self.peer_args
        if a.user is None:
            return await self.push("502 5.5.1 AUTH not available")
        if not self.session.extended_smtp:
            return await self.push("503 5.5.1 Send EHLO first")
        if self.session.authenticated:
            return await self.push("503 5.5.1 Already authenticated")
        words = (arg or "").split()
        mech = words[0].upper() if words else ""
        if mech in (m.upper() for m in a.refuse_auth) or mech not in MECHANISMS:
            self.store.event("AUTH %s 504" % mech)
            return await self.push("504 5.5.4 Unrecognized authentication type")
        auth = Authenticator(self, a.user, a.password, a.odd_login_prompts)
        ok = await auth.run(mech, words[1] if len(words) > 1 else None)
        pairs = getattr(auth, "oauth_pairs", None)
        if pairs is not None:
            self.store.event("OAUTHBEARER host=%s port=%s" % (
                pairs.get(b"host", b"").decode("utf-8", "replace"),
                pairs.get(b"port", b"").decode("utf-8", "replace")))
        if ok is None:
            self.store.event("AUTH %s aborted" % mech)
            return
        self.store.event("AUTH %s %s" % (mech, "ok" if ok else "fail"))
        if ok:
            self.session.authenticated = True
            await self.push("235 2.7.0 Authentication successful")
        else:
            await self.push("535 5.7.8 Authentication credentials invalid")

    def _wrap(self, name, method):
        async def run(arg):
            self.store.command(name.encode() + (b" " + arg.encode("utf-8", "surrogateescape")
                                                if arg else b""))
            if self.peer_args.reply_delay:
                await asyncio.sleep(self.peer_args.reply_delay)
            if name == "DATA" and self.peer_args.refuse_data:
                await self.push("554 5.5.1 DATA refused")
            else:
                await method(arg)
            drop = self.peer_args.drop_after
            if drop and name == drop.upper() and self.transport is not None:
                self.transport.close()
        return run


def tls_context(args):
    if not args.tls_cert:
        return None
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(args.tls_cert, args.tls_key)
    return ctx


def make_smtp(args, store):
    handler = Handler(args, store)
    starttls = tls_context(args) if (args.starttls or args.starttls_refuse) else None

    def factory():
        return PeerSMTP(handler, args, store, data_size_limit=args.data_size_limit,
                        hostname="peer.test", enable_SMTPUTF8=False, decode_data=False,
                        tls_context=starttls, auth_require_tls=False)
    return factory


class SilentProtocol(asyncio.Protocol):
    def connection_made(self, transport):
        self.transport = transport  # keep the connection open, say nothing


async def serve(args):
    loop = asyncio.get_running_loop()
    store = Store(args.dir)
    factory = SilentProtocol if args.silent else make_smtp(args, store)
    implicit = tls_context(args) if args.implicit_tls else None
    server = await loop.create_server(factory, host=args.host, port=args.port, ssl=implicit)
    if args.throttle:
        # Accepted connections inherit it: the client's data waits in its own buffers, not ours.
        server.sockets[0].setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)
    port = server.sockets[0].getsockname()[1]
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    async with server:
        await server.serve_forever()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_arguments(parser)
    args = parser.parse_args(argv)
    try:
        asyncio.run(serve(args))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
