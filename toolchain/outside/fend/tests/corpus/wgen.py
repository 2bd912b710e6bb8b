#!/usr/bin/env python3
"""Random width-independent C programs: functions over 8-, 16- and 32-bit
integers whose every operation is written in its own type, so that the
16-bit target (int 16 bits, long 32) and the host (int 32 bits, long
mapped to int) compute the same values; a difference in output is a
compiler fault.

The program uses the types I8, U8, I16, U16, I32 and U32, which it
declares itself: with HOST defined (the host build) as signed char,
unsigned char, short, unsigned short, int and unsigned; otherwise as the
target's signed char, unsigned char, int, unsigned, long and unsigned long.
Every binary operation converts both operands to its type and its result
back to it; divisors are never 0 or -1; left shifts are done unsigned.
There are chars, shorts and longs mixed, structures passed by value and
copied, early returns inside loops and branches, loops, and calls with up
to eight arguments; main calls every function and prints what it returns
and the globals it changed (the print helpers pi, pu, pl, nl of the tests).

C leaves open whether a call inside an expression runs before or after the
other operands are read (or another call), and every function may write
globals; so a statement whose expressions may contain a call names no
global (its leaves, call arguments and target are locals, parameters and
constants) and holds one call at most, and no other expression has a call.
Then each program has one right output.

wgen.py SEED [FUNCTIONS]: the program on standard output (6 functions).
wgen.py --batch FIRST LAST [FUNCTIONS]: the programs of seeds FIRST to LAST
as one program that runs them one after the other."""
import random
import re
import sys

TYPES = ['I8', 'U8', 'I16', 'U16', 'I32', 'U32']
# Types an operation is done in (the 8-bit types promote).
WORK = ['I16', 'U16', 'I32', 'U32']
BITS = {'I8': 8, 'U8': 8, 'I16': 16, 'U16': 16, 'I32': 32, 'U32': 32}
UNSIGNED = {'I16': 'U16', 'U16': 'U16', 'I32': 'U32', 'U32': 'U32'}
PRINT = {'I8': 'pi', 'U8': 'pu', 'I16': 'pi', 'U16': 'pu', 'I32': 'pl', 'U32': 'pl'}
MEMBERS = [('a', 'I16'), ('b', 'I32'), ('c', 'I8'), ('d', 'U16')]


def const(r, t):
    bits = BITS[t]
    signed = t.startswith('I')
    k = r.random()
    if k < 0.4:
        v = r.randint(0, 20)
    elif k < 0.6:
        v = r.choice([(1 << (bits - 1)) - 1, 1 << (bits - 1), (1 << bits) - 1, 255, 256, 32767,
                      32768, 65535, 65536])
    else:
        v = r.randint(0, (1 << bits) - 1)
    v &= (1 << bits) - 1
    if signed and v >= 1 << (bits - 1):
        v -= 1 << bits
    if bits == 32:
        text = '%dL' % v if signed else '%dUL' % v
        if v == -2**31:
            text = '(-2147483647L - 1)'
    else:
        text = str(v) + ('' if signed else 'u')
        if v == -32768:
            text = '(-32767 - 1)'
    if v < 0:
        text = '(' + text + ')'
    return '(%s)%s' % (t, text)


class Function:
    def __init__(self, name, result, params, locals_):
        self.name = name
        self.result = result
        self.params = params    # (name, type), type 'S' a structure
        self.locals = locals_


class Gen:
    def __init__(self, seed, count):
        self.r = random.Random(seed)
        self.count = count
        self.functions = []
        self.globals = [('g%d' % i, t) for i, t in enumerate(TYPES + TYPES)]
        self.out = []
        self.in_loop = False
        # Generating a statement whose expressions may contain a call: no
        # global is named, and `calls_left` calls may still be made.
        self.pure = False
        self.calls_left = 0

    # ---------------------------------------------------------- expressions

    def scalars(self, scope):
        return [(n, t) for n, t in scope if t != 'S' and not (self.pure and n[0] == 'g')]

    def structs(self, scope):
        return [n for n, s in scope if s == 'S'] + ([] if self.pure else ['gs'])

    def pure_statement(self, calls):
        # Whether the statement about to be generated may contain calls.
        self.pure = calls and not self.in_loop and self.r.random() < 0.5
        self.calls_left = 1

    def leaf(self, t, scope):
        r = self.r
        k = r.random()
        names = self.scalars(scope)
        if k < 0.55 and names:
            n, _ = r.choice(names)
            return '(%s)%s' % (t, n)
        if k < 0.7 and self.structs(scope):
            m, _ = r.choice(MEMBERS)
            return '(%s)%s.%s' % (t, r.choice(self.structs(scope)), m)
        if k < 0.8 and not self.pure:
            arr, at = r.choice([('ga', 'I16'), ('gb', 'I32')])
            return '(%s)%s[%s]' % (t, arr, self.index(scope))
        return const(r, t)

    def index(self, scope):
        names = self.scalars(scope)
        if names and self.r.random() < 0.7:
            return '(I16)(%s & 7)' % ('(I16)' + self.r.choice(names)[0])
        return str(self.r.randint(0, 7))

    def divisor(self, t, scope, depth):
        # Never 0 and never -1: unsigned or-ed with 1, signed masked to a
        # positive range and moved away from 0, maybe negated past -1.
        e = self.expr(t, scope, depth)
        if t.startswith('U'):
            return '(%s)(%s | (%s)1)' % (t, e, t)
        mask = self.r.choice(['7', '255', '0x3fff'] + (['0x7ffffL'] if t == 'I32' else []))
        d = '(%s)((%s & (%s)%s) + (%s)1)' % (t, e, t, mask, t)
        if self.r.random() < 0.3:
            d = '(%s)(-(%s)(%s + (%s)1))' % (t, t, d, t)
        return d

    def expr(self, t, scope, depth, calls=True):
        r = self.r
        if t not in WORK:
            return '(%s)%s' % (t, self.expr('I16', scope, depth, calls))
        calls = calls and not self.in_loop and self.pure and self.calls_left > 0
        if depth <= 0 or r.random() < 0.2:
            return self.leaf(t, scope)
        k = r.random()
        sub = r.choice(WORK) if r.random() < 0.3 else t
        if k < 0.4:
            op = r.choice(['+', '-', '*', '&', '|', '^', '+', '-'])
            return '(%s)(%s %s %s)' % (t, self.expr(t, scope, depth - 1, calls), op,
                                       self.expr(t, scope, depth - 1, calls))
        if k < 0.5:
            op = r.choice(['/', '%'])
            return '(%s)(%s %s %s)' % (t, self.expr(t, scope, depth - 1, calls), op,
                                       self.divisor(t, scope, depth - 2))
        if k < 0.58:
            n = r.randint(0, BITS[t] - 1)
            if r.random() < 0.5:
                return '(%s)((%s)%s << %d)' % (t, UNSIGNED[t], self.expr(t, scope, depth - 1, calls), n)
            return '(%s)(%s >> %d)' % (t, self.expr(t, scope, depth - 1, calls), n)
        if k < 0.64:
            return '(%s)(%s%s)' % (t, r.choice(['-', '~']), self.expr(t, scope, depth - 1, calls))
        if k < 0.72:
            rel = r.choice(['<', '>', '<=', '>=', '==', '!='])
            return '(%s)(%s %s %s)' % (t, self.expr(sub, scope, depth - 1, calls), rel,
                                       self.expr(sub, scope, depth - 1, calls))
        if k < 0.8:
            return '(%s ? %s : %s)' % (self.cond(scope, depth - 1), self.expr(t, scope, depth - 1, calls),
                                       self.expr(t, scope, depth - 1, calls))
        if k < 0.86:
            return '(%s)%s' % (t, self.expr(sub, scope, depth - 1, calls))
        if k < 0.93 and calls:
            c = self.call(scope, depth - 1)
            if c:
                return '(%s)%s' % (t, c)
        if k < 0.97 and depth >= 2:
            op = r.choice(['&&', '||'])
            terms = [self.cond(scope, depth - 2) for _ in range(r.randint(2, 5))]
            return '(%s)(%s)' % (t, (' %s ' % op).join(terms))
        return '(%s)!%s' % (t, self.expr(sub, scope, depth - 1, calls))

    def cond(self, scope, depth):
        t = self.r.choice(WORK)
        rel = self.r.choice(['<', '>', '<=', '>=', '==', '!='])
        return '(%s %s %s)' % (self.expr(t, scope, depth), rel, self.expr(t, scope, depth))

    def call(self, scope, depth):
        # Without a structure to pass, only callees without structure
        # parameters.
        callees = [f for f in self.functions
                   if self.structs(scope) or all(pt != 'S' for _, pt in f.params)]
        if not callees:
            return None
        f = self.r.choice(callees)
        self.calls_left -= 1
        args = []
        for _, pt in f.params:
            if pt == 'S':
                args.append(self.r.choice(self.structs(scope)))
            else:
                args.append(self.expr(pt, scope, min(depth, 2), calls=False))
        return '%s(%s)' % (f.name, ', '.join(args))

    # ----------------------------------------------------------- statements

    def target(self, scope):
        r = self.r
        k = r.random()
        structs = [n for n, s in scope if s == 'S']
        if k < 0.75 or (self.pure and not structs):
            # Loop counters (i0, i1, i2) are never written by the body.
            return r.choice([(n, t) for n, t in self.scalars(scope) if n[0] != 'i'])
        if k < 0.9 or self.pure:
            m, mt = r.choice(MEMBERS)
            return ('%s.%s' % (r.choice(structs) if structs and (self.pure or r.random() < 0.7)
                               else 'gs', m), mt)
        arr, at = r.choice([('ga', 'I16'), ('gb', 'I32')])
        return ('%s[%s]' % (arr, self.index(scope)), at)

    def statement(self, fn, scope, depth, ind):
        r = self.r
        pad = '    ' * ind
        k = r.random()
        if k < 0.35 or depth >= 2:
            self.pure_statement(depth == 0)
            n, t = self.target(scope)
            # Calls only outside loops: nested calls in loops grow the
            # run time with the depth of the call chain.
            return [pad + '%s = (%s)%s;' % (n, t, self.expr(t if t in WORK else 'I16', scope, 3,
                                                             calls=depth == 0))]
        if k < 0.47:
            self.pure_statement(depth == 0)
            n, t = self.target(scope)
            w = t if t in WORK else 'I16'
            op = r.choice(['+=', '-=', '*=', '&=', '|=', '^=', '/=', '%=', '++', '--', '>>=',
                           '<<='])
            if op in ('++', '--'):
                return [pad + '%s%s;' % (n, op) if r.random() < 0.5 else pad + '%s%s;' % (op, n)]
            if op in ('/=', '%='):
                if t not in WORK:
                    return [pad + '%s = (%s)%s;' % (n, t, self.expr('I16', scope, 3))]
                return [pad + '%s %s %s;' % (n, op, self.divisor(t, scope, 2))]
            if op in ('>>=', '<<='):
                if t.startswith('I') and op == '<<=':
                    op = '>>='
                return [pad + '%s %s %d;' % (n, op, r.randint(0, BITS[t] - 1))]
            return [pad + '%s %s (%s)%s;' % (n, op, t, self.expr(w, scope, 3, calls=depth == 0))]
        if k < 0.55:
            s = [n for n, st in scope if st == 'S']
            if len(s) >= 1:
                a = r.choice(s + ['gs'])
                b = r.choice(s + ['gs'])
                if a != b:
                    return [pad + '%s = %s;' % (a, b)]
            return self.statement(fn, scope, depth, ind)
        if k < 0.68:
            self.pure_statement(True)
            lines = [pad + 'if %s {' % self.cond(scope, 2)]
            self.pure = False
            lines += self.block(fn, scope, depth + 1, ind + 1)
            if r.random() < 0.5:
                lines += [pad + '} else {']
                lines += self.block(fn, scope, depth + 1, ind + 1)
            return lines + [pad + '}']
        if k < 0.8:
            v = 'i%d' % depth
            lines = [pad + 'for (%s = 0; %s < %d; %s++) {' % (v, v, r.randint(1, 6), v)]
            lines += self.loop_body(fn, scope + [(v, 'I16')], depth + 1, ind + 1)
            return lines + [pad + '}']
        if k < 0.86:
            v = 'i%d' % depth
            lines = [pad + '%s = %d;' % (v, r.randint(2, 6)), pad + 'while (%s-- > 0) {' % v]
            lines += self.loop_body(fn, scope + [(v, 'I16')], depth + 1, ind + 1)
            return lines + [pad + '}']
        if k < 0.93:
            self.pure_statement(True)
            line = pad + 'if %s return %s;' % (self.cond(scope, 1), self.result(fn, scope))
            self.pure = False
            return [line]
        # A call statement: its arguments are all read before the call.
        self.pure = False
        c = self.call(scope, 2) if depth == 0 else None
        if c:
            return [pad + c + ';']
        return self.statement(fn, scope, depth, ind)

    def loop_body(self, fn, scope, depth, ind):
        outer = self.in_loop
        self.in_loop = True
        lines = self.block(fn, scope, depth, ind)
        self.in_loop = outer
        return lines

    def block(self, fn, scope, depth, ind):
        lines = []
        for _ in range(self.r.randint(1, 3)):
            lines += self.statement(fn, scope, depth, ind)
        return lines

    def result(self, fn, scope):
        t = fn.result
        return '(%s)%s' % (t, self.expr(t if t in WORK else 'I16', scope, 3))

    # ------------------------------------------------------------- program

    def function(self, i):
        r = self.r
        name = 'f%d' % i
        result = r.choice(TYPES)
        params = [('p%d' % k, r.choice(TYPES + ['S'])) for k in range(r.randint(1, 8))]
        locals_ = [('v%d' % k, r.choice(TYPES)) for k in range(r.randint(1, 8))]
        if r.random() < 0.4:
            locals_.append(('s%d' % len(locals_), 'S'))
        fn = Function(name, result, params, locals_)
        decl = ', '.join('%s %s' % ('struct S' if t == 'S' else t, n) for n, t in params)
        self.out.append('static %s %s(%s)' % (result, name, decl))
        self.out.append('{')
        for n, t in locals_:
            if t == 'S':
                self.out.append('    struct S %s;' % n)
            else:
                self.out.append('    %s %s = %s;' % (t, n, const(r, t)))
        self.out.append('    I16 i0, i1, i2;')
        scope = params + locals_ + self.globals
        for n, t in locals_:
            if t == 'S':
                self.out.append('    %s = %s;' % (n, r.choice([p for p, pt in params if pt == 'S'] or ['gs'])))
        for _ in range(r.randint(3, 8)):
            self.out += self.statement(fn, scope, 0, 1)
        self.pure_statement(True)
        self.out.append('    return %s;' % self.result(fn, scope))
        self.pure = False
        self.out.append('}')
        self.functions.append(fn)

    def program(self):
        r = self.r
        o = self.out
        o.append('#ifdef HOST')
        o.append('typedef signed char I8; typedef unsigned char U8; typedef short I16;')
        o.append('typedef unsigned short U16; typedef int I32; typedef unsigned U32;')
        o.append('#else')
        o.append('typedef signed char I8; typedef unsigned char U8; typedef int I16;')
        o.append('typedef unsigned U16; typedef long I32; typedef unsigned long U32;')
        o.append('#endif')
        o.append('struct S { %s };' % ' '.join('%s %s;' % (t, n) for n, t in MEMBERS))
        for n, t in self.globals:
            o.append('%s %s = %s;' % (t, n, const(r, t)))
        o.append('I16 ga[8] = { %s };' % ', '.join(str(r.randint(-300, 300)) for _ in range(8)))
        o.append('I32 gb[8] = { %s };' % ', '.join('%dL' % r.randint(-99999, 99999) for _ in range(8)))
        o.append('struct S gs = { %d, %dL, %d, %du };' % (r.randint(-999, 999), r.randint(-99999, 99999),
                                                         r.randint(-99, 99), r.randint(0, 9999)))
        o.append('static void show(void)')
        o.append('{')
        o.append('    I16 i;')
        o.append('    ' + ' '.join('%s(%s);' % (PRINT[t], n) for n, t in self.globals))
        o.append('    for (i = 0; i < 8; i++) { pi(ga[i]); pl(gb[i]); }')
        o.append('    pi(gs.a); pl(gs.b); pi(gs.c); pu(gs.d); nl();')
        o.append('}')
        for i in range(self.count):
            self.function(i)
        o.append('int main(void)')
        o.append('{')
        o.append('    struct S s0;')
        o.append('    s0 = gs;')
        scope = [('s0', 'S')] + self.globals
        for f in self.functions:
            for _ in range(2):
                o.append('    %s(%s);' % (PRINT[f.result], self.call_of(f, scope)))
            o.append('    nl();')
            o.append('    show();')
        o.append('    return 0;')
        o.append('}')
        return '\n'.join(o) + '\n'

    def call_of(self, f, scope):
        args = []
        for _, pt in f.params:
            args.append('s0' if pt == 'S' else const(self.r, pt))
        return '%s(%s)' % (f.name, ', '.join(args))


# The names of a program that another program of a batch could also have.
PROGRAM_NAMES = re.compile(r'\b(g\d+|ga|gb|gs|f\d+|show)\b')
HEADER_LINES = 8  # the type definitions and struct S, the same in every program


def batch(first, last, count):
    # The programs of seeds FIRST to LAST in one source: each one's names
    # prefixed with its seed, its main a function that the batch's main
    # calls in seed order. One build then runs them all.
    out = []
    for seed in range(first, last + 1):
        lines = Gen(seed, count).program().split('\n')
        if seed == first:
            out += lines[:HEADER_LINES]
        text = '\n'.join(lines[HEADER_LINES:])
        text = PROGRAM_NAMES.sub(lambda m: 'x%d_%s' % (seed, m.group(1)), text)
        out.append(text.replace('int main(void)', 'static int x%d_main(void)' % seed))
    out.append('int main(void)')
    out.append('{')
    out += ['    x%d_main();' % seed for seed in range(first, last + 1)]
    out.append('    return 0;')
    out.append('}')
    return '\n'.join(out) + '\n'


def main():
    if sys.argv[1] == '--batch':
        first, last = int(sys.argv[2]), int(sys.argv[3])
        count = int(sys.argv[4]) if len(sys.argv) > 4 else 6
        sys.stdout.write(batch(first, last, count))
        return
    seed = int(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    sys.stdout.write(Gen(seed, count).program())


main()
