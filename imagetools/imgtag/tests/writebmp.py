#!/usr/bin/env python3
"""Writes a Windows bitmap for the tests, independently of the code under test.

usage: writebmp.py OUT WIDTH HEIGHT BPP ROWS [--top-down] [--trailing N] [--white-first]
ROWS is the picture top row first, rows separated by '/', '1' = dark.
"""
import struct
import sys


def main():
    out, width, height, bpp, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    top_down = '--top-down' in sys.argv
    trailing = int(sys.argv[sys.argv.index('--trailing') + 1]) if '--trailing' in sys.argv else 0
    white_first = '--white-first' in sys.argv
    pic = rows.split('/')
    assert len(pic) == height and all(len(r) == width for r in pic)
    colours = 1 << bpp
    if white_first:
        palette = [(255, 255, 255), (0, 0, 0)] + [(128, 128, 128)] * (colours - 2)
        dark_index, light_index = 1, 0
    else:
        palette = [(0, 0, 0)] + [(128, 128, 128)] * (colours - 2) + [(255, 255, 255)]
        dark_index, light_index = 0, colours - 1
    stride = ((width * bpp + 31) // 32) * 4
    data = b''
    order = pic if top_down else list(reversed(pic))
    for r in order:
        bits = ''
        for ch in r:
            bits += format(dark_index if ch == '1' else light_index, '0%db' % bpp)
        bits += '0' * (stride * 8 - len(bits))
        data += int(bits, 2).to_bytes(stride, 'big')
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    offset = 14 + 40 + len(pal)
    info = struct.pack('<IiiHHIIiiII', 40, width, -height if top_down else height, 1, bpp, 0, len(data),
                       2835, 2835, colours, 0)
    body = info + pal + data + b'\0' * trailing
    head = b'BM' + struct.pack('<IHHI', 14 + len(body), 0, 0, offset)
    with open(out, 'wb') as f:
        f.write(head + body)


main()
