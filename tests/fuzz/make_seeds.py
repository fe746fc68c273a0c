#!/usr/bin/env python3
"""Writes the seed corpora under tests/fuzz/corpus/<target>/.

Each seed is one call in the layout that call_shapes.h describes: a valid
call per method near its exact capacity, the same one byte short, and a few
calls the library must refuse (null pointers, negative and overlong
lengths). The fuzzer takes it from there. Inputs that campaigns merged into
the same directories (FUZZ_MERGE=1 bash tests/fuzz/campaign.sh, named by
their hash) are left as they are.

    python3 tests/fuzz/make_seeds.py
"""
import base64
import os

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

# Method selector bytes (index into MethodCodes in call_shapes.h).
SEL = {1: 0, 2: 1, 3: 2, 4: 3, 5: 4, 6: 5, 0: 11, 7: 12, -1: 13}
NULL = 0xE0  # top three bits set: a null pointer
EXACT = 0  # input and key shapes: the payload's own length
NEGATIVE, OVERLONG, HUGE_LENGTH = 11, 13, 14
KEY_ZERO, KEY_NEGATIVE, KEY_32, KEY_HUGE = 6, 7, 11, 13
# Capacity anchors and the delta byte that adds 0 (4) or -1 (3) to them.
RAW, B64_ENC, B64_DEC, KEYED_ENC, LETTER_ENC, DIGEST, HS, TEN = 0, 3, 2, 4, 5, 7, 9, 10
CAP_NEGATIVE, HUGE_CAPACITY, OUTPUT_MAX = 12, 14, 15
PLUS0, MINUS1 = 4, 3

KEY8 = b"k3y\x00bytes"  # a zero byte inside: byte keys take it as it is
KEY40 = bytes(range(1, 41))
PLAIN = b"password"
SAMPLE = {
    1: PLAIN + b"\x00tail",
    2: PLAIN,
    3: b"seventeen bytes!!",
    4: b"any carnal pleas",
    5: b"Password123",
    6: b"secret text",
}
# Decoders get stored forms they can read: Base64 text, letters, keyed text.
STORED = {
    1: bytes(range(8, 20)),
    3: bytes(range(32, 49)),
    4: b"cGFzc3dvcmQx",
    5: b"ABCDEFGHIJKLMNOPABCD",
    6: base64.b64encode(bytes(range(16))),
}


def single(method, data, key=b"key", in_shape=EXACT, key_shape=EXACT, cap=RAW, delta=PLUS0,
           retry=0x05):
    return bytes([SEL[method], in_shape, key_shape, cap, delta, 0xA5, retry, len(key)]) + key + data


def capacity_anchor(method, decoding):
    if method in (1, 3):
        return RAW
    if method == 2:
        return DIGEST
    if method == 4:
        return B64_DEC if decoding else B64_ENC
    if method == 5:
        return TEN if decoding else LETTER_ENC
    return B64_DEC if decoding else KEYED_ENC


def single_seeds(decoding, methods, text_pair):
    seeds = {}
    for m in methods:
        data = STORED.get(m, SAMPLE[m]) if decoding else SAMPLE[m]
        if text_pair and m in (1, 3):
            data = base64.b64encode(SAMPLE[m]) if decoding else SAMPLE[m]
        anchor = B64_ENC if text_pair and m in (1, 3) and not decoding else capacity_anchor(m, decoding)
        if text_pair and m in (1, 3) and decoding:
            anchor = B64_DEC
        seeds[f"m{m}-exact"] = single(m, data, cap=anchor)
        seeds[f"m{m}-one-short"] = single(m, data, cap=anchor, delta=MINUS1)
        seeds[f"m{m}-long-key"] = single(m, data, key=KEY40, key_shape=EXACT, cap=OUTPUT_MAX)
        seeds[f"m{m}-key-zero-byte"] = single(m, data, key=KEY8, cap=HUGE_CAPACITY)
    for m in (1, 4, 5, 6):
        data = SAMPLE[m]
        seeds[f"m{m}-null-input"] = single(m, data, in_shape=NULL | EXACT, cap=OUTPUT_MAX)
        seeds[f"m{m}-null-output"] = single(m, data, cap=NULL | OUTPUT_MAX)
        seeds[f"m{m}-null-key"] = single(m, data, key_shape=NULL | EXACT, cap=OUTPUT_MAX)
        seeds[f"m{m}-negative-length"] = single(m, data, in_shape=NEGATIVE, cap=OUTPUT_MAX)
        seeds[f"m{m}-overlong"] = single(m, data, in_shape=HUGE_LENGTH, cap=TEN)
        seeds[f"m{m}-negative-capacity"] = single(m, data, cap=CAP_NEGATIVE)
        seeds[f"m{m}-key-lengths"] = single(m, data, key=KEY40, key_shape=KEY_HUGE, cap=OUTPUT_MAX)
    for m in (0, 7, -1):
        seeds[f"unknown{m}"] = single(m, PLAIN, in_shape=NEGATIVE, cap=CAP_NEGATIVE)
    seeds["m6-empty-first-byte"] = single(6, b"\x00abc", cap=KEYED_ENC)
    seeds["m6-zero-length"] = single(6, b"abc", in_shape=8, cap=KEYED_ENC)
    seeds["m6-key32"] = single(6, SAMPLE[6], key=KEY40, key_shape=KEY_32, cap=KEYED_ENC)
    return seeds


def reencode(frm, to, data, from_key=b"key", to_key=b"key", cap=OUTPUT_MAX, delta=PLUS0,
             in_shape=EXACT):
    return (bytes([SEL[frm], SEL[to], in_shape, EXACT, EXACT, cap, delta, 0x5A, len(from_key),
                   len(to_key)]) + from_key + to_key + data)


def reencode_seeds():
    b64 = base64.b64encode(PLAIN)
    seeds = {}
    for to in (1, 2, 3, 4, 5, 6, 7):
        seeds[f"4-to-{to}"] = reencode(4, to, b64)
    for frm in (1, 3, 5, 6, 0, 2):
        seeds[f"{frm}-to-4"] = reencode(frm, 4, STORED.get(frm, PLAIN))
    seeds["4-to-4-exact"] = reencode(4, 4, b64, cap=B64_ENC)
    seeds["4-to-4-decoding-fits-only"] = reencode(4, 4, b"cGFzc3dvcmQx", cap=B64_DEC, delta=5)
    seeds["overlong"] = reencode(1, 4, PLAIN, in_shape=HUGE_LENGTH, cap=TEN)
    return seeds


def hs(method, data, hs_shape=0, hs_key=b"\x01\x02\x03\x04\x05\x06\x07\x08", key=b"key",
       cap=HS, delta=PLUS0, in_shape=EXACT):
    return bytes([SEL[method], in_shape, EXACT, cap, delta, 0x33, hs_shape, len(key)]) + hs_key + key + data


def hs_seeds():
    seeds = {}
    for m in (1, 2, 3, 4, 5, 6, 0):
        seeds[f"m{m}"] = hs(m, STORED.get(m, PLAIN))
    seeds["form-exact"] = hs(4, base64.b64encode(b"longer than eight"))
    seeds["form-one-short"] = hs(4, base64.b64encode(PLAIN), delta=MINUS1)
    seeds["wide-output"] = hs(4, base64.b64encode(PLAIN), cap=OUTPUT_MAX)
    seeds["null-output"] = hs(4, base64.b64encode(PLAIN), cap=NULL | HS)
    for shape in (1, 2, 3):
        seeds[f"pair{shape}"] = hs(4, base64.b64encode(b"pass"), hs_shape=shape)
    seeds["overlong"] = hs(4, PLAIN, in_shape=HUGE_LENGTH, cap=OUTPUT_MAX)
    return seeds


def roundtrip_seeds():
    seeds = {}
    lengths = (0, 1, 7, 8, 9, 15, 16, 17, 33, 100)
    for index, m in enumerate((1, 3, 4, 5, 6)):
        for pair in range(3):
            for n in lengths:
                plain = bytes((i * 37 + 11) & 0xFF for i in range(n))
                key = KEY40 if n % 2 else b"key"
                seeds[f"m{m}-pair{pair}-n{n}"] = bytes([index, pair, EXACT, len(key), 0x5A]) + key + plain
    return seeds


def write(target, seeds):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    for name, data in sorted(seeds.items()):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def main():
    everything = (1, 2, 3, 4, 5, 6)
    reversible = (1, 3, 4, 5)
    encode = single_seeds(False, everything, False)
    # Bit 4 of the method byte turns the QXEncode target into the decoder.
    for name, data in single_seeds(True, everything, False).items():
        encode["decode-" + name] = bytes([data[0] | 0x10]) + data[1:]
    write("fuzz_QXEncode", encode)
    write("fuzz_QXEncrypt", single_seeds(False, reversible, False))
    write("fuzz_QXDecrypt", single_seeds(True, reversible, False))
    write("fuzz_QXEncryptText", single_seeds(False, reversible, True))
    write("fuzz_QXDecryptText", single_seeds(True, reversible, True))
    write("fuzz_QXReEncode", reencode_seeds())
    write("fuzz_QX2HsReEncode", hs_seeds())
    write("fuzz_QX2HsReEncodeExt", hs_seeds())
    write("fuzz_roundtrip", roundtrip_seeds())


if __name__ == "__main__":
    main()
