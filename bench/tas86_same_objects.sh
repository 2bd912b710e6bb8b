#!/usr/bin/env bash
# Judges a changed tas86 against an earlier build: every .a86 of the tree and
# the generated sources of tas86_sources.py are assembled by both, with and
# without -g and -q; objects, listings, messages and exit statuses compared
# byte for byte. (The pass counts are the benchmark's to report.)
#   bench/tas86_same_objects.sh OLD_TAS86 NEW_TAS86
set -uo pipefail
old=$(realpath "$1") new=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
work=$(mktemp -d "${TMPDIR:-/tmp}/tas86same.XXXXXX")
trap 'rm -rf "$work"' EXIT
sources=()
while IFS= read -r f; do sources+=("$f"); done < <(cd "$root" && git ls-files '*.a86' | sed "s|^|$root/|")
for shape in "10000 20" "20000 20" "50000 20" "100000 20" "200000 20" "10000 200" "100000 200" \
             "200000 200" "100000 5" "3000 1"; do
  set -- $shape
  f=$work/gen_$1_$2.a86
  python3 "$here/tas86_sources.py" "$1" "$2" >"$f"
  sources+=("$f")
done
status=0 count=0
for src in "${sources[@]}"; do
  for opts in "" "-g" "-q"; do
    for which in old new; do
      tool=$old; [ $which = new ] && tool=$new
      # The same names in both runs: the module is named after the object.
      mkdir -p "$work/$which"
      (cd "$work/$which" && "$tool" $opts -o out.obj -p out.lst "$src" >out.txt 2>&1
       echo $? >>out.txt)
    done
    count=$((count + 1))
    for ext in obj lst txt; do
      a=$work/old/out.$ext b=$work/new/out.$ext
      [ -e "$a" ] || [ -e "$b" ] || continue  # neither run wrote it
      if ! cmp -s "$a" "$b"; then
        echo "differs: $src $opts ($ext)"; status=1
      fi
    done
    rm -rf "$work/old" "$work/new"
  done
done
echo "compared $count runs: $([ $status = 0 ] && echo identical || echo DIFFERENT)"
exit $status
