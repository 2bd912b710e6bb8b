#!/usr/bin/env python3
"""Generated tas86 sources for the pass-count benchmark and the object
comparison: LINES lines in SEGMENTS code segments of ten-line blocks, each
block with a forward conditional jump, a backward jump and a call.

  tas86_sources.py LINES SEGMENTS [nasm]   writes the source to stdout
"""
import sys


def source(lines, segments, nasm=False):
    blocks = lines // 10
    per_segment = max(1, (blocks + segments - 1) // segments)
    out = ["extern ext1" if nasm else "\textrn\text1"]
    for b in range(blocks):
        if b % per_segment == 0:
            s = b // per_segment
            out.append(f"segment S{s} public class=CODE align=1" if nasm else f"S{s}\tcseg")
        if nasm:
            out.append(f"L{b}: mov ax,[bp-4]\n add ax,[bx+si+2]\n mov [bp-6],ax\n"
                       f" cmp ax,100\n jz E{b}\n push ax\n call ext1\n add sp,2\n"
                       f"E{b}: inc word [bp-2]\n jmp L{b}")
        else:
            out.append(f"L{b}:\tmov\tax,[bp-4]\n\tadd\tax,[bx+si+2]\n\tmov\t[bp-6],ax\n"
                       f"\tcmp\tax,100\n\tjz\tE{b}\n\tpush\tax\n\tcall\text1\n\tadd\tsp,2\n"
                       f"E{b}:\tinc\t[bp-2].w\n\tjmp\tL{b}")
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    sys.stdout.write(source(int(sys.argv[1]), int(sys.argv[2]), len(sys.argv) > 3))
