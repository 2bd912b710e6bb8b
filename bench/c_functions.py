#!/usr/bin/env python3
"""Writes one C89 file of N generated functions for the compile-speed bench.

The functions are the everyday mix of an application: loops over arrays,
ifs, int and long arithmetic, structure members, a switch, calls to the
functions before them. The text is the same for the same N and seed, so
figures of two builds compare.
    c_functions.py N [SEED] > file.c
"""
import random
import re
import sys


# The shapes of the functions, by k % 5. "{A-B}" stands for a number drawn
# from A to B, "{call}" for a call of an earlier function; the numbers are
# drawn in the order of the text.
SHAPES = [
    """int {name}(int a, int b)
{
    int i, s = 0;
    int c = a + {1-9}, d = b - a, e = a * b, g = b / {2-9};
    long h = (long)a * {100-9999} + b;
    c = c * d + e - g;
    d = (c ^ e) + (g & {1-255}) - (d | a);
    h += (long)c * d - (long)e * g;
    if (h > {1000-99999}L || c < d)
        e = (int)(h >> {1-15}) + c * g;
    for (i = 0; i < a; i++) {
        if (i % {2-7} == 0)
            s += table[i & 15] * {1-9};
        else
            s -= b >> {1-4};
    }
{if-call}    s += {call};
{end}    return s + c + d + e + g + (int)(h & {1-255});
}""",
    """long {name}(long x, int n)
{
    long r = {1-100000}L;
    int j;
    for (j = 0; j < n; j++) {
        r = r * {2-13} + x;
        if (r > {100000-9000000}L)
            r -= x << {1-5};
        r ^= (long)j;
        x = (x + r) % {1000-90000}L + (long)n * j;
    }
    if (x > r && n > {1-9})
        r = (r + x) * {2-9} - (x >> {1-7});
    while (r < 0)
        r += {1000-70000}L;
    return r / {2-9};
}""",
    """int {name}(struct point *p, int n)
{
    int i, t = 0;
    for (i = 0; i < n; i++) {
        p[i].x += {1-50};
        p[i].y = p[i].x * {2-5} - p[i].y;
        p[i].w += (long)p[i].x * {2-300};
        if (p[i].y < 0)
            t++;
        else if (p[i].x > p[i].y + {1-99})
            t += p[i].x - p[i].y * {2-5};
    }
    origin.x = t;
    origin.y = n - t;
    return t + origin.y;
}""",
    """int {name}(int c)
{
    int v;
    switch (c) {
{cases}    default:
        v = -1;
    }
{if-call}    if (v > {10-60})
        v = v % {3-11} + {call};
{end}    return v;
}""",
    """void {name}(int *a, int n)
{
    int i, j, m;
    for (i = 0; i < n - 1; i++) {
        m = i;
        for (j = i + 1; j < n; j++)
            if (a[j] < a[m])
                m = j;
            else if (a[j] == a[m] + {1-9})
                a[j] -= (a[i] + j) & {1-15};
        if (m != i) {
            int t = a[i];
            a[i] = a[m];
            a[m] = t;
        }
    }
    total += (long)a[0] * {2-99} + n;
    buffer[n & 31] = a[n - 1] - {0-9};
}""",
]

CASE = """    case {c}:
        v = c * {2-20} + {0-99};
{extra}        break;
"""


def fill(text, k, rnd):
    """The text with its numbers drawn and its call made, in text order."""
    def one(m):
        field = m.group(1)
        if field == "call":
            return call(k, rnd)
        low, high = field.split("-")
        return str(rnd.randint(int(low), int(high)))
    return re.sub(r"\{(call|\d+-\d+)\}", one, text)


def function(k, rnd):
    """The text of function k; it may call functions 0 .. k-1."""
    text = SHAPES[k % 5].replace("{name}", "f%d" % k)
    # Only the first function of a shape calls none.
    text = re.sub(r"\{if-call\}(.*?)\{end\}", r"\1" if k > 0 else "", text, flags=re.S)
    if "{cases}" in text:
        head, tail = text.split("{cases}")
        cases = ""
        for c in range(rnd.randint(4, 8)):
            extra = "        v += buffer[c];\n" if c % 3 == 2 else ""
            cases += fill(CASE.replace("{c}", str(c)).replace("{extra}", extra), k, rnd)
        return (fill(head, k, rnd) + cases + fill(tail, k, rnd)).split("\n") + [""]
    return fill(text, k, rnd).split("\n") + [""]


def call(k, rnd):
    """A call of one of the int functions before k (kinds 0 and 3)."""
    for _ in range(8):
        j = rnd.randrange(k)
        if j % 5 == 0:
            return "f%d(%d, %d)" % (j, rnd.randint(1, 20), rnd.randint(1, 20))
        if j % 5 == 3:
            return "f%d(%d)" % (j, rnd.randint(0, 9))
    return "table[%d]" % rnd.randrange(16)


# The globals the generated code works on, after the file's first comment.
DECLARATIONS = [
    "struct point {",
    "    int x, y;",
    "    long w;",
    "};",
    "",
    "int table[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};",
    "int buffer[32];",
    "long total;",
    "struct point origin;",
    "",
]


def main():
    n = int(sys.argv[1])
    rnd = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    lines = ["/* %d generated functions for the compile-speed bench */" % n] + DECLARATIONS
    for k in range(n):
        lines += function(k, rnd)
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
