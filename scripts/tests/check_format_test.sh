#!/usr/bin/env bash
# The format check passes on a formatted file and fails, naming the file, on
# one whose only fault is one line indented wrongly.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'int Answer() {\n  return 42;\n}\n' >"$dir/good.cpp"
printf 'int Answer() {\n   return 42;\n}\n' >"$dir/bad.cpp"
"$here/check-format" "$dir/good.cpp" || { echo "formatted file refused"; exit 1; }
if out=$("$here/check-format" "$dir/bad.cpp" 2>&1); then
  echo "wrongly indented file passed"; exit 1
fi
case "$out" in *bad.cpp*) ;; *) echo "report does not name the file: $out"; exit 1 ;; esac
exit 0
