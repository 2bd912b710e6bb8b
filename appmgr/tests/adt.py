#!/usr/bin/env python3
"""A reader and writer of .ADT data files, written from the format alone.

  adt.py write OUT NAME FLAG:LENGTH:SEED ...  records of seeded bytes
  adt.py read IN                            one line per record: flag, length, sha1
  adt.py dump IN                            the same with the record's bytes in hex
"""
import hashlib
import random
import struct
import sys

MAGIC = b"TAVRO ADDIN DATAFILE\x1a\x00"
KEY = b"NotebookMateDataKey!"


def scramble(data):
    key = KEY * (len(data) // len(KEY) + 1)
    return bytes(a ^ b for a, b in zip(data, key))


def record_bytes(length, seed):
    return random.Random(seed).randbytes(length)


def write(out, name, specs):
    body = b""
    for spec in specs:
        flag, length, seed = spec.split(":")
        data = record_bytes(int(length), int(seed))
        word = int(length) | (0x80000000 if flag == "1" else 0)
        body += struct.pack("<I", word) + scramble(data)
    raw = name.encode("latin-1")[:16]
    header = MAGIC + struct.pack("<II", 256 + len(body), len(specs)) + raw
    header += b"\0" * (256 - len(header))
    with open(out, "wb") as f:
        f.write(header + body)


def read(path, dump=False):
    data = open(path, "rb").read()
    assert data[:22] == MAGIC, "magic"
    size, count = struct.unpack_from("<II", data, 22)
    assert size == len(data), "size"
    name = data[30:46].split(b"\0")[0].decode("latin-1")
    print("name", name)
    at = 256
    for _ in range(count):
        (word,) = struct.unpack_from("<I", data, at)
        length = word & 0x7FFFFFFF
        rec = scramble(data[at + 4:at + 4 + length])
        assert len(rec) == length, "short record"
        print(word >> 31, length, rec.hex() if dump else hashlib.sha1(rec).hexdigest())
        at += 4 + length
    assert at == len(data), "trailing bytes"


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        read(sys.argv[2], sys.argv[1] == "dump")
