#!/usr/bin/env bash
# The C compile's speed against the host compiler: one generated C file of
# 200 functions (bench/c_functions.py: loops, ifs, int and long arithmetic,
# arrays, structure members, switch, calls) through `nvc86 -c -O`, paired
# in each run with the host's `gcc -O0 -c` of the same file, medians of
# RUNS; then each pass of the road alone (cpp, fend, gen86, tas86), and
# gen86 alone at 100, 200 and 400 functions to show how it grows. With
# CALLGRIND=1, gen86's instruction counts under callgrind as well (the
# figure that repeats on a loaded machine).
#   bench/gen86_speed_bench.sh BINDIR [RUNS]   (a Release build's bin directory)
set -euo pipefail
BIN=$(cd "${1:?usage: gen86_speed_bench.sh BINDIR [RUNS]}" && pwd)
RUNS=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/gen86speed.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export PATH="$BIN:$PATH"  # nvc86 starts the passes from PATH

now() { date +%s%N; }
seconds() { # command...: its wall time in ns on stdout, its output discarded
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 || { echo "gen86_speed_bench: failed: $*" >&2; exit 1; }
  t1=$(now)
  echo $((t1 - t0))
}
median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
fmt() { awk -v n="$1" 'BEGIN { printf "%.3f", n / 1e9 }'; }

for n in 100 200 400; do python3 "$here/c_functions.py" "$n" >"f$n.c"; done
echo "generated: $(wc -l <f200.c) lines of C, 200 functions"

ours=() host=()
for r in $(seq "$RUNS"); do
  ours+=("$(seconds nvc86 -c -O -o f200.obj f200.c)")
  host+=("$(seconds gcc -std=c89 -w -O0 -c -o f200.o f200.c)")
done
mo=$(echo "${ours[*]}" | median) mh=$(echo "${host[*]}" | median)
echo "nvc86 -c -O: $(fmt "$mo") s   gcc -O0 -c: $(fmt "$mh") s   (medians of $RUNS, paired)"
awk -v a="$mo" -v b="$mh" 'BEGIN { printf "ratio nvc86 / gcc: %.2f\n", a / b }'

# The passes alone, as nvc86 runs them.
cpp -o f200.i f200.c
fend -chct f200.i f200.t f200.t2
gen86 f200.t f200.a86
echo "tree file: $(wc -l <f200.t) lines"
for pass in cpp fend gen86 tas86 start; do
  times=()
  for r in $(seq "$RUNS"); do
    case $pass in
      cpp) times+=("$(seconds cpp -o x.i f200.c)") ;;
      fend) times+=("$(seconds fend -chct f200.i x.t x.t2)") ;;
      gen86) times+=("$(seconds gen86 f200.t x.a86)") ;;
      tas86) times+=("$(seconds tas86 -o x.obj -m f200.c f200.a86)") ;;
      start) times+=("$(seconds nvc86 -c -O -o x.obj empty.c)") ;;  # the road's fixed cost
    esac
    : >empty.c
  done
  echo "  $pass: $(fmt "$(echo "${times[*]}" | median)") s"
done

for n in 100 200 400; do
  cpp -o "f$n.i" "f$n.c"
  fend -chct "f$n.i" "f$n.t" "f$n.t2"
  times=()
  for r in $(seq "$RUNS"); do times+=("$(seconds gen86 "f$n.t" "f$n.a86")"); done
  line="gen86 alone, $n functions ($(wc -l <"f$n.t") tree lines): $(fmt "$(echo "${times[*]}" | median)") s"
  if [ "${CALLGRIND:-0}" = 1 ]; then
    ir=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null gen86 "f$n.t" x.a86 2>&1 |
         sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
    line="$line, $ir Ir"
  fi
  echo "$line"
done
