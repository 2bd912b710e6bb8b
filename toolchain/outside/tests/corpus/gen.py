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


def main():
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
