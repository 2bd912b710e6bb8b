#!/usr/bin/env python3
"""Shrinks a failing program of gen.py: drops one statement line at a time
and keeps each drop after which the program still fails.

reduce.py PROGRAM.c TEST: TEST is a command that gets the candidate's file
name as its last argument and exits with 0 when that program still fails
(for instance a script that builds it with nvc86, runs it in hexrun and
compares with the host build). The smallest failing program goes to
standard output."""
import re
import subprocess
import sys
import tempfile

# Lines that give a value to what later lines read: the copy that fills a
# local structure and the count of a while loop. Without them the program
# reads an unset variable, and a difference would mean nothing.
SETTING = re.compile(r'^\s+(s\d+ = \w+|i\d+ = \d+);$')


def fails(lines, test):
    with tempfile.NamedTemporaryFile('w', suffix='.c', delete=False) as f:
        f.write(''.join(lines))
        name = f.name
    return subprocess.run(test + [name]).returncode == 0


def main():
    lines = open(sys.argv[1]).readlines()
    test = sys.argv[2:]
    if not fails(lines, test):
        sys.exit('reduce.py: the program does not fail')
    # Statement lines: indented, not a return.
    changed = True
    while changed:
        changed = False
        for i in range(len(lines) - 1, -1, -1):
            text = lines[i].strip()
            if not lines[i].startswith('    ') or text.startswith('return') or not text:
                continue
            if SETTING.match(lines[i]):
                continue
            candidate = lines[:i] + lines[i + 1:]
            if fails(candidate, test):
                lines = candidate
                changed = True
    sys.stdout.write(''.join(lines))


main()
