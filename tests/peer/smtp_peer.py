#!/usr/bin/python3
"""A real SMTP server for tests: aiosmtpd on 127.0.0.1, on a port the system picks.

Run with /usr/bin/python3 (Debian's python3-aiosmtpd). Once listening it prints "PORT <n>" on
stdout and flushes. It runs until killed.

What it keeps, in the directory given by --dir:
  commands.log   every command line of every session, as received, one per line
  msg-<n>.eml    message n (from 1) byte for byte as received, dot-stuffing removed
  msg-<n>.json   its envelope: {"mail_from": ..., "rcpt_tos": [...]}

Behaviour switches: --refuse-rcpt ADDR (repeatable), --refuse-data, --drop-after COMMAND,
--silent. New options (AUTH, TLS) go into add_arguments and are used in make_smtp.
"""
import argparse
import asyncio
import json
import os
import sys

from aiosmtpd.smtp import SMTP


def add_arguments(parser):
    parser.add_argument("--dir", required=True, help="where messages and commands are kept")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0: a free port")
    parser.add_argument("--refuse-rcpt", action="append", default=[], metavar="ADDR",
                        help="answer 550 to RCPT TO for this address")
    parser.add_argument("--refuse-data", action="store_true",
                        help="answer 554 to the DATA command")
    parser.add_argument("--drop-after", metavar="COMMAND",
                        help="close the connection after answering this command (EHLO, MAIL, ...)")
    parser.add_argument("--silent", action="store_true",
                        help="accept connections and never say anything")
    parser.add_argument("--data-size-limit", type=int, default=1 << 30,
                        help="largest message accepted, in bytes (announced with SIZE)")


class Store:
    """Keeps commands and messages in the output directory."""

    def __init__(self, directory):
        self.dir = directory
        self.count = 0
        os.makedirs(directory, exist_ok=True)
        self.commands = open(os.path.join(directory, "commands.log"), "ab", buffering=0)

    def command(self, line: bytes):
        self.commands.write(line + b"\n")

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
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.store.message(envelope)
        return "250 Message accepted"


class PeerSMTP(SMTP):
    """aiosmtpd's server with command recording and the behaviour switches."""

    def __init__(self, handler, args, store, **kwargs):
        super().__init__(handler, **kwargs)
        self.peer_args = args
        self.store = store
        for name, method in list(self._smtp_methods.items()):
            self._smtp_methods[name] = self._wrap(name, method)

    def _wrap(self, name, method):
        async def run(arg):
            self.store.command(name.encode() + (b" " + arg.encode("utf-8", "surrogateescape")
                                                if arg else b""))
            if name == "DATA" and self.peer_args.refuse_data:
                await self.push("554 5.5.1 DATA refused")
            else:
                await method(arg)
            drop = self.peer_args.drop_after
            if drop and name == drop.upper() and self.transport is not None:
                self.transport.close()
        return run


def make_smtp(args, store):
    handler = Handler(args, store)

    def factory():
        return PeerSMTP(handler, args, store, data_size_limit=args.data_size_limit,
                        hostname="peer.test", enable_SMTPUTF8=False, decode_data=False)
    return factory


class SilentProtocol(asyncio.Protocol):
    def connection_made(self, transport):
        self.transport = transport  # keep the connection open, say nothing


async def serve(args):
    loop = asyncio.get_running_loop()
    store = Store(args.dir)
    factory = SilentProtocol if args.silent else make_smtp(args, store)
    server = await loop.create_server(factory, host=args.host, port=args.port)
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
