#!/usr/bin/env bash
# Judges a changed gen86 against an earlier build: every tree file of the
# repository, and the tree files of generated C (the compile-speed bench's
# functions, the front end's random programs of the test corpus, the
# examples), through both gen86s under several option sets; the text, the
# console output (traces included) and the exit status compared byte for
# byte.
#   bench/gen86_same_output.sh OLD_GEN86 NEW_GEN86 BINDIR
# BINDIR holds the cpp and fend that make the tree files of the C sources.
set -uo pipefail
old=$(realpath "$1") new=$(realpath "$2") bin=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
corpus=$root/toolchain/outside/fend/tests/corpus
work=$(mktemp -d "${TMPDIR:-/tmp}/gen86same.XXXXXX")
trap 'rm -rf "$work"' EXIT

trees=()
while IFS= read -r f; do trees+=("$root/$f"); done < <(cd "$root" && git ls-files '*.t')

# C sources: the repository's own and generated ones, each made a tree
# file for the small and the large model.
sources=()
while IFS= read -r f; do sources+=("$root/$f"); done < <(cd "$root" && git ls-files '*.c')
for n in 20 200; do python3 "$here/c_functions.py" "$n" >"$work/functions$n.c"; sources+=("$work/functions$n.c"); done
for seed in 1 2 3 4 5 6; do
  python3 "$corpus/gen.py" "$seed" >"$work/gen$seed.c"
  # the floating programs name long double as the corpus tests' prelude does
  { echo 'typedef long double ldouble;'; python3 "$corpus/fgen.py" "$seed"; } >"$work/fgen$seed.c"
  python3 "$corpus/wgen.py" "$seed" 12 >"$work/wgen$seed.c"
  sources+=("$work/gen$seed.c" "$work/fgen$seed.c" "$work/wgen$seed.c")
done
for src in "${sources[@]}"; do
  b=$work/$(basename "${src%.c}")
  "$bin/cpp" -I"$root/toolchain/outside/include" -I"$(dirname "$src")" -o "$b.i" "$src" >/dev/null 2>&1 ||
    { echo "no tree file (cpp): $src"; continue; }
  for model in ms mp; do
    # fend's warnings give status 2 with the tree file written
    "$bin/fend" -$model -chct -w "$b.i" "$b.$model.t" "$b.$model.t2" >/dev/null 2>&1
    if [ -s "$b.$model.t" ]; then trees+=("$b.$model.t"); else echo "no tree file (fend -$model): $src"; fi
  done
done

# The traces of the allocator (webs, liveness, colouring, push/pop
# insertion, memory ranges, result) and of the peephole passes are
# compared as well: they show every decision.
option_sets=("" "-mp" "-q" "-g" "-g2" "-g3 -mp" "-s -v" "-xRWLCUMF")
status=0 count=0
for t in "${trees[@]}"; do
  for opts in "${option_sets[@]}"; do
    for which in old new; do
      tool=$old
      [ $which = new ] && tool=$new
      mkdir -p "$work/$which"
      (cd "$work/$which" && "$tool" $opts "$t" out.a86 >out.txt 2>&1; echo "status $?" >>out.txt)
    done
    count=$((count + 1))
    # the banner carries the build date: two builds of other days still compare
    for f in "$work"/old/out.* "$work"/new/out.*; do
      [ -e "$f" ] && sed -i -E 's/^(;?gen86 code generator [0-9.]+) [A-Z][a-z]{2} [ 0-9]{2} [0-9]{4}$/\1 DATE/' "$f"
    done
    for ext in a86 txt; do
      a=$work/old/out.$ext b=$work/new/out.$ext
      [ -e "$a" ] || [ -e "$b" ] || continue  # neither run wrote it
      if ! cmp -s "$a" "$b"; then
        echo "differs: $t $opts ($ext)"
        status=1
      fi
    done
    rm -rf "$work/old" "$work/new"
  done
done
echo "compared $count runs over ${#trees[@]} tree files: $([ $status = 0 ] && echo identical || echo DIFFERENT)"
exit $status
