#!/usr/bin/env python3
"""Writes one C89 file whose one long function has N statement groups, for
the bench of how the code generator's time grows with a function's length.

A statement group is a few statements of the forms an application writes:
a block with locals of its own, int and long arithmetic, an if, a call,
array elements and structure members, and a value carried on to the next
group. The text is the same for the same N and seed, so figures of two
builds compare.
    c_long_function.py N [SEED] > file.c
"""
import random
import re
import sys

from c_functions import DECLARATIONS

# "{A-B}" stands for a number drawn from A to B, in the order of the text.
GROUPS = [
    """    {
        int t = table[k & 15] + s.x;
        if (t > {2-12})
            s.y = t - {1-9};
    }
""",
    """    k = step(k, s.y) & {15-255};
    buffer[k & 31] = k;
""",
    """    total += k;
    if (p->x < k)
        p->x = k;
""",
]


def fill(text, rnd):
    return re.sub(r"\{(\d+)-(\d+)\}", lambda m: str(rnd.randint(int(m.group(1)), int(m.group(2)))), text)


def main():
    n = int(sys.argv[1])
    rnd = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    out = ["/* one function of %d statement groups for the long-function bench */" % n] + DECLARATIONS + [
        "int step(int a, int b)",
        "{",
        "    return a * 3 - b;",
        "}",
        "",
        "int longest(struct point *p, int k)",
        "{",
        "    struct point s;",
        "    s.x = k;",
        "    s.y = p->y;",
        "    s.w = p->w;",
    ]
    text = "".join(fill(GROUPS[g % len(GROUPS)], rnd) for g in range(n))
    sys.stdout.write("\n".join(out) + "\n" + text + "    return k + s.x + s.y;\n}\n")


if __name__ == "__main__":
    main()
