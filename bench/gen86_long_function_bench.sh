#!/usr/bin/env bash
# How the C road's time grows with the length of one function: a C file
# of one function of 100, 200, 400 and 800 statement groups
# (bench/c_long_function.py: locals, int and long arithmetic, ifs, calls,
# array elements and structure members), gen86 alone on its tree file and
# the whole road `nvc86 -c -O` against the host's `gcc -O0 -c` of the same
# file. CPU times (user and system, the passes included), medians of RUNS;
# per statement group, and that figure against the one at 100 groups (1.00
# for a time that grows with the function's length). With OLD_BINDIR, an
# earlier build's gen86 and nvc86 in the same table. With CALLGRIND=1,
# gen86's instruction counts under callgrind as well, per group and against
# 100 groups (the figures that repeat on a loaded machine).
#   bench/gen86_long_function_bench.sh BINDIR [RUNS [OLD_BINDIR]]   (Release builds' bin directories)
set -euo pipefail
BIN=$(cd "${1:?usage: gen86_long_function_bench.sh BINDIR [RUNS [OLD_BINDIR]]}" && pwd)
RUNS=${2:-5}
OLD=${3:+$(cd "$3" && pwd)}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/gen86long.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
sizes=(100 200 400 800)

cpu() { # command...: its CPU time (user + system, children included) in ns
  local TIMEFORMAT='%3U %3S'
  { time "$@" >/dev/null 2>&1 || { echo "gen86_long_function_bench: failed: $*" >&2; exit 1; }; } 2>cpu.txt
  awk '{ printf "%.0f\n", ($1 + $2) * 1e9 }' cpu.txt
}
median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
timed() { # runs, command...: the median CPU time of the runs
  local r times=()
  for r in $(seq "$1"); do times+=("$(cpu "${@:2}")"); done
  echo "${times[*]}" | median
}

for n in "${sizes[@]}"; do
  python3 "$here/c_long_function.py" "$n" >"l$n.c"
  "$BIN/cpp" -o "l$n.i" "l$n.c"
  "$BIN/fend" -chct "l$n.i" "l$n.t" "l$n.t2"
done

# One build's row per size: gen86 alone, per group, against 100 groups;
# the road and the host compiler.
table() { # label, bin directory
  local label=$1 bin=$2 n g r h base=""
  echo "$label (CPU s, medians of $RUNS runs):"
  printf '  %6s %7s %9s %12s %6s %10s %10s %6s\n' groups "C lines" "gen86 s" "ms/group" "x100" \
    "nvc86 s" "gcc -O0 s" ratio
  for n in "${sizes[@]}"; do
    g=$(timed "$RUNS" "$bin/gen86" "l$n.t" "l$n.a86")
    r=$(PATH="$bin:$PATH" timed "$RUNS" "$bin/nvc86" -c -O -o "l$n.obj" "l$n.c")
    h=$(timed "$RUNS" gcc -std=c89 -w -O0 -c -o "l$n.o" "l$n.c")
    [ -n "$base" ] || base=$(awk -v g="$g" -v n="$n" 'BEGIN { print g / n }')
    awk -v n="$n" -v l="$(wc -l <"l$n.c")" -v g="$g" -v b="$base" -v r="$r" -v h="$h" 'BEGIN {
      printf "  %6d %7d %9.3f %12.3f %6.2f %10.3f %10.3f %6.2f\n",
        n, l, g / 1e9, g / n / 1e6, (g / n) / b, r / 1e9, h / 1e9, r / h }'
  done
  if [ "${CALLGRIND:-0}" = 1 ]; then
    base=""
    printf '  %6s %15s %12s %6s\n' groups "gen86 Ir" "Ir/group" "x100"
    for n in "${sizes[@]}"; do
      g=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/gen86" "l$n.t" "l$n.a86" 2>&1 |
          sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
      [ -n "$base" ] || base=$(awk -v g="$g" -v n="$n" 'BEGIN { print g / n }')
      awk -v n="$n" -v g="$g" -v b="$base" 'BEGIN {
        printf "  %6d %15.0f %12.0f %6.2f\n", n, g, g / n, (g / n) / b }'
    done
  fi
}
table "this build" "$BIN"
if [ -n "$OLD" ]; then table "earlier build" "$OLD"; fi
