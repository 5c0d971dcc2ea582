"""Server side of SMTP AUTH for the test server: PLAIN, LOGIN, CRAM-MD5, CRAM-SHA1 and NTLM
version 1, each checked against one known user name and password; XOAUTH2 and OAUTHBEARER
(RFC 7628) take the password as the one bearer token they accept.

Written apart from the client on purpose: NTLM is checked with MD4 and DES from Debian's
python3-pycryptodome (module Cryptodome), since Python's hashlib lacks both under OpenSSL 3.
"""
import base64
import binascii
import hashlib
import hmac
import json
import os
import struct

from Cryptodome.Cipher import DES
from Cryptodome.Hash import MD4

MECHANISMS = ("PLAIN", "LOGIN", "CRAM-MD5", "CRAM-SHA1", "NTLM", "XOAUTH2", "OAUTHBEARER")

# The error challenges of a refused token: base64 JSON, as Google describes XOAUTH2 and as
# RFC 7628 3.2.2 gives it for OAUTHBEARER.
XOAUTH2_ERROR = {"status": "401", "schemes": "Bearer", "scope": "https://mail.peer.test/"}
OAUTHBEARER_ERROR = {"status": "invalid_token", "schemes": "bearer",
                     "scope": "https://mail.peer.test/"}


def parse_kvpairs(data: bytes):
    """The ^A-separated key=value pairs ending in ^A^A, as a dict; None when malformed."""
    if not data.endswith(b"\x01\x01"):
        return None
    pairs = {}
    for item in data[:-2].split(b"\x01"):
        key, eq, value = item.partition(b"=")
        if not eq or not key.isalpha() or key in pairs:
            return None
        pairs[key] = value
    return pairs


def parse_xoauth2(data: bytes):
    """(user, token) of an XOAUTH2 initial response, None when malformed."""
    pairs = parse_kvpairs(data)
    if pairs is None or set(pairs) != {b"user", b"auth"}:
        return None
    scheme, _, token = pairs[b"auth"].partition(b" ")
    return (pairs[b"user"], token) if scheme.lower() == b"bearer" and token else None


def parse_oauthbearer(data: bytes):
    """(user or None, token, other pairs) of an OAUTHBEARER initial response (RFC 7628 3.1),
    None when malformed."""
    flag, sep, rest = data.partition(b",")
    if not sep or flag not in (b"n", b"y"):
        return None  # "p=...": no channel binding here
    authzid, sep, rest = rest.partition(b",")
    if not sep or not rest.startswith(b"\x01"):
        return None
    user = None
    if authzid:
        if not authzid.startswith(b"a="):
            return None
        raw = authzid[2:]
        if b"=" in raw.replace(b"=2C", b"").replace(b"=3D", b"") or not raw:
            return None
        user = raw.replace(b"=2C", b",").replace(b"=3D", b"=")
    pairs = parse_kvpairs(rest[1:])
    if pairs is None or b"auth" not in pairs:
        return None
    scheme, _, token = pairs.pop(b"auth").partition(b" ")
    if scheme.lower() != b"bearer" or not token:
        return None
    return user, token, pairs

NTLM_UNICODE = 0x00000001


def _des_key(k7: bytes) -> bytes:
    """56 key bits to the 8-byte DES key (parity bits left 0; DES ignores them)."""
    k = [k7[0] >> 1,
         ((k7[0] & 1) << 6) | (k7[1] >> 2),
         ((k7[1] & 3) << 5) | (k7[2] >> 3),
         ((k7[2] & 7) << 4) | (k7[3] >> 4),
         ((k7[3] & 15) << 3) | (k7[4] >> 5),
         ((k7[4] & 31) << 2) | (k7[5] >> 6),
         ((k7[5] & 63) << 1) | (k7[6] >> 7),
         k7[6] & 127]
    return bytes((b << 1) & 0xFF for b in k)


def desl(key16: bytes, data: bytes) -> bytes:
    k = key16 + b"\0" * 5
    return b"".join(DES.new(_des_key(k[i:i + 7]), DES.MODE_ECB).encrypt(data) for i in (0, 7, 14))


def nt_owf_v1(password: str) -> bytes:
    return MD4.new(password.encode("utf-16-le")).digest()


def lm_owf_v1(password: str) -> bytes:
    p = password.upper().encode("cp850", "replace")[:14].ljust(14, b"\0")
    return b"".join(DES.new(_des_key(p[i:i + 7]), DES.MODE_ECB).encrypt(b"KGS!@#$%")
                    for i in (0, 7))


def ntlm_challenge_message(challenge: bytes) -> bytes:
    """Type 2: no target name, no target info, Unicode + request target + NTLM."""
    flags = 0x00008205
    return (b"NTLMSSP\0" + struct.pack("<I", 2) + struct.pack("<HHI", 0, 0, 48)
            + struct.pack("<I", flags) + challenge + b"\0" * 8 + struct.pack("<HHI", 0, 0, 48))


def _field(msg: bytes, at: int) -> bytes:
    length, _, offset = struct.unpack_from("<HHI", msg, at)
    if offset + length > len(msg):
        raise ValueError("field outside the message")
    return msg[offset:offset + length]


def ntlm_check(msg: bytes, challenge: bytes, user: str, password: str) -> bool:
    """Checks an NTLM version 1 Authenticate message (type 3)."""
    if len(msg) < 64 or msg[:8] != b"NTLMSSP\0" or struct.unpack_from("<I", msg, 8)[0] != 3:
        return False
    lm, nt = _field(msg, 12), _field(msg, 20)
    name = _field(msg, 36)
    flags = struct.unpack_from("<I", msg, 60)[0]
    got_user = name.decode("utf-16-le" if flags & NTLM_UNICODE else "cp850", "replace")
    return (got_user == user and nt == desl(nt_owf_v1(password), challenge)
            and lm == desl(lm_owf_v1(password), challenge))


class Authenticator:
    """Runs one AUTH exchange over an aiosmtpd session (push / readline)."""

    def __init__(self, server, user, password, odd_login_prompts=False):
        # The client sends its strings as bytes of the Windows ANSI code page (1252); the
        # command line gave them to us as bytes too.
        self.server = server
        self.user_b = os.fsencode(user)
        self.password_b = os.fsencode(password)
        self.user = self.user_b.decode("cp1252", "replace")
        self.password = self.password_b.decode("cp1252", "replace")
        self.odd = odd_login_prompts

    async def _ask(self, text: bytes):
        """Sends 334 + text, returns the decoded answer or None (answered 501 already)."""
        await self.server.push(b"334 " + text)
        line = (await self.server._reader.readline()).strip()
        if line == b"*":
            await self.server.push("501 5.7.0 Auth aborted")
            return None
        try:
            return base64.b64decode(line, validate=True)
        except binascii.Error:
            await self.server.push("501 5.5.2 Cannot decode response")
            return None

    async def run(self, mechanism: str, initial):
        """True/False for good/bad credentials; None when the exchange ended otherwise."""
        return await getattr(self, "_" + mechanism.replace("-", "_").lower())(initial)

    async def _plain(self, initial):
        if initial is None:
            data = await self._ask(b"")
        else:
            try:
                data = base64.b64decode(initial, validate=True)
            except binascii.Error:
                await self.server.push("501 5.5.2 Cannot decode response")
                return None
        if data is None:
            return None
        parts = data.split(b"\0")
        return len(parts) == 3 and parts[1] == self.user_b and parts[2] == self.password_b

    async def _login(self, initial):
        prompts = ((b"Who are you?", b"And the secret?") if self.odd
                   else (base64.b64encode(b"Username:"), base64.b64encode(b"Password:")))
        name = await self._ask(prompts[0])
        if name is None:
            return None
        secret = await self._ask(prompts[1])
        if secret is None:
            return None
        return name == self.user_b and secret == self.password_b

    async def _cram(self, digest):
        challenge = b"<%d.%s@peer.test>" % (os.getpid(), os.urandom(6).hex().encode())
        answer = await self._ask(base64.b64encode(challenge))
        if answer is None:
            return None
        want = hmac.new(self.password_b, challenge, digest).hexdigest()
        return answer == self.user_b + b" " + want.encode()

    async def _cram_md5(self, initial):
        return await self._cram(hashlib.md5)

    async def _cram_sha1(self, initial):
        return await self._cram(hashlib.sha1)

    async def _initial(self, initial):
        """The decoded initial response: given on the AUTH line, else asked for with an empty
        challenge. None when the exchange has ended already."""
        if initial is None:
            return await self._ask(b"")
        try:
            return base64.b64decode(initial, validate=True)
        except binascii.Error:
            await self.server.push("501 5.5.2 Cannot decode response")
            return None

    async def _refuse_token(self, status, answer: bytes):
        """Sends the error challenge; the client must answer it with answer (XOAUTH2: an empty
        line; OAUTHBEARER: a single ^A) before the final refusal."""
        blob = base64.b64encode(json.dumps(status, separators=(",", ":")).encode())
        await self.server.push(b"334 " + blob)
        line = (await self.server._reader.readline()).rstrip(b"\r\n")
        try:
            got = base64.b64decode(line, validate=True)
        except binascii.Error:
            got = None
        if got != answer:
            await self.server.push("501 5.5.2 The error challenge was not answered as required")
            return None
        return False

    async def _xoauth2(self, initial):
        data = await self._initial(initial)
        if data is None:
            return None
        parsed = parse_xoauth2(data)
        if parsed is None:
            await self.server.push("501 5.5.2 Malformed XOAUTH2 response")
            return None
        user, token = parsed
        if user == self.user_b and token == self.password_b:
            return True
        return await self._refuse_token(XOAUTH2_ERROR, b"")

    async def _oauthbearer(self, initial):
        data = await self._initial(initial)
        if data is None:
            return None
        parsed = parse_oauthbearer(data)
        if parsed is None:
            await self.server.push("501 5.5.2 Malformed OAUTHBEARER response")
            return None
        user, token, pairs = parsed
        self.oauth_pairs = pairs
        if user in (None, self.user_b) and token == self.password_b:
            return True
        return await self._refuse_token(OAUTHBEARER_ERROR, b"\x01")

    async def _ntlm(self, initial):
        try:
            negotiate = base64.b64decode(initial or "", validate=True)
        except binascii.Error:
            negotiate = b""
        if negotiate[:8] != b"NTLMSSP\0":
            await self.server.push("501 5.5.2 NTLM negotiate message expected")
            return None
        challenge = os.urandom(8)
        authenticate = await self._ask(base64.b64encode(ntlm_challenge_message(challenge)))
        if authenticate is None:
            return None
        try:
            return ntlm_check(authenticate, challenge, self.user, self.password)
        except (ValueError, struct.error):
            return False
