#!/usr/bin/env bash
# The text check over a copy of the tree's sources, one change a row: it
# passes on the copy as it is, fails (naming the text and its places) when a
# text of a program is written out again, and lets through what is no text
# or not the program's.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/base"
(cd "$here" && git ls-files --cached --others --exclude-standard -- '*.c' '*.cpp' '*.h' |
  grep -vE '(^|/)(tests|testing)/' | while read -r f; do [ -f "$f" ] && echo "$f"; done |
  tar -cf - -T -) | tar -xf - -C "$dir/base"

failures=0
# case NAME WANT FILE LINE [MUST-SAY...]: appends LINE to FILE in a fresh copy;
# WANT is pass or fail; a failure's report must hold every MUST-SAY.
case_() {
  local name=$1 want=$2 file=$3 line=$4
  shift 4
  rm -rf "$dir/tree" && cp -r "$dir/base" "$dir/tree"
  if [ -n "$file" ]; then
    mkdir -p "$(dirname "$dir/tree/$file")"
    printf '%s\n' "$line" >>"$dir/tree/$file"
  fi
  local out status
  out=$("$here/scripts/check-texts" "$dir/tree" 2>&1)
  status=$?
  if [ "$want" = pass ] && [ $status -ne 0 ]; then
    echo "FAIL $name: refused: $out"; failures=$((failures + 1)); return
  fi
  if [ "$want" = fail ] && [ $status -eq 0 ]; then
    echo "FAIL $name: passed"; failures=$((failures + 1)); return
  fi
  local say
  for say in "$@"; do
    case "$out" in *"$say"*) ;; *) echo "FAIL $name: report lacks '$say': $out"
      failures=$((failures + 1)); return ;; esac
  done
}

case_ "the tree as it is" pass "" ""
case_ "Illegal Address written again in the shell's core" fail \
  emulator/shell/core/stack_view_core.cpp 'const char* kAgain = "Illegal Address";' \
  'corvium: "Illegal Address" stands 2 times' emulator/texts.h \
  emulator/shell/core/stack_view_core.cpp
case_ "a machine text again in the debugger" fail \
  emulator/debugger/watches.cpp 'const char* kAgain = "Fail Open File : ";' \
  '"Fail Open File : "' emulator/debugger/watches.cpp
case_ "a raw literal counts" fail \
  emulator/shell/ui/views.cpp 'const char* kAgain = R"(&Add Breakpoint)";' \
  '"&Add Breakpoint" stands 2 times'
case_ "appmgr's title written out again" fail \
  appmgr/gui/aboutbox.cpp 'const char* kAgain = "DU Vuvezoviroru Devuduv";' \
  'appmgr: "DU Vuvezoviroru Devuduv"'
case_ "gen86's text written out again" fail \
  toolchain/codegen/pass.cpp 'const char* kAgain = "bad .t file";' \
  'gen86: "bad .t file" stands 2 times' toolchain/codegen/texts.h
# The toolchain's programs, each over the folders that build it: a text
# again in a library the program links counts, another program's does not.
case_ "tas86's text written out again" fail \
  toolchain/asm/passes.cpp 'const char* kAgain = "syntax error";' \
  'tas86: "syntax error" stands 2 times' toolchain/asm/messages.h
case_ "the librarian's text again in its record reader" fail \
  toolchain/oar/omflib.cpp 'const char* kAgain = "inconsistent library";' \
  'oar and lib: "inconsistent library" stands 2 times' toolchain/oar/omflib.cpp
case_ "bindr's text again in link's command line" fail \
  toolchain/outside/link/linkcmd.cpp 'const char* kAgain = "segment over 64 KB";' \
  'link: "segment over 64 KB" stands 2 times' toolchain/outside/bindr/bindr_texts.h
case_ "link's text again in masm's command line" fail \
  toolchain/outside/masm/masm_main.cpp 'const char* kAgain = "more than one output name";' \
  'masm: "more than one output name" stands 2 times' toolchain/outside/link/linkcmd.cpp
case_ "bindr's text again in cpp's wrapper" fail \
  toolchain/outside/cpp/cppwrap.cpp 'const char* kAgain = "no object file";' \
  'cpp: "no object file" stands 2 times'
case_ "fend's text written out again" fail \
  toolchain/outside/fend/fend.cpp 'const char* kAgain = "operator not supported";' \
  'fend: "operator not supported" stands 2 times' toolchain/outside/fend/fendtrees.h
case_ "fend's text in cpp, another program" pass \
  toolchain/outside/cpp/cppwrap.cpp 'const char* kOther = "operator not supported";'
case_ "cpp's text in masm, another program" pass \
  toolchain/outside/masm/masm_main.cpp 'const char* kOther = ": comments are never kept in the output here";'
case_ "a text in the kit's C headers" pass \
  toolchain/outside/include/console.h 'static const char kOther[] = "operator not supported";'
case_ "a source in a folder of no program" fail \
  newtool/newtool.cpp 'int main() { return 0; }' 'newtool/newtool.cpp belongs to no program'
case_ "another program's text" pass \
  plugins/dasm/dasm_core.cpp 'const char* kOther = "Illegal Address";'
case_ "a text in a comment" pass \
  emulator/shell/core/stack_view_core.cpp '// shows "Illegal Address" when the address is bad'
case_ "a text in a block comment" pass \
  emulator/shell/core/stack_view_core.cpp '/* shows "Illegal Address" */'
case_ "one word is no text" pass \
  emulator/shell/core/stack_view_core.cpp 'const char* kWord = "corvium: "; const char* kAgain = "corvium: ";'
case_ "a short text" pass \
  emulator/shell/core/stack_view_core.cpp 'const char* kA = "a b c"; const char* kB = "a b c";'
case_ "a text quoted inside a longer one" pass \
  emulator/shell/core/stack_view_core.cpp 'const char* kLonger = "say \"Illegal Address\" once";'
case_ "a text in a test" pass \
  emulator/shell/core/tests/more_test.cpp 'const char* kAgain = "Illegal Address";'

[ $failures -eq 0 ]
