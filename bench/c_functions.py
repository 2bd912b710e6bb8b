#!/usr/bin/env python3
"""Writes one C89 file of N generated functions for the compile-speed bench.

The functions are the everyday mix of an application: loops over arrays,
ifs, int and long arithmetic, structure members, a switch, calls to the
functions before them. The text is the same for the same N and seed, so
figures of two builds compare.
    c_functions.py N [SEED] > file.c
"""
import random
import sys


def function(k, rnd):
    """The text of function k; it may call functions 0 .. k-1."""
    out = []
    kind = k % 5
    name = "f%d" % k
    if kind == 0:
        out.append("int %s(int a, int b)" % name)
        out.append("{")
        out.append("    int i, s = 0;")
        out.append("    int c = a + %d, d = b - a, e = a * b, g = b / %d;" % (rnd.randint(1, 9), rnd.randint(2, 9)))
        out.append("    long h = (long)a * %d + b;" % rnd.randint(100, 9999))
        out.append("    c = c * d + e - g;")
        out.append("    d = (c ^ e) + (g & %d) - (d | a);" % rnd.randint(1, 255))
        out.append("    h += (long)c * d - (long)e * g;")
        out.append("    if (h > %dL || c < d)" % rnd.randint(1000, 99999))
        out.append("        e = (int)(h >> %d) + c * g;" % rnd.randint(1, 15))
        out.append("    for (i = 0; i < a; i++) {")
        out.append("        if (i %% %d == 0)" % rnd.randint(2, 7))
        out.append("            s += table[i & 15] * %d;" % rnd.randint(1, 9))
        out.append("        else")
        out.append("            s -= b >> %d;" % rnd.randint(1, 4))
        out.append("    }")
        if k > 0:
            out.append("    s += %s;" % call(k, rnd))
        out.append("    return s + c + d + e + g + (int)(h & %d);" % rnd.randint(1, 255))
        out.append("}")
    elif kind == 1:
        out.append("long %s(long x, int n)" % name)
        out.append("{")
        out.append("    long r = %dL;" % rnd.randint(1, 100000))
        out.append("    int j;")
        out.append("    for (j = 0; j < n; j++) {")
        out.append("        r = r * %d + x;" % rnd.randint(2, 13))
        out.append("        if (r > %dL)" % rnd.randint(100000, 9000000))
        out.append("            r -= x << %d;" % rnd.randint(1, 5))
        out.append("        r ^= (long)j;")
        out.append("        x = (x + r) %% %dL + (long)n * j;" % rnd.randint(1000, 90000))
        out.append("    }")
        out.append("    if (x > r && n > %d)" % rnd.randint(1, 9))
        out.append("        r = (r + x) * %d - (x >> %d);" % (rnd.randint(2, 9), rnd.randint(1, 7)))
        out.append("    while (r < 0)")
        out.append("        r += %dL;" % rnd.randint(1000, 70000))
        out.append("    return r / %d;" % rnd.randint(2, 9))
        out.append("}")
    elif kind == 2:
        out.append("int %s(struct point *p, int n)" % name)
        out.append("{")
        out.append("    int i, t = 0;")
        out.append("    for (i = 0; i < n; i++) {")
        out.append("        p[i].x += %d;" % rnd.randint(1, 50))
        out.append("        p[i].y = p[i].x * %d - p[i].y;" % rnd.randint(2, 5))
        out.append("        p[i].w += (long)p[i].x * %d;" % rnd.randint(2, 300))
        out.append("        if (p[i].y < 0)")
        out.append("            t++;")
        out.append("        else if (p[i].x > p[i].y + %d)" % rnd.randint(1, 99))
        out.append("            t += p[i].x - p[i].y * %d;" % rnd.randint(2, 5))
        out.append("    }")
        out.append("    origin.x = t;")
        out.append("    origin.y = n - t;")
        out.append("    return t + origin.y;")
        out.append("}")
    elif kind == 3:
        cases = rnd.randint(4, 8)
        out.append("int %s(int c)" % name)
        out.append("{")
        out.append("    int v;")
        out.append("    switch (c) {")
        for c in range(cases):
            out.append("    case %d:" % c)
            out.append("        v = c * %d + %d;" % (rnd.randint(2, 20), rnd.randint(0, 99)))
            if c % 3 == 2:
                out.append("        v += buffer[c];")
            out.append("        break;")
        out.append("    default:")
        out.append("        v = -1;")
        out.append("    }")
        if k > 0:
            out.append("    if (v > %d)" % rnd.randint(10, 60))
            out.append("        v = v %% %d + %s;" % (rnd.randint(3, 11), call(k, rnd)))
        out.append("    return v;")
        out.append("}")
    else:
        out.append("void %s(int *a, int n)" % name)
        out.append("{")
        out.append("    int i, j, m;")
        out.append("    for (i = 0; i < n - 1; i++) {")
        out.append("        m = i;")
        out.append("        for (j = i + 1; j < n; j++)")
        out.append("            if (a[j] < a[m])")
        out.append("                m = j;")
        out.append("            else if (a[j] == a[m] + %d)" % rnd.randint(1, 9))
        out.append("                a[j] -= (a[i] + j) & %d;" % rnd.randint(1, 15))
        out.append("        if (m != i) {")
        out.append("            int t = a[i];")
        out.append("            a[i] = a[m];")
        out.append("            a[m] = t;")
        out.append("        }")
        out.append("    }")
        out.append("    total += (long)a[0] * %d + n;" % rnd.randint(2, 99))
        out.append("    buffer[n & 31] = a[n - 1] - %d;" % rnd.randint(0, 9))
        out.append("}")
    out.append("")
    return out


def call(k, rnd):
    """A call of one of the int functions before k (kinds 0 and 3)."""
    for _ in range(8):
        j = rnd.randrange(k)
        if j % 5 == 0:
            return "f%d(%d, %d)" % (j, rnd.randint(1, 20), rnd.randint(1, 20))
        if j % 5 == 3:
            return "f%d(%d)" % (j, rnd.randint(0, 9))
    return "table[%d]" % rnd.randrange(16)


def main():
    n = int(sys.argv[1])
    rnd = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    lines = [
        "/* %d generated functions for the compile-speed bench */" % n,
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
    for k in range(n):
        lines += function(k, rnd)
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
