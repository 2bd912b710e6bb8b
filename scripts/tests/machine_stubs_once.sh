#!/usr/bin/env bash
# The machine's stand-ins (a memory manager, flash chips and LCD plug-in that
# do nothing) live once, in emulator/machine/testing; a test, benchmark or
# fuzz target links machine_stubs instead of writing them again. Fails on a
# stand-in's whole definition anywhere else (a recording fake differs).
set -u
cd "$(dirname "$0")/../.."
git ls-files -- '*.cpp' ':!emulator/machine/testing/' | python3 -c '
import sys
forms = [
    "bool MemifShutdown() {\n  return true;\n}\nvoid MemifReset() {}\n",
    "bool MemifPortWrite(uint16_t, uint8_t) {\n  return false;\n}\n",
    "bool MemifPortRead(uint16_t, uint8_t*) {\n  return false;\n}\n",
    "void FlashResetAll() {}\n",
    "void viewSetIOPortEx(uint32_t, uint32_t, int32_t) {}\n",
    "int32_t viewIsUseIO(uint32_t) {\n  return 0;\n}\n",
    "uint32_t viewReadIOPortEx(uint32_t, int32_t) {\n  return 0xFF;\n}\n",
]
bad = 0
for path in sys.stdin.read().split():
    text = open(path, encoding="utf-8", errors="replace").read()
    for f in forms:
        at = text.find(f)
        if at >= 0:
            print("%s:%d: %s" % (path, text.count("\n", 0, at) + 1, f.split("\n")[0]), file=sys.stderr)
            bad += 1
if bad:
    print("machine_stubs_once: link machine_stubs (emulator/machine/testing) instead", file=sys.stderr)
sys.exit(1 if bad else 0)
'
