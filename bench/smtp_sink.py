#!/usr/bin/python3
"""An SMTP server that accepts everything and discards message data, for timing whole runs.
Prints "PORT <n>" once listening on 127.0.0.1."""
import asyncio
import sys


async def session(reader, writer):
    writer.write(b"220 sink ESMTP\r\n")
    in_data = False
    tail = b""
    while True:
        if in_data:
            chunk = await reader.read(1 << 20)
            if not chunk:
                break
            buf = tail + chunk
            end = buf.find(b"\r\n.\r\n")
            if end < 0:
                tail = buf[-4:]
                continue
            in_data = False
            tail = b""
            writer.write(b"250 discarded\r\n")
            continue
        line = await reader.readline()
        if not line:
            break
        verb = line[:4].upper()
        if verb == b"DATA":
            in_data = True
            tail = b"\r\n"
            writer.write(b"354 go on\r\n")
        elif verb == b"QUIT":
            writer.write(b"221 bye\r\n")
            await writer.drain()
            break
        elif verb == b"EHLO":
            writer.write(b"250-sink\r\n250 SIZE 0\r\n")
        else:
            writer.write(b"250 ok\r\n")
        await writer.drain()
    writer.close()


async def main():
    server = await asyncio.start_server(session, "127.0.0.1", 0, limit=1 << 20)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
