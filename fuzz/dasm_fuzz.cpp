// The disassembler on arbitrary instruction bytes: a length of 1 to 7, a
// line of at most the documented size, and the 8-character mnemonic field.
#include "dasm_core.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  uint8_t code[8];
  std::memcpy(code, data + 2, 8);
  char line[64];
  const int n = dasm::DisassembleLine(line, uint16_t(data[0] | (data[1] << 8)), code);
  if (n < 1 || n > 7) std::abort();
  const size_t len = std::strlen(line);
  if (len < 8 || len >= size_t(dasm::kMaxLine)) std::abort();
  return 0;
}
