#!/usr/bin/env python3
"""Cross-checks our disassembler against objdump (-m i8086 -M intel) and
ndisasm (-b 16) over every first byte x second byte, with two tails (small
positive values, and values with the high bits set for negative
displacements and immediates).

The three outputs are normalised into (prefixes, mnemonic, operands) with
lengths. Where objdump and ndisasm agree with each other, our line must
agree too, in length and in canonical form. Where the two outside tools
disagree, each comparison below names the one tool it trusts, or skips the
slot. Forms that our line decodes otherwise by design are listed in
BY_DESIGN with the reason, and skipped.

usage: crosscheck.py DASM_DUMP
"""
import os
import re
import subprocess
import sys
import tempfile

SLOT = 16
TAILS = [bytes([0x12, 0x34, 0x56, 0x78, 0x9A]), bytes([0xFE, 0xFF, 0x80, 0x00, 0xF0])]

SEGS = {"es", "cs", "ss", "ds"}
PREFIX_WORDS = {"es": "es", "cs": "cs", "ss": "ss", "ds": "ds", "lock": "lock",
                "rep": "repe", "repe": "repe", "repz": "repe", "repne": "repne", "repnz": "repne"}
ALIASES = {
    # objdump
    "jae": "jnb", "je": "jz", "jne": "jnz", "jp": "jpe", "jnp": "jpo",
    "loopne": "loopnz", "loope": "loopz", "fwait": "wait", "xlatb": "xlat",
    # ndisasm
    "jc": "jb", "jnc": "jnb", "jna": "jbe", "jnl": "jge", "jng": "jle",
    "pushaw": "pusha", "popaw": "popa", "iretw": "iret", "pushfw": "pushf", "popfw": "popf",
}
STRINGS = {"movs", "cmps", "stos", "lods", "scas", "ins", "outs"}
REG_NAMES = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh", "ax", "cx", "dx", "bx", "sp", "bp",
             "si", "di", "es", "cs", "ss", "ds"}


def by_design(b0, b1, t0):
    """Why our line differs from the outside tools for this slot, or None."""
    reg = (b1 >> 3) & 7
    mod = b1 >> 6
    if b0 == 0x0F: return "0F is undefined on the 80186 (tools: two-byte escape)"
    if 0x63 <= b0 <= 0x67: return "63-67 undefined on the 80186 (tools: arpl, fs/gs, size prefixes)"
    if b0 == 0xD6 or 0xD8 <= b0 <= 0xDF: return "D6, D8-DF undefined: no coprocessor decoding (tools: salc, x87)"
    if b0 == 0xF1: return "F1 undefined (tools: int1 / icebp)"
    if b0 in (0xD4, 0xD5) and b1 != 0x0A: return "AAM/AAD with a base other than 0A: ??? (1 byte)"
    if b0 == 0xFE and reg >= 2: return "FE /2-/7: INC/DEC by reg bit 0 (tools: invalid)"
    if b0 == 0xFF and (reg == 7 or (reg in (3, 5) and mod == 3)): return "FF /7, FF /3 /5 mod 3 (tools: invalid)"
    if b0 == 0x8F and reg != 0: return "8F /1-/7 decoded as POP"
    if b0 in (0xC6, 0xC7) and reg != 0: return "C6/C7 /1-/7 decoded as MOV"
    if b0 in (0xF6, 0xF7) and reg == 1: return "F6/F7 /1: ??? with the operand, no immediate (tools: TEST)"
    if b0 in (0xC0, 0xC1, 0xD0, 0xD1, 0xD2, 0xD3) and reg == 6: return "shift group /6: ??? (tools: SAL/SHL or db)"
    if b0 in (0x8C, 0x8E) and reg >= 4: return "8C/8E reg 4-7: segment register by bits 3-4 (tools: fs/gs or invalid)"
    if b0 in (0x8D, 0xC4, 0xC5, 0x62) and mod == 3: return "LEA/LES/LDS/BOUND mod 3: register operand (tools: invalid)"
    if b0 in (0x26, 0x2E, 0x36, 0x3E) and b1 in (0xF0, 0xF2, 0xF3): return "segment prefix before LOCK/REP: separate lines"
    if b0 in (0x26, 0x2E, 0x36, 0x3E) and b1 in (0x26, 0x2E, 0x36, 0x3E): return "two segment prefixes: first returned alone"
    if b0 in (0x26, 0x2E, 0x36, 0x3E) and b1 == 0x0F: return "prefix before 0F"
    if b0 in (0xF0, 0xF2, 0xF3) and b1 in (0x0F, 0x63, 0x64, 0x65, 0x66, 0x67, 0xD6, 0xF1) or \
       b0 in (0xF0, 0xF2, 0xF3) and 0xD8 <= b1 <= 0xDF: return "LOCK/REP before an undefined opcode"
    if b0 in (0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3) and b1 in (0x63, 0x64, 0x65, 0x66, 0x67, 0xD6, 0xF1) \
            or (b0 in (0x26, 0x2E, 0x36, 0x3E) and 0xD8 <= b1 <= 0xDF):
        return "prefix before an undefined opcode"
    if b0 in (0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3) and t0 is not None:
        # the opcode is b1 and its mod-reg-r/m byte the tail's first byte
        inner = by_design(b1, t0, None)
        if inner:
            return "after a prefix: " + inner
    if b0 in (0x26, 0x2E, 0x36, 0x3E) and 0x6C <= b1 <= 0x6F:
        return "segment prefix before INS/OUTS: returned alone (only MOVS..SCAS fold it)"
    if b0 == 0x9B and 0xD8 <= b1 <= 0xDF: return "WAIT before a coprocessor escape (objdump: one x87 instruction)"
    return None


def parse_num(s, ours=False):
    s = s.strip()
    for kw in ("byte ", "word ", "dword ", "short ", "near "):
        if s.startswith(kw):
            s = s[len(kw):]
    neg = s.startswith("-")
    s = s.lstrip("+-")
    v = int(s, 16) if ours or s.startswith("0x") else int(s, 10)
    return -v if neg else v


def canon_mem(seg, inner, ours=False):
    """('m', seg or None, frozenset(registers), displacement mod 2**16)."""
    regs = []
    disp = 0
    for m in re.finditer(r"([+-]?)([^+-]+)", inner):
        sign, term = m.group(1), m.group(2)
        if term in REG_NAMES:
            regs.append(term)
        else:
            v = parse_num(term, ours)
            disp += -v if sign == "-" else v
    if seg == "ds":
        seg = None  # implicit or explicit, the tools print it inconsistently
    return ("m", seg, frozenset(regs), disp & 0xFFFF)


def canon_operand(op, ours=False):
    """One operand in canonical form, and whether it was marked far (our
    "FAR ", objdump's "DWORD PTR", ndisasm's "far")."""
    op = op.strip()
    far = False
    for kw in ("far ", "dword ptr ", "dword ", "word ptr ", "byte ptr ", "word ", "byte "):
        if op.startswith(kw):
            far = far or kw in ("far ", "dword ptr ")
            op = op[len(kw):]
    if ours:
        # LES/LDS: our "DWord Ptr [..]" and, with mod 3, "DAX"
        if op.startswith("dword ptr "):
            op = op[len("dword ptr "):]
        elif re.fullmatch(r"d(a[xl]|c[xl]|d[xl]|b[xlp]|sp|si|di|[abcd]h)", op):
            op = op[1:]
    seg = None
    m = re.fullmatch(r"(es|cs|ss|ds):(.*)", op)
    if m and not re.fullmatch(r"[0-9a-fx]+:[0-9a-fx]+", op):
        seg, op = m.group(1), m.group(2)
    m = re.fullmatch(r"\[(?:(es|cs|ss|ds):)?(.*)\]", op)
    if m:
        return canon_mem(seg or m.group(1), m.group(2), ours), far
    if seg is not None:
        # objdump's direct address "ds:0x1234"
        return canon_mem(seg, op, ours), far
    if op in REG_NAMES:
        return ("r", op), far
    m = re.fullmatch(r"([0-9a-fx]+):([0-9a-fx]+)", op)
    if m:
        return ("f", parse_num(m.group(1), ours) & 0xFFFF, parse_num(m.group(2), ours) & 0xFFFF), far
    if ours:
        neg = op.startswith("-")
        digits = op.lstrip("+-")
        v = int(digits, 16)
        return ("i", (-v if neg else v) & 0xFFFF, len(digits) if not neg and not op.startswith("+") else 4), far
    return ("i", parse_num(op) & 0xFFFF, 4), far


def split_ops(s):
    return [o for o in s.split(",")] if s.strip() else []


def canon_tool(text, tool):
    """A form the normalisation does not know (x87, 386 registers) gives a
    value that equals nothing, so the slot counts as a disagreement."""
    try:
        return canon_tool_text(text)
    except (ValueError, IndexError):
        return (tool, "unparsed", text)


def canon_tool_text(text):
    text = text.strip().lower()
    words = text.split(None, 1)
    prefixes = []
    while words and words[0] in PREFIX_WORDS:
        prefixes.append(PREFIX_WORDS[words[0]])
        words = words[1].split(None, 1) if len(words) > 1 else []
    if not words:
        return tuple(prefixes), "", ()
    mn = ALIASES.get(words[0], words[0])
    rest = words[1] if len(words) > 1 else ""
    if mn == "pause":  # F3 90
        prefixes.append("repe")
        mn = "nop"
    if mn in ("aam", "aad"):
        rest = ""
    if mn == "xlat":
        rest = ""
    ops = []
    anyfar = False
    if mn in STRINGS or re.fullmatch(r"(movs|cmps|stos|lods|scas|ins|outs)[bw]", mn):
        # objdump spells the operands; ndisasm the suffix
        seg = None
        if mn in STRINGS:
            size = "w" if "word" in rest else "b"
            for o in split_ops(rest):
                mm = re.search(r"(es|cs|ss|ds):\[si\]", o)
                if mm and mm.group(1) != "ds":
                    seg = mm.group(1)
            mn = mn + size
        for p in list(prefixes):
            if p in SEGS:
                prefixes.remove(p)
                if p != "ds" or seg is None:
                    seg = p if p != "ds" else seg
        return tuple(prefixes), mn, (("seg", seg),) if seg else ()
    for o in split_ops(rest):
        c, far = canon_operand(o)
        anyfar = anyfar or far
        ops.append(c)
    if mn in ("call", "jmp") and anyfar and ops and ops[0][0] in ("m", "r"):
        mn += " far"
    if mn == "xchg":
        ops = sorted(ops, key=repr)
    return tuple(prefixes), mn, tuple(ops)


def canon_ours(text):
    prefixes = []
    parts = text.split("|")
    for part in parts[:-1]:
        p = part.strip().lower().rstrip(":")
        prefixes.append(PREFIX_WORDS.get(p, p))
    last = parts[-1]
    mn = last[:8].strip().lower()
    rest = last[8:].lower()
    if mn in ("es:", "cs:", "ss:", "ds:", "lock", "repe", "repne"):
        prefixes.append(mn.rstrip(":"))
        return tuple(prefixes), "", ()
    if re.fullmatch(r"(movs|cmps|stos|lods|scas|ins|outs)[bw]", mn):
        seg = rest.rstrip(":") or None
        if seg == "ds":
            seg = None
        return tuple(prefixes), mn, (("seg", seg),) if seg else ()
    ops = []
    anyfar = False
    for o in split_ops(rest):
        c, far = canon_operand(o, ours=True)
        anyfar = anyfar or far
        ops.append(c)
    if mn in ("call", "jmp") and anyfar:
        mn += " far"
    if mn == "xchg":
        ops = sorted(ops, key=repr)
    return tuple(prefixes), mn, tuple(ops)


def same(ours, tool):
    """Canonical forms equal; immediates compared modulo their width (a
    2-digit unsigned immediate of ours against the tools' sign-extended
    word)."""
    if ours[0] != tool[0] or ours[1] != tool[1] or len(ours[2]) != len(tool[2]):
        return False
    for a, b in zip(ours[2], tool[2]):
        if a[0] == "i" and b[0] == "i":
            if a[1] == b[1]:
                continue
            if a[2] == 2 and (a[1] & 0xFF) == (b[1] & 0xFF):
                continue
            return False
        if a != b:
            return False
    return True


def run_objdump(path):
    out = subprocess.run(["objdump", "-D", "-b", "binary", "-m", "i8086", "-M", "intel",
                          "--insn-width=16", path], capture_output=True, text=True, check=True).stdout
    res = {}
    for line in out.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$", line)
        if m:
            res[int(m.group(1), 16)] = (len(m.group(2).split()), m.group(3))
    return res


def run_ndisasm(path):
    out = subprocess.run(["ndisasm", "-b", "16", path], capture_output=True, text=True, check=True).stdout
    res = {}
    for line in out.splitlines():
        m = re.match(r"([0-9A-F]{8})\s+([0-9A-F]+)\s+(.*)$", line)
        if m:
            res[int(m.group(1), 16)] = (len(m.group(2)) // 2, m.group(3))
    return res


def run_ours(dump, path):
    out = subprocess.run([dump, path, str(SLOT)], capture_output=True, text=True, check=True).stdout
    res = {}
    for line in out.splitlines():
        off, n, text = line.split(" ", 2)
        res[int(off, 16)] = (int(n), text)
    return res


def main():
    dump = sys.argv[1]
    failures = []
    stats = {"agreed": 0, "tools_disagree": 0, "objdump_only": 0, "by_design": 0, "no_sync": 0}
    reasons = {}
    with tempfile.TemporaryDirectory() as tmp:
        for ti, tail in enumerate(TAILS):
            path = os.path.join(tmp, "corpus%d.bin" % ti)
            data = bytearray()
            for b0 in range(256):
                for b1 in range(256):
                    data += bytes([b0, b1]) + tail + b"\x90" * (SLOT - 2 - len(tail))
            with open(path, "wb") as f:
                f.write(data)
            ours, obj, nd = run_ours(dump, path), run_objdump(path), run_ndisasm(path)
            for b0 in range(256):
                for b1 in range(256):
                    off = (b0 * 256 + b1) * SLOT
                    why = by_design(b0, b1, tail[0])
                    if why:
                        stats["by_design"] += 1
                        reasons[why] = reasons.get(why, 0) + 1
                        continue
                    on, otext = ours[off]
                    oc = canon_ours(otext)
                    if off not in obj:
                        stats["no_sync"] += 1
                        continue
                    jn, jtext = obj[off]
                    jc = canon_tool(jtext, "objdump")
                    trusted = None
                    if b0 in (0x82, 0x9B) or (b0 in (0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3) and b1 in (0x82, 0x9B)):
                        # ndisasm does not decode 82 and folds WAIT into the next instruction
                        trusted = (jn, jc, "objdump")
                        stats["objdump_only"] += 1
                    elif off in nd:
                        nn, ntext = nd[off]
                        nc = canon_tool(ntext, "ndisasm")
                        if jn == nn and jc == nc:
                            trusted = (jn, jc, "both")
                            stats["agreed"] += 1
                        else:
                            stats["tools_disagree"] += 1
                    else:
                        stats["no_sync"] += 1
                    if trusted is None:
                        continue
                    n, c, who = trusted
                    if on != n or not same(oc, c):
                        failures.append("%02X %02X %s: ours %d '%s' %r, %s %d %r" %
                                        (b0, b1, tail[:2].hex(), on, otext, oc, who, n, c))
    print("slots compared with both tools agreeing: %(agreed)d; objdump only: %(objdump_only)d; "
          "tools disagree (skipped): %(tools_disagree)d; by design: %(by_design)d; "
          "tool lost sync: %(no_sync)d" % stats)
    for why, n in sorted(reasons.items(), key=lambda kv: -kv[1]):
        print("  by design %6d  %s" % (n, why))
    for f in failures[:60]:
        print("MISMATCH", f)
    print("%d mismatches" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
