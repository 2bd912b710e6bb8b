#!/usr/bin/env bash
# The C compile's speed against the host compiler: one generated C file of
# 200 functions (bench/c_functions.py: loops, ifs, int and long arithmetic,
# arrays, structure members, switch, calls) through `nvc86 -c -O`, paired
# in each run with the host's `gcc -O0 -c` of the same file, medians of
# RUNS; then each pass of the road alone (cpp, fend, gen86, tas86), and
# gen86 alone at 100, 200 and 400 functions to show how it grows. With
# CALLGRIND=1, gen86's instruction counts under callgrind as well (the
# figure that repeats on a loaded machine). With OLD_BINDIR, an earlier
# build's nvc86 runs in the same pairs. Besides wall times, the CPU times
# (user and system, the passes included) of the pairs: on a shared machine
# they move less than the wall times do.
#   bench/gen86_speed_bench.sh BINDIR [RUNS [OLD_BINDIR]]   (Release builds' bin directories)
set -euo pipefail
BIN=$(cd "${1:?usage: gen86_speed_bench.sh BINDIR [RUNS [OLD_BINDIR]]}" && pwd)
RUNS=${2:-5}
OLD=${3:+$(cd "$3" && pwd)}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/gen86speed.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export PATH="$BIN:$PATH"  # nvc86 starts the passes from PATH
path=$PATH

now() { date +%s%N; }
seconds() { # command...: its wall time in ns on stdout, its output discarded
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 || { echo "gen86_speed_bench: failed: $*" >&2; exit 1; }
  t1=$(now)
  echo $((t1 - t0))
}
cpu_seconds() { # command...: its CPU time (user + system, children included) in ns
  /usr/bin/time -o cpu.txt -f '%U %S' "$@" >/dev/null 2>&1 ||
    { echo "gen86_speed_bench: failed: $*" >&2; exit 1; }
  awk '{ printf "%.0f\n", ($1 + $2) * 1e9 }' cpu.txt
}
median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
fmt() { awk -v n="$1" 'BEGIN { printf "%.3f", n / 1e9 }'; }

for n in 100 200 400; do python3 "$here/c_functions.py" "$n" >"f$n.c"; done
echo "generated: $(wc -l <f200.c) lines of C, 200 functions"

ours=() host=() old=() ours_cpu=() host_cpu=() old_cpu=()
cpu=0
[ -x /usr/bin/time ] && cpu=1
for r in $(seq "$RUNS"); do
  ours+=("$(seconds nvc86 -c -O -o f200.obj f200.c)")
  host+=("$(seconds gcc -std=c89 -w -O0 -c -o f200.o f200.c)")
  if [ -n "$OLD" ]; then old+=("$(PATH="$OLD:$path"; seconds nvc86 -c -O -o f200.obj f200.c)"); fi
  if [ $cpu = 1 ]; then
    ours_cpu+=("$(cpu_seconds nvc86 -c -O -o f200.obj f200.c)")
    host_cpu+=("$(cpu_seconds gcc -std=c89 -w -O0 -c -o f200.o f200.c)")
    if [ -n "$OLD" ]; then old_cpu+=("$(PATH="$OLD:$path"; cpu_seconds nvc86 -c -O -o f200.obj f200.c)"); fi
  fi
done
report() { # label, our times, the host's times
  local a b
  a=$(echo "$2" | median) b=$(echo "$3" | median)
  awk -v l="$1" -v a="$a" -v b="$b" \
    'BEGIN { printf "%s: nvc86 -c -O %.3f s, gcc -O0 -c %.3f s, ratio %.2f\n", l, a / 1e9, b / 1e9, a / b }'
}
echo "medians of $RUNS runs, paired:"
report "  wall" "${ours[*]}" "${host[*]}"
if [ -n "$OLD" ]; then report "  wall, earlier build" "${old[*]}" "${host[*]}"; fi
if [ $cpu = 1 ]; then
  report "  CPU" "${ours_cpu[*]}" "${host_cpu[*]}"
  if [ -n "$OLD" ]; then report "  CPU, earlier build" "${old_cpu[*]}" "${host_cpu[*]}"; fi
fi

# The passes alone, as nvc86 runs them.
cpp -o f200.i f200.c
fend -chct f200.i f200.t f200.t2
gen86 f200.t f200.a86
echo "tree file: $(wc -l <f200.t) lines"
: >empty.c
for pass in cpp fend gen86 tas86 empty; do
  times=()
  for r in $(seq "$RUNS"); do
    case $pass in
      cpp) times+=("$(seconds cpp -o x.i f200.c)") ;;
      fend) times+=("$(seconds fend -chct f200.i x.t x.t2)") ;;
      gen86) times+=("$(seconds gen86 f200.t x.a86)") ;;
      tas86) times+=("$(seconds tas86 -o x.obj -m f200.c f200.a86)") ;;
      empty) times+=("$(seconds nvc86 -c -O -o x.obj empty.c)") ;;  # the road's fixed cost
    esac
  done
  label=$pass
  [ "$pass" = empty ] && label="nvc86 -c -O of an empty file"
  echo "  $label: $(fmt "$(echo "${times[*]}" | median)") s"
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
