#!/usr/bin/env bash
# The wait check passes loops that are bounded (a deadline, a read loop, an
# argument walk, python's loops in a heredoc) and fails, naming the file and
# line, on each shell wait loop without a bound: in a script, and inside a
# C++ test's string literal.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/tests"
cat >"$dir/good.sh" <<'SH'
#!/bin/sh
deadline=100
until [ -s ready ] || [ "$deadline" -le 0 ]; do sleep 0.1; deadline=$((deadline - 1)); done
while IFS= read -r line; do echo "$line"; done <list
while [ "$1" != -o ]; do shift; done
python3 - <<'PY'
while True:
    break
PY
for _ in $(seq 10); do [ -s ready ] && break; sleep 0.1; done  # while waiting
SH
cat >"$dir/bad.sh" <<'SH'
#!/bin/sh
# until the file comes
until [ -s ready ]
do
  sleep 0.1
done
SH
cat >"$dir/tests/good_test.cpp" <<'CPP'
const char* kGood = "deadline=5; while [ ! -s f ] && [ $deadline -gt 0 ]; do sleep 1; deadline=$((deadline-1)); done";
const char* kText = "while the device is busy";
CPP
cat >"$dir/tests/bad_test.cpp" <<'CPP'
// A loop in a string literal.
const char* kBad = "(x & pid=$!; "
                   "until ls | grep -q lock; do :; done; kill $pid)";
CPP
"$here/check-waits" "$dir/good.sh" "$dir/tests/good_test.cpp" ||
  { echo "bounded loops refused"; exit 1; }
if out=$("$here/check-waits" "$dir/good.sh" "$dir/bad.sh" "$dir/tests/bad_test.cpp" 2>&1); then
  echo "unbounded loops passed"; exit 1
fi
for want in "$dir/bad.sh:3:" "$dir/tests/bad_test.cpp:3:"; do
  case "$out" in *"$want"*) ;; *) echo "report does not name $want: $out"; exit 1 ;; esac
done
case "$out" in *good.sh*) echo "a bounded loop reported: $out"; exit 1 ;; esac
exit 0
