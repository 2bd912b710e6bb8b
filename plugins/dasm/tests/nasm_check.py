#!/usr/bin/env python3
"""Assembles each line of nasm_lines.txt with nasm (cpu 186, org 0x100) and
checks our line for nasm's bytes, character for character.

usage: nasm_check.py DASM_DUMP"""
import os
import re
import subprocess
import sys
import tempfile

SLOT = 16


def main():
    dump = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    cases = []
    with open(os.path.join(here, "nasm_lines.txt")) as f:
        for line in f:
            if line.startswith(";") or not line.strip():
                continue
            src, expected = line.rstrip("\n").split("| ", 1)
            cases.append((src.strip(), expected))
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        corpus = bytearray()
        for i, (src, _) in enumerate(cases):
            asm = os.path.join(tmp, "l.asm")
            out = os.path.join(tmp, "l.bin")
            with open(asm, "w") as f:
                f.write("bits 16\ncpu 186\norg 0x%x\n%s\n" % (0x100 + i * SLOT, src))
            subprocess.run(["nasm", "-f", "bin", "-o", out, asm], check=True)
            code = open(out, "rb").read()
            assert 0 < len(code) <= 8, src
            corpus += code + b"\x90" * (SLOT - len(code))
        path = os.path.join(tmp, "corpus.bin")
        with open(path, "wb") as f:
            f.write(b"\x90" * 0x100 + corpus)
        lines = subprocess.run([dump, path, str(SLOT)], capture_output=True, text=True,
                               check=True).stdout.splitlines()
        ours = {}
        for l in lines:
            off, n, text = l.split(" ", 2)
            ours[int(off, 16)] = text
        for i, (src, expected) in enumerate(cases):
            here = 0x100 + i * SLOT
            expected = re.sub(r"\{T([+-]0x[0-9a-f]+)\}",
                              lambda m: "%04X" % ((here + int(m.group(1), 16)) & 0xFFFF), expected)
            got = ours[here]
            if got != expected:
                failures += 1
                print("MISMATCH %-30s ours '%s' expected '%s'" % (src, got, expected))
    print("%d lines, %d mismatches" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
