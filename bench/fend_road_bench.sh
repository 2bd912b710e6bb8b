#!/usr/bin/env bash
# The C road's speed: generated C of about 50,000 lines (50 modules of
# toolchain/outside/fend/tests/corpus/gen.py) through cpp, fend, gen86 and
# tas86 (far code, -mp: the program is larger than one 64 KB code segment),
# then bindr with the start-up code and the run-time library; lines
# of C per second and each pass's share, beside the host's gcc -O0 -c on
# the same sources.
#   bench/fend_road_bench.sh BINDIR   (a Release build's bin directory)
set -euo pipefail
BIN=$(cd "${1:?usage: fend_road_bench.sh BINDIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
gen=$(dirname "$here")/toolchain/outside/fend/tests/corpus/gen.py
work=$(mktemp -d "${TMPDIR:-/tmp}/fendbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
modules=50 groups=5
# About 40 KB of code come from each 1,000-line module, so the 50 modules
# make five images of ten (a program has at most 1 MB).
sources=()
for g in $(seq 0 $((groups - 1))); do
  {
    for i in $(seq $((g * 10)) $((g * 10 + 9))); do echo "void mod$i(void);"; done
    echo 'int main(void)'
    echo '{'
    for i in $(seq $((g * 10)) $((g * 10 + 9))); do echo "    mod$i();"; done
    echo '    return 0;'
    echo '}'
  } >"main$g.c"
  sources+=("main$g.c")
done
for i in $(seq 0 $((modules - 1))); do
  python3 "$gen" "$i" 47 --module "mod$i" 20 >"mod$i.c"
  sources+=("mod$i.c")
done
lines=$(cat "${sources[@]}" | wc -l)

declare -A spent=([cpp]=0 [fend]=0 [gen86]=0 [tas86]=0 [bindr]=0 [gcc]=0)
now() { date +%s%N; }
timed() { # pass, command...
  local pass=$1 t0 t1; shift
  t0=$(now); "$@" >/dev/null; t1=$(now)
  spent[$pass]=$((spent[$pass] + t1 - t0))
}
for src in "${sources[@]}"; do
  b=${src%.c}
  timed cpp "$BIN/cpp" -o "$b.i" "$src"
  timed fend "$BIN/fend" -mp -chct -w "$b.i" "$b.t" "$b.t2"
  timed gen86 "$BIN/gen86" -mp "$b.t" "$b.a86"
  timed tas86 "$BIN/tas86" -q -o "$b.obj" -m "$src" "$b.a86"
done
for g in $(seq 0 $((groups - 1))); do
  objects=("main$g.obj")
  for i in $(seq $((g * 10)) $((g * 10 + 9))); do objects+=("mod$i.obj"); done
  timed bindr "$BIN/bindr" -lp/cdos.obj "${objects[@]}" -o "prog$g.hex"
  "$BIN/hexrun" "prog$g.hex" >/dev/null 2>&1 ||
    { echo "fend_road_bench: prog$g.hex did not run to its end" >&2; exit 1; }
done
printf 'int putchar(int);\nstatic void conout(int c) { putchar(c); }\n' >console.h
for src in "${sources[@]}"; do timed gcc gcc -std=c89 -w -O0 -I. -c -o "host_${src%.c}.o" "$src"; done

total=0
for p in cpp fend gen86 tas86 bindr; do total=$((total + spent[$p])); done
echo "lines of C: $lines in ${#sources[@]} sources, $groups images"
awk -v l="$lines" -v t="$total" 'BEGIN { printf "whole road: %.2f s, %.0f lines/s\n", t / 1e9, l / (t / 1e9) }'
for p in cpp fend gen86 tas86 bindr; do
  awk -v p="$p" -v s="${spent[$p]}" -v t="$total" \
    'BEGIN { printf "  %-6s %6.2f s  %5.1f%%\n", p, s / 1e9, 100 * s / t }'
done
awk -v l="$lines" -v g="${spent[gcc]}" \
  'BEGIN { printf "host gcc -O0 -c: %.2f s, %.0f lines/s\n", g / 1e9, l / (g / 1e9) }'
