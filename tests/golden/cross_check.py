#!/usr/bin/env python3
"""Recomputes lines of the committed stored forms from independent references:
Base64 (method 4, and the text pair's wrapping) with Python's base64, methods
1 and 3 as compositions of the openssl command's DES-ECB and AES-256-ECB.

    cross_check.py STORED_FORMS SETTINGS OPENSSL

Method 1: the key block is DefaultDesKey overlaid with the first (at most 8)
key bytes; whole blocks are DES-ECB under it, a tail is XORed with the key
block enciphered under itself. Method 3: likewise with DefaultAesKey (32
bytes, AES-256), the tail XORed with the first 16 key-buffer bytes
enciphered. Exit 1 on any difference, or if no line was checked.
"""

import base64
import re
import subprocess
import sys

LINE = re.compile(r'^(QX\w+) (\d+) in="((?:[^"\\]|\\.)*)" key=(-|"(?:[^"\\]|\\.)*") '
                  r'cap=(\d+) -> (-?\d+) out=([0-9a-f]*)')


def unquote(text):
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] == "\\":
            if text[i + 1] == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
            else:
                out += text[i + 1].encode()
                i += 2
        else:
            out += text[i].encode()
            i += 1
    return bytes(out)


def settings(path):
    """The two default keys, byte settings of hex pairs."""
    values = {}
    with open(path) as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            name, _, value = (part.strip() for part in line.partition("="))
            if name in ("DefaultDesKey", "DefaultAesKey"):
                values[name] = bytes.fromhex("".join(value.split()))
    return values


class Ciphers:
    def __init__(self, openssl, values):
        self.openssl = openssl
        self.des_key = values["DefaultDesKey"]
        self.aes_key = values["DefaultAesKey"]

    def ecb(self, cipher, key, data):
        if not data:
            return b""
        args = [self.openssl, "enc", cipher, "-K", key.hex(), "-nopad"]
        if cipher == "-des-ecb":
            args += ["-provider", "legacy", "-provider", "default"]
        return subprocess.run(args, input=data, capture_output=True, check=True).stdout

    def method(self, number, key, data, encrypt):
        if number == 1:
            cipher, size, block, default = "-des-ecb", 8, 8, self.des_key
        else:
            cipher, size, block, default = "-aes-256-ecb", 32, 16, self.aes_key
        supplied = key[:size]
        buffer = supplied + default[len(supplied):]
        whole = len(data) // block * block
        head = self.ecb(cipher, buffer, data[:whole]) if encrypt else self.decrypt(
            cipher, buffer, data[:whole])
        stream = self.ecb(cipher, buffer, buffer[:block])
        tail = bytes(b ^ s for b, s in zip(data[whole:], stream))
        return head + tail

    def decrypt(self, cipher, key, data):
        if not data:
            return b""
        args = [self.openssl, "enc", "-d", cipher, "-K", key.hex(), "-nopad"]
        if cipher == "-des-ecb":
            args += ["-provider", "legacy", "-provider", "default"]
        return subprocess.run(args, input=data, capture_output=True, check=True).stdout


def expected(call, method, data, key, ciphers):
    """What the call must produce (bytes before any NUL), or None if unchecked."""
    if method == 4:
        if call in ("QXEncode", "QXEncrypt", "QXEncryptText"):
            return base64.b64encode(data)
        if call in ("QXDecrypt", "QXDecryptText"):
            return base64.b64decode(data, validate=True)
    if method in (1, 3):
        if call in ("QXEncode", "QXEncrypt"):
            return ciphers.method(method, key, data, True)
        if call == "QXDecrypt":
            return ciphers.method(method, key, data, False)
        if call == "QXEncryptText":
            return base64.b64encode(ciphers.method(method, key, data, True))
        if call == "QXDecryptText" and data:
            return ciphers.method(method, key, base64.b64decode(data, validate=True), False)
    return None


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    ciphers = Ciphers(argv[3], settings(argv[2]))
    checked = failed = 0
    with open(argv[1]) as f:
        for number, line in enumerate(f, 1):
            m = LINE.match(line)
            if not m or int(m.group(6)) < 0:
                continue
            call, method = m.group(1), int(m.group(2))
            data = unquote(m.group(3))
            key = b"" if m.group(4) == "-" else unquote(m.group(4)[1:-1])
            result = int(m.group(6))
            out = bytes.fromhex(m.group(7))
            want = expected(call, method, data, key, ciphers)
            if want is None:
                continue
            checked += 1
            # Text results are followed by their NUL.
            text = method == 4 or call == "QXEncryptText"
            got = out[:result]
            if got != want or len(want) != result or (text and out[result:result + 1] != b"\0"):
                failed += 1
                print(f"line {number}: {call} {method}: expected {want.hex()}, got {got.hex()}")
    print(f"{checked} lines recomputed from the references, {failed} differ")
    return 1 if failed or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
