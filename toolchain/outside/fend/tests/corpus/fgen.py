#!/usr/bin/env python3
"""Random C programs with floating arithmetic for the front end: float,
double and long double variables, array elements and structure members,
mixed with char, int, long and unsigned integers, through sums, products,
quotients, compares in conditions, loops and values, conversions both
ways, calls with floating arguments and results (prototyped, unprototyped
and variadic) and compound assignments.

The generator runs every statement on exact rational values before it
keeps it, and keeps only statements whose every intermediate value is
exact in its C type (24 mantissa bits for float, 53 for double and long
double) and whose conversions to integers stay in range. So the program
prints the same on the target, which computes in an 80-bit form, and on
the host, whatever its long double; a difference is a compiler fault.

fgen.py SEED [STATEMENTS]: the program on standard output, one statement
a line (so reduce.py can drop lines). It expects `ldouble` to name long
double and the print helpers of the tests (pi, pu, pl, nl, conout)."""
import copy
import random
import sys
from fractions import Fraction as Fr

PREC = {'f': 24, 'd': 53, 'e': 53}
RANK = {'f': 1, 'd': 2, 'e': 3}
FLOATING = ('f', 'd', 'e')
# Integer types: int, unsigned, long, unsigned long, char, unsigned char.
# Values converted from floating must lie in these ranges (unsigned long
# below 2^31: the conversion routine's range).
RANGE = {'i': (-32768, 32767), 'u': (0, 65535), 'l': (-2**31 + 1, 2**31 - 1),
         'k': (0, 2**31 - 1), 'c': (-128, 127), 'h': (0, 255)}
# What the program keeps in its variables.
STORED = {'i': (-30000, 30000), 'u': (0, 60000), 'l': (-2**30, 2**30),
          'k': (0, 2**32 - 1), 'c': (-128, 127), 'h': (0, 255)}
LIMIT = 4096          # stored floating magnitudes
DENOMINATOR = 64      # stored floating fractions


class Inexact(Exception):
    pass


def exact(v, t):
    """v as a value of floating type t, or Inexact."""
    v = Fr(v)
    if v == 0:
        return v
    n, d = abs(v.numerator), v.denominator
    if d & (d - 1) or d > 2**40 or abs(v) > 2**40:
        raise Inexact
    while n % 2 == 0:
        n //= 2
    if n.bit_length() > PREC[t]:
        raise Inexact
    return v


def to_integer(v, t):
    q = int(v)  # toward zero, as C converts
    lo, hi = RANGE[t]
    if not lo <= q <= hi:
        raise Inexact
    return Fr(q)


def convert(v, frm, to):
    if to in FLOATING:
        return exact(v, to)
    if frm in FLOATING:
        return to_integer(v, to)
    return v


def common(a, b):
    fa, fb = a in FLOATING, b in FLOATING
    if fa and fb:
        return a if RANK[a] >= RANK[b] else b
    return a if fa else b


# ------------------------------------------------------------ the program
FVARS = {'fa': 'f', 'fb': 'f', 'da': 'd', 'db': 'd', 'dc': 'd', 'la': 'e', 'lb': 'e',
         's.x': 'd', 's.y': 'f'}
IVARS = {'i': 'i', 'j': 'i', 'u': 'u', 'l': 'l', 'ul': 'k', 'ch': 'c', 'uc': 'h'}
ALIASES = {'pp->x': 's.x', 'pp->y': 's.y'}
CTYPE = {'f': 'float', 'd': 'double', 'e': 'ldouble', 'i': 'int', 'u': 'unsigned',
         'l': 'long', 'k': 'unsigned long', 'c': 'char', 'h': 'unsigned char'}

PREAMBLE = r'''#include <stdarg.h>
float fa, fb;
double da, db, dc, arr[4];
ldouble la, lb;
int i, j, k;
unsigned u;
long l;
unsigned long ul;
char ch;
unsigned char uc;
struct pt { int n; double x; float y; } s, *pp = &s;
static void pf(double x)
{
  long n;
  int q, d;
  if (x < 0) { conout('-'); x = -x; }
  n = (long)x;
  pl(n);
  x = x - n;
  for (q = 0; q < 8 && x != 0; q++) { x = x * 16; d = (int)x; conout("0123456789abcdef"[d]); x -= d; }
  conout(' ');
}
static double mix(double a, float b, int m) { return a * m + b; }
static float half(float x) { return x / 2; }
static ldouble add3(ldouble a, double b, long c) { return a + b + c; }
static double sumarr(int n) { double t = 0; int q; for (q = 0; q < n; q++) t += arr[q]; return t; }
static double twice(x) float x; { return x + x; }
static double vsum(int n, ...)
{
  va_list ap;
  double t = 0;
  va_start(ap, n);
  for (; n > 0; n--) t += va_arg(ap, double);
  va_end(ap);
  return t;
}
static int fsign(double x) { return x < 0 ? -1 : x > 0; }
static long tolong(double x) { return x; }
static double fromu(unsigned a, unsigned long b) { return a + (double)b; }
static void show(void)
{
  pf(fa); pf(fb); pf(da); pf(db); pf(dc); pf(la); pf(lb);
  pf(arr[0]); pf(arr[1]); pf(arr[2]); pf(arr[3]); pf(s.x); pf(s.y);
  pi(i); pi(j); pu(u); pl(l); pl(ul); pi(ch); pu(uc); nl();
}'''

# name: (parameter types, result type, function of the converted values)
FUNCTIONS = {
    'mix': ('dfi', 'd', lambda st, a, b, m: add(mul(a, m, 'd'), b, 'd')),
    'half': ('f', 'f', lambda st, x: exact(x / 2, 'f')),
    'add3': ('edl', 'e', lambda st, a, b, c: add(add(a, b, 'e'), c, 'e')),
    'twice': ('F', 'd', lambda st, x: exact(x + x, 'f')),
    'fsign': ('d', 'i', lambda st, x: Fr((x > 0) - (x < 0))),
    'tolong': ('d', 'l', lambda st, x: to_integer(x, 'l')),
    'fromu': ('uk', 'd', lambda st, a, b: add(a, b, 'd')),
}


def add(a, b, t):
    return exact(a + b, t)


def mul(a, b, t):
    return exact(a * b, t)


# Expressions are tuples; ty() gives their C type, ev() their value on a
# state (a dict of variable values, 'arr' a list), text() their C text.
def ty(e):
    k = e[0]
    if k in ('var', 'const'):
        return e[2]
    if k == 'elem':
        return 'd'
    if k == 'bin':
        return common(ty(e[2]), ty(e[3]))
    if k == 'neg':
        return ty(e[1])
    if k == 'cast':
        return e[1]
    if k == 'cmp':
        return 'i'
    if k == 'cond':
        return common(ty(e[2]), ty(e[3]))
    if k == 'call':
        return FUNCTIONS[e[1]][1] if e[1] in FUNCTIONS else 'd'
    if k in ('post', 'pre', 'assign'):
        return ty(e[1])
    raise ValueError(k)


def key(name):
    return ALIASES.get(name, name)


def ev(e, st):
    k = e[0]
    if k == 'var':
        return st[key(e[1])]
    if k == 'const':
        return e[3]
    if k == 'elem':
        return st['arr'][index(e, st)]
    if k == 'bin':
        t = ty(e)
        a = convert(ev(e[2], st), ty(e[2]), t)
        b = convert(ev(e[3], st), ty(e[3]), t)
        op = e[1]
        if op == '+':
            return exact(a + b, t)
        if op == '-':
            return exact(a - b, t)
        if op == '*':
            return exact(a * b, t)
        if b == 0:
            raise Inexact
        return exact(a / b, t)
    if k == 'neg':
        return -ev(e[1], st)
    if k == 'cast':
        return convert(ev(e[2], st), ty(e[2]), e[1])
    if k == 'cmp':
        t = common(ty(e[2]), ty(e[3]))
        a = convert(ev(e[2], st), ty(e[2]), t)
        b = convert(ev(e[3], st), ty(e[3]), t)
        return Fr(int({'<': a < b, '>': a > b, '<=': a <= b, '>=': a >= b,
                       '==': a == b, '!=': a != b}[e[1]]))
    if k == 'cond':
        t = ty(e)
        # Both branches must be exact values of their type; one is taken.
        x = convert(ev(e[2], st), ty(e[2]), t)
        y = convert(ev(e[3], st), ty(e[3]), t)
        return x if ev(e[1], st) else y
    if k == 'call':
        name, args = e[1], e[2]
        if name == 'sumarr':
            total = Fr(0)
            for q in range(int(args[0][3])):
                total = exact(total + st['arr'][q], 'd')
            return total
        if name == 'vsum':
            total = Fr(0)
            for a in args[1:]:
                total = exact(total + convert(ev(a, st), ty(a), 'd'), 'd')
            return total
        params, _, f = FUNCTIONS[name]
        values = []
        for p, a in zip(params, args):
            if p == 'F':  # unprototyped: promoted to double, narrowed to float
                values.append(exact(convert(ev(a, st), ty(a), 'd'), 'f'))
            else:
                values.append(convert(ev(a, st), ty(a), p))
        return f(st, *values)
    if k in ('post', 'pre'):
        lv, op = e[1], e[2]
        t = ty(lv)
        old = ev(lv, st)
        new = exact(old + (1 if op == '+' else -1), t)
        store(lv, new, st)
        return new if k == 'pre' else old
    if k == 'assign':
        v = convert(ev(e[2], st), ty(e[2]), ty(e[1]))
        store(e[1], v, st)
        return v
    raise ValueError(k)


def index(e, st):
    return int(ev(e[1], st)) & 3 if isinstance(e[1], tuple) else e[1]


def store(lv, v, st):
    t = ty(lv)
    if t in FLOATING:
        if abs(v) > LIMIT or v.denominator > DENOMINATOR:
            raise Inexact
    else:
        lo, hi = STORED[t]
        if not lo <= v <= hi:
            raise Inexact
    if lv[0] == 'elem':
        st['arr'][index(lv, st)] = v
    else:
        st[key(lv[1])] = v


def text(e):
    k = e[0]
    if k in ('var', 'const'):
        return e[1]
    if k == 'elem':
        return 'arr[%s]' % ('(%s & 3)' % text(e[1]) if isinstance(e[1], tuple) else e[1])
    if k == 'bin':
        return '(%s %s %s)' % (text(e[2]), e[1], text(e[3]))
    if k == 'neg':
        return '(-%s)' % text(e[1])
    if k == 'cast':
        return '(%s)%s' % (CTYPE[e[1]], text(e[2]))
    if k == 'cmp':
        return '(%s %s %s)' % (text(e[2]), e[1], text(e[3]))
    if k == 'cond':
        return '(%s ? %s : %s)' % (text(e[1]), text(e[2]), text(e[3]))
    if k == 'call':
        return '%s(%s)' % (e[1], ', '.join(text(a) for a in e[2]))
    if k == 'post':
        return '%s%s%s' % (text(e[1]), e[2], e[2])
    if k == 'pre':
        return '%s%s%s' % (e[2], e[2], text(e[1]))
    if k == 'assign':
        return '(%s = %s)' % (text(e[1]), text(e[2]))
    raise ValueError(k)


# ------------------------------------------------------------ generation
def constant(r, t=None):
    t = t or r.choice(['d', 'd', 'f', 'e'])
    v = Fr(r.randint(0, 40), 2**r.choice([0, 0, 1, 2, 3]))
    if r.random() < 0.15:
        v = Fr(r.choice([1000, 1500, 250, 4096]))
    digits = str(v.numerator * 10**6 // v.denominator)
    whole, frac = digits[:-6] or '0', digits[-6:].rstrip('0')
    if r.random() < 0.2 and v.numerator % 10 == 0 and v.denominator == 1:
        s = '%se1' % (v.numerator // 10)
    else:
        s = whole + '.' + frac if frac or r.random() < 0.5 else whole + '.'
    return ('const', s + {'f': 'f', 'd': '', 'e': 'L'}[t], t, v)


def lvalue(r, floating=True):
    if not floating:
        n = r.choice(list(IVARS))
        return ('var', n, IVARS[n])
    k = r.random()
    if k < 0.15:
        return ('elem', r.randint(0, 3))
    if k < 0.2:
        return ('elem', ('var', r.choice(['i', 'j']), 'i'))
    if k < 0.3:
        n = r.choice(list(ALIASES))
        return ('var', n, FVARS[ALIASES[n]])
    n = r.choice(list(FVARS))
    return ('var', n, FVARS[n])


def leaf(r, integers=True):
    k = r.random()
    if k < 0.55:
        return lvalue(r)
    if k < 0.8 or not integers:
        return constant(r)
    return lvalue(r, floating=False)


def call(r, depth):
    # No call among the arguments of another: gen86 does not keep the
    # register arguments already loaded across it.
    depth = min(depth, 1)
    name = r.choice(list(FUNCTIONS) + ['sumarr', 'vsum'])
    if name == 'sumarr':
        return ('call', name, [('const', str(r.randint(1, 4)), 'i', None)])
    if name == 'vsum':
        n = r.randint(1, 3)
        # A variable argument is read as a double: a long double, which the
        # host passes in a form of its own, is converted first.
        args = [floating(r, depth - 1) for _ in range(n)]
        return ('call', name, [('const', str(n), 'i', Fr(n))] +
                [('cast', 'd', a) if ty(a) == 'e' else a for a in args])
    params = FUNCTIONS[name][0]
    args = []
    for p in params:
        if p == 'F':
            # An unprototyped call passes a double (see vsum).
            a = floating(r, depth - 1)
            args.append(('cast', 'd', a) if ty(a) == 'e' else a)
        elif p in ('i', 'l', 'u', 'k'):
            # Integer arguments whose value the parameter's type keeps on
            # both sides (a 16-bit int or unsigned here, 32 bits there).
            names = {'i': ['i', 'j', 'ch', 'uc'], 'l': ['i', 'j', 'l', 'u', 'ch', 'uc'],
                     'u': ['u', 'uc'], 'k': ['u', 'ul', 'uc']}[p]
            if r.random() < 0.7:
                n = r.choice(names)
                args.append(('var', n, IVARS[n]))
            else:
                args.append(('const', str(r.randint(0, 9)), 'i', None))
        else:
            args.append(fexpr(r, depth - 1))
    return ('call', name, args)


def comparison(r, depth):
    return ('cmp', r.choice(['<', '>', '<=', '>=', '==', '!=']), floating(r, depth),
            fexpr(r, depth) if r.random() < 0.6 else leaf(r))


def floating(r, depth):
    """An expression of a floating type (integer arithmetic, whose range
    differs between a 16-bit and the host's int, is left out)."""
    e = fexpr(r, depth)
    return e if ty(e) in FLOATING else ('cast', r.choice(FLOATING), e)


def fexpr(r, depth):
    """An expression that is floating or an integer operand of one."""
    if depth <= 0 or r.random() < 0.3:
        return leaf(r)
    k = r.random()
    if k < 0.45:
        return ('bin', r.choice('+-*/'), floating(r, depth - 1), fexpr(r, depth - 1))
    if k < 0.55:
        return ('neg', floating(r, depth - 1))
    if k < 0.65:
        return ('cast', r.choice(['f', 'd', 'e', 'i', 'l']), floating(r, depth - 1))
    if k < 0.75:
        return ('cond', comparison(r, 0), floating(r, depth - 1), floating(r, depth - 1))
    return call(r, depth) if depth > 1 else leaf(r)


def fix_constants(e):
    """Integer constants written by call() get their values."""
    if isinstance(e, tuple):
        if e[0] == 'const' and e[3] is None:
            return ('const', e[1], e[2], Fr(int(e[1])))
        return tuple(fix_constants(x) if isinstance(x, (tuple, list)) else x for x in e)
    if isinstance(e, list):
        return [fix_constants(x) for x in e]
    return e


def statement(r, depth=0):
    k = r.random()
    if k < 0.3:
        return ('set', lvalue(r), fexpr(r, 3))
    if k < 0.4:
        return ('set', lvalue(r, floating=False), floating(r, 2))
    if k < 0.5:
        return ('compound', lvalue(r, r.random() < 0.8), r.choice('+-*/'), floating(r, 2))
    if k < 0.55:
        return ('step', lvalue(r), r.choice('+-'), r.choice([True, False]))
    if k < 0.6:
        v = lvalue(r)
        return ('set', lvalue(r), ('bin', '*', (r.choice(['post', 'pre']), v, r.choice('+-')),
                                   constant(r)))
    if k < 0.65:
        return ('set', lvalue(r), ('assign', lvalue(r), fexpr(r, 2)))
    if k < 0.72:
        # Every compare as a value: bits of one int.
        parts = [comparison(r, 1) for _ in range(3)]
        return ('bits', lvalue(r, floating=False), parts)
    if k < 0.82 and depth == 0:
        return ('if', comparison(r, 1), statement(r, 1), statement(r, 1))
    if k < 0.9 and depth == 0:
        return ('for', r.randint(1, 4), statement(r, 1))
    if depth == 0:
        v = lvalue(r)
        return ('while', v, r.choice(['<', '<=']), constant(r), constant(r))
    return ('set', lvalue(r), fexpr(r, 2))


def run(s, st):
    k = s[0]
    if k == 'set':
        store(s[1], convert(ev(s[2], st), ty(s[2]), ty(s[1])), st)
    elif k == 'compound':
        lv, op, e = s[1], s[2], s[3]
        t = common(ty(lv), ty(e))
        v = ev(('bin', op, ('const', '', ty(lv), ev(lv, st)), ('const', '', ty(e), ev(e, st))), st)
        store(lv, convert(v, t, ty(lv)), st)
    elif k == 'step':
        ev(('post', s[1], s[2]), st)
    elif k == 'bits':
        store(s[1], Fr(sum(int(ev(c, st)) << n for n, c in enumerate(s[2]))), st)
    elif k == 'if':
        # The branch not taken never runs, so its values need not be exact.
        run(s[2] if ev(s[1], st) else s[3], st)
    elif k == 'for':
        for _ in range(s[1]):
            run(s[2], st)
    elif k == 'while':
        lv, rel, lim, step = s[1], s[2], s[3], s[4]
        if step[3] == 0:
            raise Inexact
        for _ in range(12):
            if not ev(('cmp', rel, lv, lim), st):
                return
            run(('compound', lv, '+', step), st)
        raise Inexact
    else:
        raise ValueError(k)


def stext(s):
    k = s[0]
    if k == 'set':
        return '%s = %s;' % (text(s[1]), text(s[2]))
    if k == 'compound':
        return '%s %s= %s;' % (text(s[1]), s[2], text(s[3]))
    if k == 'step':
        lv = text(s[1])
        return ('%s%s%s;' % (s[2], s[2], lv)) if s[3] else ('%s%s%s;' % (lv, s[2], s[2]))
    if k == 'bits':
        return '%s = %s;' % (text(s[1]), ' + '.join(
            '%s * %d' % (text(c), 1 << n) for n, c in enumerate(s[2])))
    if k == 'if':
        return 'if %s { %s } else { %s }' % (text(s[1]), stext(s[2]), stext(s[3]))
    if k == 'for':
        return 'for (k = 0; k < %d; k++) { %s }' % (s[1], stext(s[2]))
    if k == 'while':
        return 'while (%s %s %s) %s += %s;' % (text(s[1]), s[2], text(s[3]), text(s[1]),
                                              text(s[4]))
    raise ValueError(k)


def uses_twice(s):
    """A statement that changes an object it also reads elsewhere in the
    same expression has no defined value in C: leave those out."""
    t = stext(s)
    if '++' not in t and '--' not in t and not (s[0] == 'set' and s[2][0] == 'assign'):
        return False
    if s[0] == 'step':
        return False
    names = [n for n in list(FVARS) + list(ALIASES) + ['arr']]
    for n in names:
        c = t.count(n)
        if n == 's.x' or n == 's.y':
            c += t.count('pp->' + n[2])
        if c > 1:
            return True
    return False


def main():
    seed = int(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    r = random.Random(seed)
    st = {n: Fr(r.randint(-64, 64), 4) for n in FVARS}
    st['arr'] = [Fr(r.randint(-64, 64), 8) for _ in range(4)]
    st.update({'i': Fr(r.randint(-100, 100)), 'j': Fr(r.randint(-100, 100)),
               'u': Fr(r.randint(0, 1000)), 'l': Fr(r.randint(-100000, 100000)),
               'ul': Fr(r.choice([r.randint(0, 100000), 3000000000])),
               'ch': Fr(r.randint(-100, 100)), 'uc': Fr(r.randint(0, 255))})
    print(PREAMBLE)
    print('int main(void)')
    print('{')

    def lit(name, v):
        t = FVARS.get(name) or IVARS.get(name)
        if t in FLOATING:
            return '%s = %s;' % (name, float_text(v, t))
        return '%s = %d%s;' % (name, v, 'u' if t in 'uk' else '')
    for n in FVARS:
        print('    ' + lit(n, st[n]))
    for q, v in enumerate(st['arr']):
        print('    arr[%d] = %s;' % (q, float_text(v, 'd')))
    for n in IVARS:
        print('    ' + lit(n, st[n]))
    print('    show();')
    made = 0
    tries = 0
    while made < count and tries < count * 400:
        tries += 1
        s = fix_constants(statement(r))
        if uses_twice(s):
            continue
        trial = copy.deepcopy(st)
        try:
            run(s, trial)
        except (Inexact, ZeroDivisionError):
            continue
        st = trial
        print('    ' + stext(s))
        made += 1
        if made % 8 == 0:
            print('    show();')
    print('    show();')
    print('    return 0;')
    print('}')


def float_text(v, t):
    sign = '-' if v < 0 else ''
    v = abs(v)
    whole = int(v)
    frac = v - whole
    digits = ''
    while frac:
        frac *= 10
        digits += str(int(frac))
        frac -= int(frac)
    return '%s%d.%s%s' % (sign, whole, digits or '0', {'f': 'f', 'd': '', 'e': 'L'}[t])


main()
