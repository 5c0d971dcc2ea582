#!/usr/bin/env python3
"""Writes the inputs and expected outputs of the file-encoder golden tests.

For every NAME.in three files hold what the wire carries when the file is streamed with one
helper, each piece followed by CR LF:
  NAME.b64  base64 chunks (lines of 76, a chunk per 1482 input bytes)
  NAME.qp   quoted-printable lines ("." and "=" quoted, soft break after every line)
  NAME.txt  text lines (CR dropped, LF ends a line, 998 bytes at most)
The expectations come from Python's own base64 module and a direct reading of the line rules,
not from the C++ code. Run it from this directory; the output is deterministic.
"""
import base64
import random

rnd = random.Random(4)


def b64(data: bytes) -> bytes:
    chunks = [data[i:i + 1482] for i in range(0, len(data), 1482)] or [b""]
    out = b""
    for c in chunks:
        enc = base64.b64encode(c)
        lines = [enc[i:i + 76] for i in range(0, len(enc), 76)]
        out += b"\r\n".join(lines) + b"\r\n"
    return out


def qp(data: bytes) -> bytes:
    pieces, line = [], ""
    for byte in data:
        line += chr(byte) if 32 <= byte <= 126 and byte not in b".=" else "=%02X" % byte
        if len(line) >= 73:
            pieces.append(line + "=")
            line = ""
    if line or not pieces:
        pieces.append(line + "=" if line else "")
    return "".join(p + "\r\n" for p in pieces).encode("ascii")


def txt(data: bytes) -> bytes:
    pieces, line, i = [], b"", 0
    while True:
        if i == len(data):
            pieces.append(line)
            break
        c = data[i:i + 1]
        if c == b"\r":
            i += 1
        elif c == b"\n":
            i += 1
            pieces.append(line)
            line = b""
            if i == len(data):
                break
        elif len(line) >= 998:
            pieces.append(line)
            line = b""
        else:
            line += c
            i += 1
    return b"".join(p + b"\r\n" for p in pieces)


def blob(n):
    return bytes(rnd.randrange(256) for _ in range(n))


inputs = {
    "empty": b"",
    "one": b"x",
    "b57": blob(57),
    "b58": blob(58),
    "b1481": blob(1481),
    "b1482": blob(1482),
    "b1483": blob(1483),
    "b2964": blob(2964),
    "binary": blob(5000) + b"\r\n.\r\n=\t ",
    "dots": b"a.b",
    "qp73": b"x" * 73,  # ends exactly where a line is full
    "text": b"first line\r\nunix line\nold mac\rline\r\n\r\n  indented \r\n"
            + b"L" * 998 + b"\n" + b"M" * 999 + b"\r\n" + b"N" * 2100 + b"\nlast, no end",
    "crlf_at_limit": b"P" * 998 + b"\r\nnext\r\n",
}

for name, data in inputs.items():
    open(name + ".in", "wb").write(data)
    open(name + ".b64", "wb").write(b64(data))
    open(name + ".qp", "wb").write(qp(data))
    open(name + ".txt", "wb").write(txt(data))
