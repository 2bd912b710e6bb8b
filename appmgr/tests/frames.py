#!/usr/bin/env python3
"""Reference framer for the device link, judged by binascii.crc_hqx.

Each input line: type seq mark data-hex wire-hex. For every line the wire
bytes are built again from the fields and compared, and the wire bytes are
also taken apart (unescaped) and their CRC checked. Prints "ok N" when all N
lines agree, else one line per disagreement.
"""
import binascii
import sys

ESCAPES = {0x02, 0x05, 0x06, 0x10, 0x11, 0x13, 0x15, 0x18}


def build(ptype, seq, mark, data):
    body = bytes([ptype, seq, len(data) & 0xFF, len(data) >> 8, mark & 0xFF, mark >> 8]) + data
    crc = binascii.crc_hqx(body, 0xFFFF)
    body += bytes([crc & 0xFF, crc >> 8])
    out = bytearray([0x02])
    for b in body:
        if b in ESCAPES:
            out += bytes([0x10, b + 0x41])
        else:
            out.append(b)
    return bytes(out)


def unescape(wire):
    if not wire or wire[0] != 0x02:
        return None
    out = bytearray()
    i = 1
    while i < len(wire):
        b = wire[i]
        if b == 0x10:
            i += 1
            out.append(wire[i] - 0x41)
        else:
            out.append(b)
        i += 1
    return bytes(out)


def main():
    bad = 0
    n = 0
    for lineno, line in enumerate(open(sys.argv[1]), 1):
        f = line.split()
        if not f:
            continue
        n += 1
        ptype, seq, mark = int(f[0]), int(f[1]), int(f[2])
        data = bytes.fromhex(f[3]) if f[3] != "-" else b""
        wire = bytes.fromhex(f[4])
        if build(ptype, seq, mark, data) != wire:
            print("line %d: wire bytes differ" % lineno)
            bad += 1
            continue
        body = unescape(wire)
        if binascii.crc_hqx(body[:-2], 0xFFFF) != body[-2] | (body[-1] << 8):
            print("line %d: CRC wrong" % lineno)
            bad += 1
    if not bad:
        print("ok %d" % n)


main()
