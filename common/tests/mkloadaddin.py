#!/usr/bin/env python3
"""Writes loadable add-in files for the tests, independent of the kit's code.

mkloadaddin.py -    reads one file's arguments per line from standard input
mkloadaddin.py OUT [--total N] [--body N] [--title TEXT] [--created HEX14]
               [--pre OFF=BYTE ...] [--post OFF=BYTE ...]

--total is the header's total length (default 128 + body), --body the number
of bytes after the header (default 64; byte i is (i * 7 + 1) & 0xFF).
--pre changes header bytes before the CRC and sum are computed, so only the
rule that byte breaks fails; --post changes them afterwards. OFF and BYTE
are decimal or 0x hexadecimal.
"""
import argparse
import binascii
import shlex
import struct
import sys

def make(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--total", type=lambda s: int(s, 0))
    ap.add_argument("--body", type=lambda s: int(s, 0), default=64)
    ap.add_argument("--title", default="Test Addin")
    ap.add_argument("--created", default="19991231235905")
    ap.add_argument("--pre", action="append", default=[])
    ap.add_argument("--post", action="append", default=[])
    a = ap.parse_args(argv)

    body = bytes((i * 7 + 1) & 0xFF for i in range(a.body))
    total = a.total if a.total is not None else 128 + len(body)
    h = bytearray(128)
    h[0:2] = b"\xca\x40"
    h[2] = 0x01
    struct.pack_into("<I", h, 4, 0x3FF80000 | 0x1234)
    h[8:19] = b"TESTPROGADI"
    struct.pack_into("<I", h, 20, total)
    h[24:31] = bytes.fromhex(a.created)
    h[32:36] = b"    "
    h[36] = 1
    h[37] = 1
    title = a.title.encode("cp932")
    h[64:64 + len(title)] = title


    def apply(changes):
        for c in changes:
            off, val = (int(x, 0) for x in c.split("="))
            h[off] = val


    apply(a.pre)
    covered = body[:max(total - 128, 0)]
    struct.pack_into("<H", h, 126, sum(covered) & 0xFFFF)
    crc = binascii.crc_hqx(bytes(h[:38]) + bytes(h[40:]) + covered, 0xFFFF)
    struct.pack_into("<H", h, 38, crc)
    apply(a.post)
    with open(a.out, "wb") as f:
        f.write(bytes(h) + body)


if __name__ == "__main__":
    if sys.argv[1:] == ["-"]:
        for line in sys.stdin:
            if line.strip():
                make(shlex.split(line))
    else:
        make(sys.argv[1:])
