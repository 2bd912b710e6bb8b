#!/usr/bin/env python3
"""Random C programs for the front end: typed expressions and statements
over int, unsigned, char and long variables, written so that every
intermediate value is the same on a 16-bit int target and on the host
(operands masked to 8 bits, expressions at most three levels deep, shifts by
at most 2), so a difference in output is a fault in the compiler. main
also has locals whose address is taken: pointers set to one of several of
them at run time, stores and reads through those pointers between calls,
an array of locals and a structure local passed by address.

gen.py SEED [STATEMENTS]: the program on standard output. One statement a
line, so reduce.py can drop lines.
gen.py SEED STATEMENTS --module NAME FUNCTIONS: a module without main (for
the road's benchmark): FUNCTIONS functions of STATEMENTS statements over
the module's own static variables, and void NAME(void) that calls them."""
import random
import sys

WORDS = ['a', 'b', 'c', 'd']    # int
UNSIGNED = ['u', 'v']
CHARS = ['ch']
LONGS = ['l', 'm']
# main's locals: words, an array and a structure whose addresses are
# taken, and two pointers that point at one of them (every value a word
# masked to 8 bits, like the globals).
ADDRESSABLE = ['x0', 'x1', 'x2', 'arr[0]', 'arr[1]', 'arr[2]', 'arr[3]', 's.x', 's.y']
LOCAL_LEAVES = ['x0', 'x1', 'x2', '*p', '*q', 'arr[1]', 'arr[c & 3]', 's.x', 's.y']
POINTERS = ['p', 'q']
LOCALS = False  # main's statements may name them


def leaf(r):
    if LOCALS and r.random() < 0.3:
        return r.choice(LOCAL_LEAVES)
    k = r.random()
    if k < 0.6:
        return r.choice(WORDS + UNSIGNED)
    return str(r.randint(0, 255))


def expr(r, depth):
    if depth == 0 or r.random() < 0.25:
        return leaf(r)
    k = r.random()
    if k < 0.55:
        op = r.choice(['+', '-', '&', '|', '^'])
        return '(%s %s %s)' % (expr(r, depth - 1), op, expr(r, depth - 1))
    if k < 0.7:
        return '(%s %s %d)' % (expr(r, depth - 1), r.choice(['<<', '>>']), r.randint(0, 2))
    if k < 0.8:
        return '(%s%s)' % (r.choice(['-', '~']), expr(r, depth - 1))
    rel = r.choice(['<', '>', '<=', '>=', '==', '!='])
    return '(%s %s %s ? %s : %s)' % (leaf(r), rel, leaf(r), expr(r, depth - 1), expr(r, depth - 1))


def address(r):
    return '&' + r.choice(ADDRESSABLE)


def local_statement(r, depth):
    k = r.random()
    ptr = r.choice(POINTERS)
    if k < 0.2:
        rel = r.choice(['<', '>', '<=', '>=', '==', '!='])
        return '%s = %s %s %s ? %s : %s;' % (ptr, leaf(r), rel, leaf(r), address(r), address(r))
    if k < 0.3:
        return '%s = &arr[%s & 3];' % (ptr, r.choice(WORDS + ['x0', 'x1', '*q']))
    if k < 0.45:
        return '*%s = %s & 255;' % (ptr, expr(r, 3))
    if k < 0.55:
        return '%s = (*%s + %s) & 255;' % (r.choice(WORDS + ['x0', 'x1', 'x2', 's.y']), ptr,
                                          expr(r, 2))
    if k < 0.7:
        # the target is a global: the call writes only what its pointer
        # points at
        where = r.choice(POINTERS + [address(r)])
        return '%s = bump(%s, %s & 255);' % (r.choice(WORDS), where, expr(r, 2))
    if k < 0.78:
        return 'twist(&s, %s & 255);' % expr(r, 2)
    if k < 0.88:
        return 'arr[%s & 3] = %s & 255;' % (r.choice(WORDS + ['x2']), expr(r, 2))
    if k < 0.95 or depth > 0:
        return '%s = %s & 255;' % (r.choice(['x0', 'x1', 'x2', 's.x']), expr(r, 3))
    return 'for (k = 0; k < %d; k++) { *%s = (*%s + %s) & 255; %s = k & 1 ? %s : %s; }' % (
        r.randint(1, 4), ptr, ptr, leaf(r), ptr, address(r), address(r))


def statement(r, depth=0):
    if LOCALS and r.random() < 0.35:
        return local_statement(r, depth)
    k = r.random()
    target = r.choice(WORDS + UNSIGNED + CHARS)
    if k < 0.45:
        return '%s = %s & 255;' % (target, expr(r, 3))
    if k < 0.55:
        return '%s = %s / %d;' % (target, r.choice(WORDS + UNSIGNED), r.randint(1, 9))
    if k < 0.6:
        return '%s = %s %% %d;' % (target, r.choice(WORDS + UNSIGNED), r.randint(1, 9))
    if k < 0.7:
        w = r.choice(LONGS)
        return '%s = (%s + %s) & 0xffffffL;' % (w, w, r.choice(WORDS + ['l', 'm', '70000L']))
    if k < 0.8 and depth == 0:
        rel = r.choice(['<', '>', '<=', '>=', '==', '!='])
        return 'if (%s %s %s) { %s } else { %s }' % (
            leaf(r), rel, leaf(r), statement(r, 1), statement(r, 1))
    if k < 0.9 and depth == 0:
        return 'for (k = 0; k < %d; k++) { %s }' % (r.randint(1, 4), statement(r, 1))
    if depth == 0:
        return 'switch (%s & 3) { case 0: %s break; case 2: %s break; default: %s }' % (
            r.choice(WORDS), statement(r, 1), statement(r, 1), statement(r, 1))
    return '%s = %s & 255;' % (target, expr(r, 2))


def module(r, count, name, functions):
    print('static int a = %d, b = %d, c = %d, d = %d, k;' % tuple(r.randint(0, 255) for _ in range(4)))
    print('static unsigned u = %du, v = %du;' % (r.randint(0, 255), r.randint(0, 255)))
    print('static char ch = %d;' % r.randint(0, 100))
    print('static long l = %dL, m = %dL;' % (r.randint(0, 100000), r.randint(0, 100000)))
    for f in range(functions):
        print('static void %s_%d(void)' % (name, f))
        print('{')
        for i in range(count):
            print('    ' + statement(r))
        print('}')
    print('void %s(void)' % name)
    print('{')
    for f in range(functions):
        print('    %s_%d();' % (name, f))
    print('}')


# ------------------------------------------------------------ the sweep
# gen.py --values PART: every operator that has a value, for every type of
# PART, in every context a value is used in, as one program. The cases are
# not random: case (operator, context) for each context, and (operator,
# lvalue) for each kind of lvalue, each printing its case number and the
# values it made. The values stay where a 16-bit int and the host's 32-bit
# int agree (unsigned ones wrap alike at their own width).

# integer types: C type, start value, operand, print helper, cast of a
# value for the cast context
INTEGERS = {
    'char': ('char', '12', '3', 'pi', '(long)'),
    'uchar': ('unsigned char', '200', '3', 'pu', '(long)'),
    'int': ('int', '1234', '7', 'pi', '(long)'),
    'unsigned': ('unsigned', '9001u', '7u', 'pu', '(long)'),
    'long': ('long', '123456L', '7L', 'pl', '(unsigned char)'),
    'ulong': ('unsigned long', '3000000001UL', '7UL', 'pl', '(unsigned char)'),
}
COMPOUND = ['+=', '-=', '*=', '/=', '%=', '&=', '|=', '^=', '<<=', '>>=']
CONTEXTS = ['statement', 'source', 'argument', 'return', 'condition', 'operand', 'index',
            'member', 'cast']
VALUE_PARTS = list(INTEGERS) + ['near', 'far', 'struct1to6', 'struct7to12', 'function']


class Sweep:
    """The program of one part: its global lines, its functions, main's
    calls."""

    def __init__(self):
        self.top = []
        self.functions = []
        self.calls = []
        self.case = 0

    def function(self, name, body, result='static void', params='void'):
        self.functions.append('%s %s(%s)\n{\n%s}' % (result, name, params,
                                                     ''.join('    %s\n' % l for l in body)))

    def split(self, name, decls, body, cases=4):
        """The lines of a run of cases as functions of `cases` cases each
        (a case starts with its number), which function `name` calls: the
        code generator's time grows with a function's length."""
        parts, part, count = [], [], 0
        for line in body:
            if line.startswith('ps("'):
                if count == cases:
                    parts.append(part)
                    part, count = [], 0
                count += 1
            part.append(line)
        parts.append(part)
        for i, part in enumerate(parts):
            self.function('%s_%d' % (name, i), decls + part)
        self.function(name, ['%s_%d();' % (name, i) for i in range(len(parts))])

    def emit(self):
        print('#ifdef HOST\n#define far\n#endif')
        for l in self.top:
            print(l)
        for f in self.functions:
            print(f)
        print('int main(void)\n{')
        for c in self.calls:
            print('    %s();' % c)
        print('    return 0;\n}')


def lvalues(prefix, ctype, start):
    """The kinds of lvalue of a type: (declarations of the case's function,
    the statements that set it to its start value, the lvalue)."""
    return [
        ([], ['%s_g = %s;' % (prefix, start)], '%s_g' % prefix),
        (['%s lv;' % ctype], ['lv = %s;' % start], 'lv'),
        ([], ['%s_a[2] = %s;' % (prefix, start)], '%s_a[i2]' % prefix),
        ([], ['%s_a[3] = %s;' % (prefix, start)], '%s_a[uc3]' % prefix),
        ([], ['%s_a[4] = %s;' % (prefix, start)], '%s_a[uc3 + 1]' % prefix),
        ([], ['%s_a[1] = %s;' % (prefix, start)], '*%s_p' % prefix),
        ([], ['%s_s.m = %s;' % (prefix, start)], '%s_s.m' % prefix),
        ([], ['%s_f = %s;' % (prefix, start)], '%s_f' % prefix),
    ]


def expression(op, x, y):
    if op in ('=',) + tuple(COMPOUND):
        return '(%s %s %s)' % (x, op, y)
    if op == '++x':
        return '(++%s)' % x
    if op == 'x++':
        return '(%s++)' % x
    if op == '--x':
        return '(--%s)' % x
    if op == 'x--':
        return '(%s--)' % x
    if op == ',':
        return '(k++, %s)' % x
    return '(k1 ? %s : %s)' % (x, y)  # ?:


def integer_part(sweep, name):
    ctype, start, operand, show, cast = INTEGERS[name]
    p = 'v'
    sweep.top += [
        'int k, k1 = 1, k0, i2 = 2, sink[4];',
        'unsigned char uc3 = 3;',
        '%s %s_g, %s_a[6], *%s_p = &%s_a[1], %s_y = %s, %s_r;' % (
            ctype, p, p, p, p, p, operand, p),
        'struct %s_rec { char pad; %s m; } %s_s, %s_t;' % (p, ctype, p, p),
        '%s far %s_f;' % (ctype, p),
        'static void show(%s v) { %s(v); }' % (ctype, show),
    ]
    ops = ['='] + COMPOUND + ['++x', 'x++', '--x', 'x--', ',', '?:']
    kinds = lvalues(p, ctype, start)
    for oi, op in enumerate(ops):
        y = 'k1' if op in ('<<=', '>>=') else '%s_y' % p
        body = []
        decls = set()
        for ci, context in enumerate(CONTEXTS):
            # the lvalue turns with the context, so that every kind meets
            # every operator
            d, init, x = kinds[(oi + ci) % len(kinds)]
            decls.update(d)
            e = expression(op, x, y)
            sweep.case += 1
            body.append('ps("%d "); %s' % (sweep.case, ' '.join(init)))
            if context == 'statement':
                body.append('%s; show(%s);' % (e, x))
            elif context == 'source':
                body.append('%s_r = %s; show(%s_r); show(%s);' % (p, e, p, x))
            elif context == 'argument':
                body.append('show(%s); show(%s);' % (e, x))
            elif context == 'return':
                rname = 'r%d' % sweep.case
                sweep.function(rname, d + init + ['return %s;' % e], 'static %s' % ctype)
                body[-1] = 'ps("%d ");' % sweep.case
                body.append('show(%s());' % rname)
            elif context == 'condition':
                body.append('if (%s) ps("t "); else ps("f "); show(%s);' % (e, x))
            elif context == 'operand':
                body.append('%s_r = %s ^ 5; show(%s_r); show(%s);' % (p, e, p, x))
            elif context == 'index':
                body.append('pi(sink[%s & 3]++); show(%s);' % (e, x))
            elif context == 'member':
                body.append('%s_t.m = %s; show(%s_t.m); show(%s);' % (p, e, p, x))
            elif context == 'cast':
                body.append('pl(%s%s); show(%s);' % (cast, e, x))
            body.append('nl();')
        # every kind of lvalue, as a statement and as an assignment source
        for d, init, x in kinds:
            decls.update(d)
            e = expression(op, x, y)
            sweep.case += 1
            body.append('ps("%d "); %s %s; show(%s);' % (sweep.case, ' '.join(init), e, x))
            sweep.case += 1
            body.append('ps("%d "); %s %s_r = %s; show(%s_r); show(%s); nl();' % (
                sweep.case, ' '.join(init), p, e, p, x))
        fname = 'op%d' % oi
        sweep.split(fname, sorted(decls), body)
        sweep.calls.append(fname)


def pointer_part(sweep, name):
    """Pointers to long (4 bytes on the target and on the host alike), near
    or far, into an array of longs; a pointer is shown as its index."""
    q = 'far ' if name == 'far' else ''
    ptype = 'ptr'
    sweep.top += [
        'int k, k1 = 1, k0, i2 = 2, n2 = 2;',
        'unsigned char uc3 = 3;',
        'long %sbase[12];' % q,
        'typedef long %s*ptr;' % q,
        'ptr p_g, p_a[6], *p_p = &p_a[1], p_y, p_r;',
        'struct p_rec { char pad; ptr m; } p_s, p_t;',
        'ptr far p_f;',
        'static void show(ptr v) { pi((int)(v - base)); }',
        'static void fill(void) { int i; for (i = 0; i < 12; i++) base[i] = 100 + i; '
        'p_y = &base[9]; }',
    ]
    start = '&base[4]'
    ops = ['=', '+=', '-=', '++x', 'x++', '--x', 'x--', ',', '?:']
    kinds = lvalues('p', ptype, start)
    sweep.calls.append('fill')
    for oi, op in enumerate(ops):
        y = 'n2' if op in ('+=', '-=') else 'p_y'
        body = []
        decls = set()
        for ci, context in enumerate(CONTEXTS):
            d, init, x = kinds[(oi + ci) % len(kinds)]
            decls.update(d)
            e = expression(op, x, y)
            sweep.case += 1
            body.append('ps("%d "); %s' % (sweep.case, ' '.join(init)))
            if context == 'statement':
                body.append('%s; show(%s);' % (e, x))
            elif context == 'source':
                body.append('p_r = %s; show(p_r); show(%s);' % (e, x))
            elif context == 'argument':
                body.append('show(%s); show(%s);' % (e, x))
            elif context == 'return':
                rname = 'r%d' % sweep.case
                sweep.function(rname, d + init + ['return %s;' % e], 'static ptr')
                body[-1] = 'ps("%d ");' % sweep.case
                body.append('show(%s());' % rname)
            elif context == 'condition':
                body.append('if (%s) ps("t "); else ps("f "); show(%s);' % (e, x))
            elif context == 'operand':
                body.append('pi((int)(%s - base)); show(%s);' % (e, x))
            elif context == 'index':
                body.append('pl(%s[1]); show(%s);' % (e, x))
            elif context == 'member':
                body.append('p_t.m = %s; show(p_t.m); show(%s);' % (e, x))
            elif context == 'cast':
                body.append('pi((int)((char %s*)%s - (char %s*)base)); show(%s);' % (q, e, q, x))
            body.append('nl();')
        for d, init, x in kinds:
            decls.update(d)
            e = expression(op, x, y)
            sweep.case += 1
            body.append('ps("%d "); %s %s; show(%s);' % (sweep.case, ' '.join(init), e, x))
            sweep.case += 1
            body.append('ps("%d "); %s p_r = %s; show(p_r); show(%s); nl();' % (
                sweep.case, ' '.join(init), e, x))
        fname = 'op%d' % oi
        sweep.split(fname, sorted(decls), body)
        sweep.calls.append(fname)


def struct_part(sweep, sizes):
    """Structures of `sizes` bytes (char arrays: no padding on either
    side): assignment, comma and ?: as values; a structure is shown as
    the sum of its bytes times their places. (Of all twelve sizes the code
    is more than a 64 KB segment without register allocation.)"""
    sweep.top += ['int k, k1 = 1, k0, i2 = 2;', 'unsigned char uc3 = 3;']
    ops = ['=', ',', '?:']
    contexts = ['statement', 'source', 'argument', 'return', 'member', 'operand', 'index']
    for n in sizes:
        t = 'struct s%d' % n
        sweep.top += [
            '%s { char c[%d]; };' % (t, n),
            '%s s%d_g, s%d_a[6], *s%d_p = &s%d_a[1], s%d_y, s%d_r, s%d_z;' % ((t,) + (n,) * 7),
            'struct s%d_rec { char pad; %s m; } s%d_s;' % (n, t, n),
            '%s far s%d_f;' % (t, n),
            'static int sum%d(%s v) { int i, r = 0; for (i = 0; i < %d; i++) r += v.c[i] * (i + 1); '
            'return r; }' % (n, t, n),
            'static void show%d(%s v) { pi(sum%d(v)); }' % (n, t, n),
            'static void fill%d(void) { int i; for (i = 0; i < %d; i++) { s%d_y.c[i] = 3 + i; '
            's%d_z.c[i] = 40 - i; } }' % (n, n, n, n),
        ]
        sweep.calls.append('fill%d' % n)
        kinds = lvalues('s%d' % n, t, 's%d_z' % n)
        if n not in (1, 2, 4):
            kinds = kinds[:-1]  # fend copies no other size to or from far data
        near = kinds[:7]
        for oi, op in enumerate(ops):
            y = 's%d_y' % n
            body = []
            decls = set()
            for ci, context in enumerate(contexts):
                if op == '=' and context in ('operand', 'index'):
                    continue  # a member of an assignment's value: fend refuses it
                # fend's ?: of a far and a near structure is no tree gen86 reads
                turn = near if op == '?:' else kinds
                d, init, x = turn[(oi + ci + n) % len(turn)]
                decls.update(d)
                e = expression(op, x, y)
                sweep.case += 1
                body.append('ps("%d "); %s' % (sweep.case, ' '.join(init)))
                if context == 'statement':
                    body.append('%s; show%d(%s);' % (e, n, x))
                elif context == 'source':
                    body.append('s%d_r = %s; show%d(s%d_r); show%d(%s);' % (n, e, n, n, n, x))
                elif context == 'argument':
                    body.append('show%d(%s); show%d(%s);' % (n, e, n, x))
                elif context == 'return':
                    rname = 'r%d' % sweep.case
                    sweep.function(rname, d + init + ['return %s;' % e], 'static %s' % t)
                    body[-1] = 'ps("%d ");' % sweep.case
                    body.append('show%d(%s());' % (n, rname))
                elif context == 'member':
                    body.append('s%d_s.m = %s; show%d(s%d_s.m); show%d(%s);' % (n, e, n, n, n, x))
                elif context == 'operand':
                    body.append('pi(%s.c[%d] + 1); show%d(%s);' % (e, n - 1, n, x))
                elif context == 'index':
                    body.append('pi(s%d_z.c[%s.c[0] & %d]); show%d(%s);' % (n, e, n - 1 if n & (n - 1) == 0 else 0, n, x))
                body.append('nl();')
            for d, init, x in (near if op == '?:' else kinds):
                decls.update(d)
                e = expression(op, x, y)
                sweep.case += 1
                body.append('ps("%d "); %s %s; show%d(%s);' % (sweep.case, ' '.join(init), e, n, x))
                sweep.case += 1
                body.append('ps("%d "); %s s%d_r = %s; show%d(s%d_r); show%d(%s); nl();' % (
                    sweep.case, ' '.join(init), n, e, n, n, n, x))
            fname = 's%dop%d' % (n, oi)
            sweep.split(fname, sorted(decls), body)
            sweep.calls.append(fname)


def function_part(sweep):
    """Pointers to functions (a word in near code, a far pointer in far
    code): assignment, comma and ?: as values."""
    sweep.top += [
        'int k, k1 = 1, k0, i2 = 2;',
        'unsigned char uc3 = 3;',
        'typedef int (*fn)(int);',
        'static int inc(int v) { return v + 1; }',
        'static int twice(int v) { return v * 2; }',
        'static int neg(int v) { return -v; }',
        'fn f_g, f_a[6], *f_p = &f_a[1], f_y = twice, f_r;',
        'struct f_rec { char pad; fn m; } f_s, f_t;',
        'fn far f_f;',
        'static void show(fn v) { pi(v(20)); }',
        'static int call(fn v, int a) { return v(a); }',
    ]
    ops = ['=', ',', '?:']
    kinds = lvalues('f', 'fn', 'neg')
    for oi, op in enumerate(ops):
        y = 'f_y' if op != '=' else 'inc'
        body = []
        decls = set()
        for ci, context in enumerate(CONTEXTS):
            d, init, x = kinds[(oi + ci) % len(kinds)]
            decls.update(d)
            e = expression(op, x, y)
            sweep.case += 1
            body.append('ps("%d "); %s' % (sweep.case, ' '.join(init)))
            if context == 'statement':
                body.append('%s; show(%s);' % (e, x))
            elif context == 'source':
                body.append('f_r = %s; show(f_r); show(%s);' % (e, x))
            elif context == 'argument':
                body.append('pi(call(%s, 5)); show(%s);' % (e, x))
            elif context == 'return':
                rname = 'r%d' % sweep.case
                sweep.function(rname, d + init + ['return %s;' % e], 'static fn')
                body[-1] = 'ps("%d ");' % sweep.case
                body.append('show(%s());' % rname)
            elif context == 'condition':
                body.append('if (%s) ps("t "); else ps("f "); show(%s);' % (e, x))
            elif context == 'operand':
                body.append('pi(%s(7)); show(%s);' % (e, x))
            elif context == 'index':
                body.append('f_a[0] = %s; show(f_a[0]); show(%s);' % (e, x))
            elif context == 'member':
                body.append('f_t.m = %s; show(f_t.m); show(%s);' % (e, x))
            elif context == 'cast':
                body.append('pi(((fn)%s)(9)); show(%s);' % (e, x))
            body.append('nl();')
        for d, init, x in kinds:
            decls.update(d)
            e = expression(op, x, y)
            sweep.case += 1
            body.append('ps("%d "); %s %s; show(%s);' % (sweep.case, ' '.join(init), e, x))
            sweep.case += 1
            body.append('ps("%d "); %s f_r = %s; show(f_r); show(%s); nl();' % (
                sweep.case, ' '.join(init), e, x))
        fname = 'op%d' % oi
        sweep.split(fname, sorted(decls), body)
        sweep.calls.append(fname)


def values(part):
    sweep = Sweep()
    if part in INTEGERS:
        integer_part(sweep, part)
    elif part in ('near', 'far'):
        pointer_part(sweep, part)
    elif part == 'struct1to6':
        struct_part(sweep, range(1, 7))
    elif part == 'struct7to12':
        struct_part(sweep, range(7, 13))
    elif part == 'function':
        function_part(sweep)
    else:
        raise SystemExit('gen.py: no part %s (%s)' % (part, ' '.join(VALUE_PARTS)))
    sweep.emit()


def main():
    if len(sys.argv) > 2 and sys.argv[1] == '--values':
        values(sys.argv[2])
        return
    seed = int(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    r = random.Random(seed)
    if len(sys.argv) > 4 and sys.argv[3] == '--module':
        module(r, count, sys.argv[4], int(sys.argv[5]))
        return
    print('int a = %d, b = %d, c = %d, d = %d, k;' % tuple(r.randint(0, 255) for _ in range(4)))
    print('unsigned u = %du, v = %du;' % (r.randint(0, 255), r.randint(0, 255)))
    print('char ch = %d;' % r.randint(0, 100))
    print('long l = %dL, m = %dL;' % (r.randint(0, 100000), r.randint(0, 100000)))
    print('static void show(void) { pi(a); pi(b); pi(c); pi(d); pu(u); pu(v); pi(ch); '
          'pl(l); pl(m); nl(); }')
    print('struct rec { int x, y; long l; };')
    print('static int bump(int *p, int v) { *p = (*p + v) & 255; return (*p ^ v) & 255; }')
    print('static void twist(struct rec *s, int v) { s->x = (s->x + v) & 255; '
          's->y = (s->y ^ s->x) & 255; s->l = (s->l + s->y * 3L) & 0xffffL; }')
    print('int main(void)')
    print('{')
    print('    int x0 = %d, x1 = %d, x2 = %d, arr[4]; struct rec s; int *p = &x0, *q = &arr[1];' %
          tuple(r.randint(0, 255) for _ in range(3)))
    print('    arr[0] = %d; arr[1] = %d; arr[2] = %d; arr[3] = %d; s.x = %d; s.y = %d; s.l = %dL;' %
          tuple(r.randint(0, 255) for _ in range(7)))
    locals_line = ('    pi(x0); pi(x1); pi(x2); pi(arr[0]); pi(arr[1]); pi(arr[2]); pi(arr[3]); '
                   'pi(s.x); pi(s.y); pl(s.l); pi(*p); pi(*q); nl();')
    global LOCALS
    LOCALS = True
    for i in range(count):
        print('    ' + statement(r))
        if i % 8 == 7:
            print('    show();')
            print(locals_line)
    print('    show();')
    print(locals_line)
    print('    return 0;')
    print('}')


main()
