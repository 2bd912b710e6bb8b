#!/usr/bin/env bash
# Fails when a test reaches into another folder's tests/ for a helper (an
# #include of "toolchain/<program>/tests/...", or a CMake file naming such a
# path): the toolchain's shared test helpers are the toolchain_testing
# library, linked by name.
set -uo pipefail
root=$1
cd "$root" || exit 2
found=$(grep -rnE '#include "toolchain/[^"]*tests/' --include='*.h' --include='*.cpp' \
          toolchain fuzz bench sweep examples
        grep -rnE 'toolchain/[A-Za-z0-9_/]*tests/' --include='CMakeLists.txt' --include='*.cmake' \
          CMakeLists.txt cmake toolchain fuzz bench sweep examples)
if [ -n "$found" ]; then
  echo "test helpers taken from another folder's tests/ (link toolchain_testing instead):"
  echo "$found"
  exit 1
fi
echo "every shared toolchain test helper comes from toolchain_testing"
