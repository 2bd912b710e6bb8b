#!/usr/bin/env python3
"""Reference bytes for floating literals, computed independently of gen86.

For each literal on standard input prints one line:
  <literal> <float bytes> <double bytes> <long double bytes>
each a comma-separated list of decimal bytes.

float and double: the exact decimal value (fractions.Fraction) truncated
toward zero to the format's precision, with flush to zero below the
smallest normal number and saturation at the largest finite one.

long double: a model of the code generator's own 80-bit arithmetic
(repeated multiplication by ten, one guard byte, round to nearest even,
no sticky bit), written from its description with Python integers.
"""
import sys
from fractions import Fraction

BIAS = 16383


def trunc_ieee(value, mant_bits, exp_bits):
    size = 1 + exp_bits + mant_bits
    sign = 1 if value < 0 else 0
    v = -value if value < 0 else value
    emax = (1 << (exp_bits - 1)) - 1
    emin = 1 - emax
    largest = ((1 << (exp_bits + mant_bits)) - 1 - (1 << mant_bits)) | 0
    out = sign << (size - 1)
    if v == 0 or v < Fraction(2) ** emin:
        return out.to_bytes(size // 8, 'little')
    e = v.numerator.bit_length() - v.denominator.bit_length()
    while Fraction(2) ** e > v:
        e -= 1
    while Fraction(2) ** (e + 1) <= v:
        e += 1
    if e > emax:
        return (out | largest).to_bytes(size // 8, 'little')
    scaled = v / Fraction(2) ** e * (1 << mant_bits)
    frac = (scaled.numerator // scaled.denominator) - (1 << mant_bits)
    return (out | ((e + emax) << mant_bits) | frac).to_bytes(size // 8, 'little')


def norm_round(sign, exp, mant, extra):
    if mant == 0:
        return (sign, 0, 0)
    top = 64 + extra
    while mant >= (1 << top):
        mant >>= 1
        exp = min(exp + 1, 0x7FFF)
    while mant < (1 << (top - 1)):
        mant <<= 1
        if exp < 0x7FFF:
            exp -= 1
    mant >>= (extra - 8)
    g, m = mant & 0xFF, mant >> 8
    if g > 0x80 or (g == 0x80 and (m & 1)):
        m += 1
    if m >= (1 << 64):
        m >>= 1
        exp = min(exp + 1, 0x7FFF)
    return (sign, max(exp, 0), m)


def add(a, b):
    (sa, ea, ma), (sb, eb, mb) = a, b
    if mb == 0:
        return a
    if ma == 0:
        return b
    if ea < eb or (ea == eb and ma < mb):
        (sa, ea, ma), (sb, eb, mb) = (sb, eb, mb), (sa, ea, ma)
    A = ma << 8
    B = (mb << 8) >> (ea - eb) if ea - eb < 72 else 0
    return norm_round(sa, ea, A + B if sa == sb else A - B, 8)


def clamp(e):
    return min(max(e, 0), 0x7FFF)


def mul(a, b):
    (sa, ea, ma), (sb, eb, mb) = a, b
    if ma == 0 or mb == 0:
        return (sa ^ sb, 0, 0)
    return norm_round(sa ^ sb, clamp(ea + eb + 1 - BIAS), ma * mb, 64)


def div(a, b):
    (sa, ea, ma), (sb, eb, mb) = a, b
    if mb == 0:
        return (sa ^ sb, 0x7FFF, ma)
    if ma == 0:
        return (sa ^ sb, 0, 0)
    return norm_round(sa ^ sb, clamp(ea - eb + BIAS), (ma << 71) // mb, 8)


ONE = (0, BIAS, 1 << 63)


def from_int(n):
    s = 1 if n < 0 else 0
    return norm_round(s, BIAS + 63, abs(n) << 8, 8)


def times10(v):
    s, e, m = v
    return v if m == 0 else add((s, min(e + 3, 0x7FFF), m), (s, min(e + 1, 0x7FFF), m))


def parse_model(t):
    i, neg = 0, False
    if t[i] in '+-':
        neg = t[i] == '-'
        i += 1
    v, dexp, seen = (0, 0, 0), 0, False
    while i < len(t) and (t[i].isdigit() or (t[i] == '.' and not seen)):
        if t[i] == '.':
            seen = True
        else:
            v = add(times10(v), from_int(int(t[i])))
            if seen:
                dexp -= 1
        i += 1
    if i < len(t) and t[i] in 'eE':
        dexp += int(t[i + 1:])
    if dexp and v[2]:
        p = ONE
        for _ in range(abs(dexp)):
            p = mul(p, from_int(10))
        v = mul(v, p) if dexp > 0 else div(v, p)
    return (v[0] ^ 1, v[1], v[2]) if neg else v


def exact(t):
    t = t.lower()
    mant, _, exp = t.partition('e')
    return Fraction(mant) * Fraction(10) ** int(exp or '0')


def csv(b):
    return ','.join(str(x) for x in b)


for line in sys.stdin:
    lit = line.strip()
    if not lit:
        continue
    value = exact(lit)
    s, e, m = parse_model(lit)
    ld = m.to_bytes(8, 'little') + ((s << 15) | e).to_bytes(2, 'little')
    print(lit, csv(trunc_ieee(value, 23, 8)), csv(trunc_ieee(value, 52, 11)), csv(ld))
