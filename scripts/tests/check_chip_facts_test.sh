#!/usr/bin/env bash
# The chip-facts check passes on a tree that names its facts, fails naming
# the file on one that writes a fact out again (a row per kind of fact), and
# leaves tests alone.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
# file @ line that writes a fact out again
planted=(
  'plugins/dasm/names.cpp@const char* const kSeg[4] = {"ES", "CS", "SS", "DS"};'
  'emulator/shell/core/regs.cpp@const char* const kWords[2] = {"AX", "CX", "DX", "BX"};'
  'emulator/debugger/bytes.h@const char* const kBytes[2] = {"AL", "AH"};'
  'toolchain/codegen/regs.cpp@const char* r[] = {"AX", "BX", "CX", "DX", "SI", "DI", "ES"};'
  'plugins/dasm/ea.cpp@const char* const kBase[8] = {"BX", "BX", "BP", "BP", "", "", "BP", "BX"};'
  'emulator/machine/cpu/rep.cpp@const bool stop = rep == 0xF2;'
  'plugins/lcd/ports.cpp@    case 0x74:'
  'emulator/machine/memory/map.cpp@  uint32_t b = a & 0x7FFFFFF;'
  'plugins/key/CMakeLists.txt@target_include_directories(key_core PRIVATE ${CMAKE_SOURCE_DIR}/emulator/machine)'
  'chip/cpu/up.h@#include "emulator/machine/cpu/cpu.h"'
)
for row in "${planted[@]}"; do
  file=${row%%@*} line=${row#*@}
  rm -rf "$dir/tree" && mkdir -p "$dir/tree/$(dirname "$file")" "$dir/tree/plugins/dasm/tests"
  printf 'constexpr int kFine = 1;  // 0x7FFFFFF in a comment\n' >"$dir/tree/plugins/dasm/fine.cpp"
  # The same line in a test is a judge of its own, not a repeat.
  printf '%s\n' "$line" >"$dir/tree/plugins/dasm/tests/judge_test.cpp"
  "$here/check-chip-facts" "$dir/tree" >/dev/null 2>&1 || { echo "refused without a repeat: $row"; status=1; }
  printf '%s\n' "$line" >"$dir/tree/$file"
  if out=$("$here/check-chip-facts" "$dir/tree" 2>&1); then
    echo "passed with a repeat: $row"; status=1
  fi
  case "$out" in *"$file"*) ;; *) echo "report does not name $file: $out"; status=1 ;; esac
done
exit $status
