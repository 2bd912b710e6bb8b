#!/usr/bin/env bash
# Judges a changed disassembler core against an earlier build: 524,288
# instruction byte strings (every first two bytes, each under 8 fixed tails)
# go through the dasm_dump of both builds (build/tests/dasm_dump), whose
# lines (offset, length and text, a prefix joined with what follows) must be
# the same byte for byte.
#   bench/dasm_same_text.sh OLD_DASM_DUMP NEW_DASM_DUMP
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: bench/dasm_same_text.sh OLD_DASM_DUMP NEW_DASM_DUMP" >&2
  exit 2
fi
old=$(realpath "$1") new=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/dasmsame.XXXXXX")
trap 'rm -rf "$work"' EXIT
# One 16-byte slot per input: the two first bytes, then 14 bytes of a tail
# that gives the ModR/M forms, displacements, immediates and prefix runs
# something to read.
python3 - "$work/inputs.bin" <<'PY'
import sys
tails = [
    bytes(14),
    bytes([0xFF] * 14),
    bytes([0x55, 0xAA] * 7),
    bytes(range(0x10, 0x1E)),
    bytes([0x80, 0x7F, 0x01, 0xFE, 0x00, 0x80, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE]),
    bytes([0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3, 0x90, 0x26, 0xA4, 0x0A, 0x0A, 0x0F, 0xCC]),
    bytes([0x0A, 0x46, 0xFE, 0x86, 0x00, 0x80, 0xC7, 0x06, 0x34, 0x12, 0x78, 0x56, 0x00, 0x00]),
    bytes([0xF3, 0xA6, 0x2E, 0x8B, 0x1E, 0x00, 0x20, 0x3E, 0xFF, 0x5E, 0x04, 0x9A, 0x00, 0xF0]),
]
with open(sys.argv[1], "wb") as out:
    for tail in tails:
        for first in range(256):
            for second in range(256):
                out.write(bytes([first, second]) + tail)
PY
count=$(( $(stat -c %s "$work/inputs.bin") / 16 ))
"$old" "$work/inputs.bin" 16 >"$work/old.txt" 2>&1; echo "exit $?" >>"$work/old.txt"
"$new" "$work/inputs.bin" 16 >"$work/new.txt" 2>&1; echo "exit $?" >>"$work/new.txt"
lines=$(($(wc -l <"$work/new.txt") - 1))
if cmp -s "$work/old.txt" "$work/new.txt"; then
  echo "compared $count inputs ($lines lines, sha256 $(sha256sum <"$work/new.txt" | cut -c1-16)): identical"
  exit 0
fi
echo "compared $count inputs: DIFFERENT; the first differences:"
diff "$work/old.txt" "$work/new.txt" | head -20
exit 1
