#!/usr/bin/env python3
"""Writes an OMF library from object files, for the linker's tests: a header
record, each module on its own pages, an end record and a hashed dictionary
of the public and module names, from the library layout alone.

usage: mklib.py [-p PAGESIZE] library object..."""
import os
import sys

PRIMES = [1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71,
          73, 79, 83, 89, 97, 101, 103, 107, 109, 113, 127]


def publics(obj):
    names, pos = [], 0
    while pos + 3 <= len(obj):
        kind, length = obj[pos], obj[pos + 1] | obj[pos + 2] << 8
        body = obj[pos + 3:pos + 2 + length]
        if kind in (0x90, 0x91):
            i = 0
            for _ in range(2):  # group and segment index
                seg = body[i] & 0x7F if not body[i] & 0x80 else (body[i] & 0x7F) << 8 | body[i + 1]
                i += 2 if body[i] & 0x80 else 1
            if seg == 0:
                i += 2
            while i < len(body):
                n = body[i]
                names.append(body[i + 1:i + 1 + n])
                i += 1 + n + (4 if kind == 0x91 else 2)
                i += 2 if body[i] & 0x80 else 1
        pos += 3 + length
        if kind in (0x8A, 0x8B):
            break
    return names


def lib_hash(name, blocks):
    b = bytes([len(name)]) + name
    n = len(name)
    rol = lambda v: ((v << 2) | (v >> 14)) & 0xFFFF
    ror = lambda v: ((v >> 2) | (v << 14)) & 0xFFFF
    block = bucket_d = bucket = block_d = 0
    for i in range(n):
        c, d = b[i] | 0x20, b[n - i] | 0x20
        block, bucket_d = rol(block) ^ c, ror(bucket_d) ^ c
        bucket, block_d = ror(bucket) ^ d, rol(block_d) ^ d
    return (block % blocks, (block_d % blocks) or 1, bucket % 37, (bucket_d % 37) or 1)


def main(argv):
    page = 16
    if argv[0] == '-p':
        page, argv = int(argv[1]), argv[2:]
    out, objs = argv[0], argv[1:]
    data = bytearray(page)
    entries = []
    for path in objs:
        obj = open(path, 'rb').read()
        number = len(data) // page
        base = os.path.splitext(os.path.basename(path))[0]
        entries.append((base.encode() + b'!', number))
        entries += [(p, number) for p in publics(obj)]
        data += obj
        data += bytes(-len(data) % page)
    end = len(data)
    pad = -(end + 3) % 512
    data += bytes([0xF1, pad & 0xFF, pad >> 8]) + bytes(pad)
    total = sum(len(n) for n, _ in entries)
    count = len(entries)
    want = max(count // (474 // ((total + 4 * count) // count + 1)) + 1, count // 37 + 1)
    blocks = next(p for p in PRIMES if p >= want)
    dictionary = [bytearray(512) for _ in range(blocks)]
    for d in dictionary:
        d[37] = 19
    for name, number in sorted(entries, key=lambda e: (e[0].lower(), e[1])):
        blk, blk_d, bkt, bkt_d = lib_hash(name, blocks)
        for _ in range(blocks):
            d = dictionary[blk]
            placed = False
            for _ in range(37):
                if d[bkt] == 0 and d[37] != 255:
                    free = d[37] * 2
                    if free + len(name) + 3 < 510:
                        d[bkt] = d[37]
                        d[free] = len(name)
                        d[free + 1:free + 1 + len(name)] = name
                        d[free + 1 + len(name)] = number & 0xFF
                        d[free + 2 + len(name)] = number >> 8
                        nxt = free + 3 + len(name)
                        nxt += nxt & 1
                        d[37] = 255 if nxt >= 509 else nxt // 2
                        placed = True
                    else:
                        d[37] = 255
                    break
                bkt = (bkt + bkt_d) % 37
            if placed:
                break
            blk = (blk + blk_d) % blocks
        else:
            sys.exit('dictionary full')
    offset = len(data)
    for d in dictionary:
        data += d
    header = bytes([0xF0, (page - 3) & 0xFF, (page - 3) >> 8]) + offset.to_bytes(4, 'little') + \
        blocks.to_bytes(2, 'little')
    data[0:len(header)] = header
    open(out, 'wb').write(data)


if __name__ == '__main__':
    main(sys.argv[1:])
