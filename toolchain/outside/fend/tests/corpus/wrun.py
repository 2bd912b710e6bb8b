#!/usr/bin/env python3
"""Runs wgen.py's programs through the C road and the host compiler and
reports every seed whose output differs, or that the road refuses.

wrun.py BIN FIRST LAST [-j N] [-c OPTIONS]...: seeds FIRST to LAST, each
built with nvc86 (from the directory BIN, with the library beside it) in
every configuration given by -c (default: -O, -g2 and -mp), run in hexrun
and compared with the host gcc build of the same source. One line per
failing seed and configuration on standard output; the exit status is
the number of failing seeds (at most 100). -k DIR keeps the failing
programs in DIR as seedN.c; -f N gives each program N functions (6);
-g gen.py takes gen.py's programs instead of wgen.py's."""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, '..', '..', '..', '..', 'testing', 'fend_support.cpp')


def helpers():
    # The print helpers the tests put before every program, taken from the
    # tests' own source so both stay one text.
    text = open(SUPPORT).read()
    start = text.index('R"(') + 3
    return text[start:text.index(')"', start)]


def run(cmd, cwd, timeout=120):
    try:
        p = subprocess.run(cmd, cwd=cwd, shell=True, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=timeout)
        return p.returncode, p.stdout.decode('latin-1')
    except subprocess.TimeoutExpired:
        return -1, 'timed out'


def check(seed, args, prints):
    command = [sys.executable, os.path.join(HERE, args.generator), str(seed)]
    if args.generator == 'wgen.py':
        command.append(str(args.functions))
    program = subprocess.run(command, stdout=subprocess.PIPE, check=True).stdout.decode()
    failures = []
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, 'host.c'), 'w') as f:
            f.write('#define HOST 1\nint putchar(int);\nstatic void conout(int c) { putchar(c); }\n'
                    '#define long int\n' + prints + program)
        status, out = run('gcc -std=c89 -w -fwrapv -o host host.c', d)
        if status != 0:
            return [(seed, 'host', 'gcc: ' + out[:300])], program
        status, host = run('./host', d)
        with open(os.path.join(d, 'prog.c'), 'w') as f:
            f.write('#include <console.h>\n' + prints + program)
        for options in args.configs:
            status, out = run('%s/nvc86 -noconf -X%s -w %s -o prog.hex prog.c' %
                              (args.bin, args.bin, options), d)
            if status != 0:
                failures.append((seed, options, 'build: ' + out.strip().replace('\n', ' | ')[:300]))
                continue
            status, console = run('%s/hexrun prog.hex 2>/dev/null' % args.bin, d)
            if status != 0 or console != host:
                lines = [i for i, (a, b) in enumerate(zip(console.split('\n'), host.split('\n')))
                         if a != b]
                failures.append((seed, options, 'run: status %d, first differing line %s' %
                                 (status, lines[0] + 1 if lines else '(length)')))
    return failures, program


def main():
    p = argparse.ArgumentParser()
    p.add_argument('bin')
    p.add_argument('first', type=int)
    p.add_argument('last', type=int)
    p.add_argument('-j', type=int, default=2)
    p.add_argument('-c', dest='configs', action='append')
    p.add_argument('-k', dest='keep')
    p.add_argument('-f', dest='functions', type=int, default=6)
    p.add_argument('-g', dest='generator', choices=['wgen.py', 'gen.py'], default='wgen.py')
    args = p.parse_args()
    args.configs = args.configs or ['-O', '-g2', '-mp']
    prints = helpers()
    bad = 0
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        for failures, program in pool.map(lambda s: check(s, args, prints),
                                          range(args.first, args.last + 1)):
            for seed, options, what in failures:
                print('seed %d %s: %s' % (seed, options, what), flush=True)
            if failures:
                bad += 1
                if args.keep:
                    os.makedirs(args.keep, exist_ok=True)
                    with open(os.path.join(args.keep, 'seed%d.c' % failures[0][0]), 'w') as f:
                        f.write(program)
    print('%d of %d seeds failed' % (bad, args.last - args.first + 1))
    sys.exit(min(bad, 100))


main()
