#!/usr/bin/env python3
"""An outside judge for oar's tests, written from the published OMF object
and library layouts alone.

  omf_oracle.py publics OBJ      the PUBDEF and COMDEF names, one a line
  omf_oracle.py lookup LIB NAME  the page the dictionary gives NAME, or -1
"""
import struct
import sys


def index_len(b, i):
    return 2 if b[i] & 0x80 else 1


def publics(data):
    names = []
    i = 0
    while i + 3 <= len(data):
        rtype = data[i]
        (length,) = struct.unpack_from("<H", data, i + 1)
        body = data[i + 3:i + 3 + length - 1]
        i += 3 + length
        if rtype in (0x90, 0x91):
            j = index_len(body, 0)
            seg_at = j
            j += index_len(body, j)
            seg = body[seg_at] if not body[seg_at] & 0x80 else 1
            if seg == 0:
                j += 2
            while j < len(body):
                n = body[j]
                names.append(body[j + 1:j + 1 + n].decode("latin-1"))
                j += 1 + n + (4 if rtype == 0x91 else 2)
                j += index_len(body, j)
        elif rtype in (0xB0, 0xB1):
            j = 0
            while j < len(body):
                n = body[j]
                names.append(body[j + 1:j + 1 + n].decode("latin-1"))
                j += 1 + n
                j += index_len(body, j)
                kind = body[j]
                j += 1
                for _ in range(2 if kind == 0x61 else 1):
                    lead = body[j]
                    j += 1 + {0x81: 2, 0x84: 3, 0x88: 4}.get(lead, 0)
        if rtype in (0x8A, 0x8B):
            break
    return names


def rol2(v):
    return ((v << 2) | (v >> 14)) & 0xFFFF


def ror2(v):
    return ((v >> 2) | (v << 14)) & 0xFFFF


def lookup(lib, name):
    (dict_offset, blocks) = struct.unpack_from("<IH", lib, 3)
    raw = bytes([len(name)]) + name.encode("latin-1")
    n = len(name)
    blk = bkd = bucket = bud = 0
    for i in range(n):
        c = raw[i] | 0x20
        d = raw[n - i] | 0x20
        blk = rol2(blk) ^ c
        bud = ror2(bud) ^ c
        bucket = ror2(bucket) ^ d
        bkd = rol2(bkd) ^ d
    blk %= blocks
    bkd = (bkd % blocks) or 1
    bucket %= 37
    bud = (bud % 37) or 1
    start = blk
    while True:
        base = dict_offset + 512 * blk
        b = bucket
        for _ in range(37):
            off = lib[base + b] * 2
            if off == 0:
                if lib[base + 37] != 255:
                    return -1
                break
            ln = lib[base + off]
            if lib[base + off + 1:base + off + 1 + ln] == raw[1:]:
                return struct.unpack_from("<H", lib, base + off + 1 + ln)[0]
            b = (b + bud) % 37
        blk = (blk + bkd) % blocks
        if blk == start:
            return -1


def main():
    data = open(sys.argv[2], "rb").read()
    if sys.argv[1] == "publics":
        for name in publics(data):
            print(name)
    else:
        for name in sys.argv[3:]:
            print(lookup(data, name))


main()
