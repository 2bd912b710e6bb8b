#!/usr/bin/env python3
"""An outside judge of the device link's wire bytes, from the documented
frame and packet table alone (nothing here comes from the manager's code).

Frame: STX 02, type, sequence, length N (LE), mark (LE), N data bytes,
CRC-16/CCITT-FALSE of type..data (LE). After the STX the bytes 02 05 06 10
11 13 15 18 go as DLE 10 and the value plus 41h.

  link_wire.py forms FILE
      Each line "type sequence mark data-hex frame-hex" (hex "-" for none):
      the frame the PC builds for a packet of that type, unescaped. Types
      0 to 10 must be framed as the table says, any other type not at all.
  link_wire.py session PC-FILE DEVICE-FILE
      The bytes each side wrote in a session, as hex. Every frame in them
      must be whole, its CRC right and its type, mark and length those of
      the table for its sender; between frames only the documented control
      bytes may stand.

Prints one line per fault and exits 1; else what it saw, for the caller to
compare with what the session should hold.
"""
import binascii
import sys

STX, ENQ, ACK, DLE, XON, XOFF, NAK, CAN, ESC = 0x02, 0x05, 0x06, 0x10, 0x11, 0x13, 0x15, 0x18, 0x1B
ESCAPED = {STX, ENQ, ACK, DLE, XON, XOFF, NAK, CAN}
OFFSET = 0x41
MAX_RUN = 1024


def fixed(mark, length):
    """A type whose packets all carry `mark` and `length` data bytes."""
    def check(m, data):
        out = []
        if m != mark:
            out.append("mark %04x, documented %04x" % (m, mark))
        if len(data) != length:
            out.append("%d data bytes, documented %d" % (len(data), length))
        return out
    return check


def sync(m, data):
    out = fixed(0x55AA, 1024)(m, data)
    if any(data):
        out.append("data not all zero")
    return out


def data_run(m, data):
    if len(data) > MAX_RUN:
        return ["%d data bytes, more than %d" % (len(data), MAX_RUN)]
    if m + len(data) > 0x10000:
        return ["run at %04x of %d bytes leaves its bank or record" % (m, len(data))]
    return []


def command(m, data):
    if m > 4:
        return ["command number %d, documented 0 to 4" % m]
    if m == 0 and data:
        return ["the end of a command carries %d data bytes" % len(data)]
    return []


def speed(m, data):
    out = fixed(0x1111, 4)(m, data)
    if not out:
        index = int.from_bytes(data, "little")
        if not 7 <= index <= 11:
            out.append("speed index %d, documented 7 to 11" % index)
    return out


def record(m, data):
    return [] if m in (0, 1, 2) else ["record kind %d, documented 0 to 2" % m]


def given(m, data):
    return []


def loader(mark):
    """A type of the OS update's loader: its mark, any data."""
    return lambda m, data: [] if m == mark else ["mark %04x, documented %04x" % (m, mark)]


# What the PC sends, by type: the table of the link, and the OS update's
# loader types 3 to 5 (framed the same way, not escaped).
PC = {
    0: sync,
    1: fixed(0xAA55, 4),
    2: data_run,
    3: loader(0xFFFF),
    4: loader(0xAAAA),
    5: loader(0x5555),
    6: fixed(0x5555, 0),
    7: command,
    8: fixed(0x1234, 0),
    9: fixed(0x3210, 0),
    10: speed,
}
# Block headers from the device carry a record header or a bank offset.
DEVICE = {1: given, 2: data_run, 11: record}
# The bytes that stand between frames, by sender.
PC_BETWEEN = {ENQ, ACK, DLE, NAK, CAN}
DEVICE_BETWEEN = {ENQ, ACK, NAK, CAN, ESC}


def crc_of(body):
    return binascii.crc_hqx(bytes(body), 0xFFFF)


def parse(wire_body):
    """The fields of an unescaped frame (STX left off), or a fault."""
    if len(wire_body) < 8:
        return None, "cut short"
    length = wire_body[2] | wire_body[3] << 8
    if len(wire_body) != 8 + length:
        return None, "length %d, but %d bytes follow the header" % (length, len(wire_body) - 8)
    crc = wire_body[-2] | wire_body[-1] << 8
    if crc != crc_of(wire_body[:-2]):
        return None, "CRC %04x, computed %04x" % (crc, crc_of(wire_body[:-2]))
    return (wire_body[0], wire_body[1], wire_body[4] | wire_body[5] << 8,
            bytes(wire_body[6:-2])), None


def forms(path):
    faults, framed = [], []
    for n, line in enumerate(open(path), 1):
        f = line.split()
        ptype, seq, mark = int(f[0]), int(f[1]), int(f[2])
        data = b"" if f[3] == "-" else bytes.fromhex(f[3])
        frame = b"" if f[4] == "-" else bytes.fromhex(f[4])
        where = "line %d, type %d" % (n, ptype)
        if ptype not in PC:
            if frame:
                faults.append("%s: framed, but the type is not the PC's" % where)
            continue
        if not frame or frame[0] != STX:
            faults.append("%s: no frame" % where)
            continue
        got, fault = parse(frame[1:])
        if fault:
            faults.append("%s: %s" % (where, fault))
            continue
        gtype, gseq, gmark, gdata = got
        if gtype != ptype or gseq != seq:
            faults.append("%s: framed as type %d sequence %d" % (where, gtype, gseq))
        if ptype in (2, 7):
            # Data and commands carry the caller's mark and data as given
            # (what a session gives them is judged in a session).
            if gmark != mark or gdata != data:
                faults.append("%s: the given mark or data not carried" % where)
        else:
            faults += ["%s: %s" % (where, e) for e in PC[ptype](gmark, gdata)]
        framed.append(ptype)
    return faults, ["framed %s" % " ".join(map(str, sorted(set(framed))))]


def frames_of(wire, who):
    """(frames, bytes between, faults) of one side's escaped stream."""
    frames, between, faults = [], set(), []
    i = 0
    while i < len(wire):
        if wire[i] != STX:
            between.add(wire[i])
            i += 1
            continue
        start = i
        i += 1
        body = bytearray()
        want = 8
        while len(body) < want and i < len(wire):
            b = wire[i]
            i += 1
            if b == STX:
                i -= 1
                break
            if b == DLE:
                if i >= len(wire):
                    break
                v = wire[i]
                i += 1
                if not OFFSET <= v <= OFFSET + 0x1F or v - OFFSET not in ESCAPED:
                    faults.append("%s at %d: DLE %02x" % (who, i - 2, v))
                    continue
                body.append(v - OFFSET)
            elif b in ESCAPED:
                faults.append("%s at %d: %02x not escaped" % (who, i - 1, b))
                body.append(b)
            else:
                body.append(b)
            if len(body) == 4:
                want = 8 + (body[2] | body[3] << 8)
        got, fault = parse(body)
        if fault:
            faults.append("%s frame at %d: %s" % (who, start, fault))
        else:
            frames.append(got)
    return frames, between, faults


def session(pc_path, device_path):
    faults, seen = [], []
    for who, path, table, allowed in (("pc", pc_path, PC, PC_BETWEEN),
                                      ("device", device_path, DEVICE, DEVICE_BETWEEN)):
        wire = bytes.fromhex(open(path).read().strip())
        frames, between, bad = frames_of(wire, who)
        faults += bad
        for n, (ptype, _, mark, data) in enumerate(frames):
            check = table.get(ptype)
            if who == "pc" and ptype in (3, 4, 5):
                check = None  # the loader's types are never the link's
            if check is None:
                faults.append("%s frame %d: type %d is not sent by it" % (who, n, ptype))
                continue
            faults += ["%s frame %d, type %d: %s" % (who, n, ptype, e) for e in check(mark, data)]
        for b in sorted(between - allowed):
            faults.append("%s: %02x between frames" % (who, b))
        seen.append("%s frames %s" % (who, " ".join(map(str, sorted({f[0] for f in frames})))))
        seen.append("%s between %s" % (who, " ".join("%02x" % b for b in sorted(between))))
    return faults, seen


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "forms":
        faults, seen = forms(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "session":
        faults, seen = session(sys.argv[2], sys.argv[3])
    else:
        sys.exit("usage: link_wire.py forms FILE | session PC-FILE DEVICE-FILE")
    for line in faults or seen:
        print(line)
    sys.exit(1 if faults else 0)


main()
