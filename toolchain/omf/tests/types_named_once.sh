#!/usr/bin/env bash
# Fails when a source of the toolchain, the benchmarks or the fuzz targets
# other than toolchain/omf/ names an OMF record type of its own (an
# enumerator or a constant THEADR, LEDATA, ... = a number). The tests'
# independent readers decode the bytes without names and are not concerned.
set -uo pipefail
root=$1
types='THEADR|LHEADR|COMENT|MODEND|EXTDEF|TYPDEF|PUBDEF|LINNUM|LNAMES|SEGDEF|GRPDEF|FIXUPP|LEDATA|LIDATA|COMDEF|LEXTDEF|LPUBDEF|LCOMDEF'
found=$(cd "$root" && grep -rnE "\b[A-Za-z_]*($types)(32)?\s*=\s*(0x|[0-9])" \
          --include='*.h' --include='*.cpp' toolchain bench fuzz | grep -v '^toolchain/omf/')
if [ -n "$found" ]; then
  echo "OMF record types named outside toolchain/omf/:"
  echo "$found"
  exit 1
fi
echo "OMF record types named in toolchain/omf/ only"
