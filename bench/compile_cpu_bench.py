#!/usr/bin/env python3
"""The C compile's CPU time against the host compiler, paired in one run.

bench/c_functions.py's files of 100, 200 and 400 functions go through
`nvc86 -c -O`, each run paired with the host's `gcc -O0 -c` of the same
file; then each pass of the road alone on the same files (cpp, fend,
gen86, tas86, as nvc86 starts them). All runs alternate, RUNS rounds of
each, on one core (the script re-runs itself under taskset), and the
figure is the median CPU time (user + system, the passes included) from
the kernel's accounting of each finished child, which is finer than the
10 ms of /usr/bin/time. The 400-function file stops at tas86 in the small
model (over 64 KB of code); its nvc86 figure is the time to that stop.
With OLD_BINDIR an earlier build's nvc86 and passes run in the same
rounds, so that two builds compare on the same load. With CALLGRIND=1,
gen86's instruction counts as well (they repeat on a loaded machine).
    bench/compile_cpu_bench.py BINDIR [RUNS [OLD_BINDIR]]   (Release builds' bin directories)
Environment: CORE picks the core (default: the last one this process may use).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

SIZES = (100, 200, 400)


def usage():
    sys.exit("usage: compile_cpu_bench.py BINDIR [RUNS [OLD_BINDIR]]")


def pin():
    """Re-runs this script under taskset on one core unless it already is."""
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) == 1:
        return allowed[0]
    if not shutil.which("taskset"):
        sys.exit("compile_cpu_bench: taskset is missing (package util-linux)")
    core = os.environ.get("CORE", str(allowed[-1]))
    os.execvp("taskset", ["taskset", "-c", core, sys.executable] + sys.argv)


def cpu(argv, env, may_fail=False):
    """The CPU time of one command in seconds (user + system, with its children)."""
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(argv, env=env, stdout=null, stderr=null)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0 and not (may_fail and child.returncode > 0):
        sys.exit("compile_cpu_bench: failed (%d): %s" % (child.returncode, " ".join(argv)))
    return usage.ru_utime + usage.ru_stime


def instructions(argv, env):
    """gen86's instruction count under callgrind."""
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                         env=env, capture_output=True, text=True).stderr
    for line in out.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    return 0


def main():
    if len(sys.argv) < 2 or len(sys.argv) > 4:
        usage()
    core = pin()
    builds = [("new", os.path.abspath(sys.argv[1]))]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    if len(sys.argv) > 3:
        builds.append(("old", os.path.abspath(sys.argv[3])))
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp(prefix="compilecpu.")
    try:
        os.chdir(work)
        envs = {}
        for name, bindir in builds:
            env = dict(os.environ)
            env["PATH"] = bindir + os.pathsep + env["PATH"]  # nvc86 starts the passes from PATH
            envs[name] = env
        for n in SIZES:
            with open("f%d.c" % n, "w") as f:
                subprocess.run([sys.executable, os.path.join(here, "c_functions.py"), str(n)],
                               stdout=f, check=True)
        # The inputs of each pass alone, made by the first build's passes.
        env = envs["new"]
        for n in SIZES:
            b = "f%d" % n
            subprocess.run(["cpp", "-o", b + ".i", b + ".c"], env=env, check=True)
            subprocess.run(["fend", "-chct", b + ".i", b + ".t", b + ".t2"], env=env, check=True)
            subprocess.run(["gen86", b + ".t", b + ".a86"], env=env, check=True)

        def jobs(name, n):
            b = "f%d" % n
            x = "x" + name
            return [
                ("nvc86", ["nvc86", "-c", "-O", "-o", x + ".obj", b + ".c"], n == 400),
                ("cpp", ["cpp", "-o", x + ".i", b + ".c"], False),
                ("fend", ["fend", "-chct", b + ".i", x + ".t", x + ".t2"], False),
                ("gen86", ["gen86", b + ".t", x + ".a86"], False),
                ("tas86", ["tas86", "-o", x + ".obj", "-m", b + ".c", b + ".a86"], n == 400),
            ]

        times = {}  # (build, n, what) -> [seconds]
        for _ in range(runs):
            for n in SIZES:
                host = ["gcc", "-std=c89", "-w", "-O0", "-c", "-o", "host.o", "f%d.c" % n]
                times.setdefault(("gcc", n, "gcc"), []).append(cpu(host, os.environ))
                for name, _ in builds:
                    for what, argv, may_fail in jobs(name, n):
                        times.setdefault((name, n, what), []).append(
                            cpu(argv, envs[name], may_fail))

        med = {k: statistics.median(v) for k, v in times.items()}
        print("CPU times (user + system), medians of %d alternating runs on core %d" % (runs, core))
        for name, bindir in builds:
            print("%s build: %s" % (name, bindir))
            print("  %-5s %9s %9s %7s %10s %8s %8s %8s %8s %9s" %
                  ("funcs", "nvc86 s", "gcc s", "ratio", "gen86 ms/f", "cpp s", "fend s",
                   "gen86 s", "tas86 s", "nvc86 own"))
            for n in SIZES:
                ours, gcc = med[(name, n, "nvc86")], med[("gcc", n, "gcc")]
                passes = [med[(name, n, p)] for p in ("cpp", "fend", "gen86", "tas86")]
                print("  %-5d %9.3f %9.3f %7.2f %10.3f %8.3f %8.3f %8.3f %8.3f %9.3f%s" %
                      (n, ours, gcc, ours / gcc, 1000 * passes[2] / n, *passes,
                       ours - sum(passes), "  (stops at tas86)" if n == 400 else ""))
        if os.environ.get("CALLGRIND") == "1":
            for name, _ in builds:
                counts = []
                for n in SIZES:
                    ir = instructions(["gen86", "f%d.t" % n, "x.a86"], envs[name])
                    counts.append("%d: %d Ir (%d per function)" % (n, ir, ir // n))
                print("gen86 under callgrind, %s build: %s" % (name, ", ".join(counts)))
    finally:
        os.chdir("/")
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
