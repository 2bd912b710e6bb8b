// dasm_dump FILE SLOT: for every SLOT-byte slot of FILE, the first
// instruction at the slot's start as "offset length text". A prefix that
// comes back as a line of its own is joined with the line after it
// ("ES:     |NOP     "), so that each output line is one instruction of the
// outside disassemblers.
#include "dasm_core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dasm_dump FILE SLOT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "dasm_dump: %s: cannot open\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t slot = std::strtoul(argv[2], nullptr, 0);
  if (slot < 16) {
    std::fprintf(stderr, "dasm_dump: slot must be at least 16 bytes\n");
    return 2;
  }
  const size_t slots = data.size() / slot;
  data.resize(data.size() + 16, 0x90);  // the last slot's instruction may read past its end
  for (size_t off = 0; off < slots * slot; off += slot) {
    char line[64];
    size_t pos = off;
    int total = 0;
    std::string text;
    for (;;) {
      const int len = dasm::DisassembleLine(line, static_cast<uint16_t>(pos), &data[pos]);
      if (!text.empty()) text += '|';
      text += line;
      total += len;
      pos += len;
      const bool prefixLine =
          len == 1 && (std::strcmp(line, "ES:     ") == 0 || std::strcmp(line, "CS:     ") == 0 ||
                       std::strcmp(line, "SS:     ") == 0 || std::strcmp(line, "DS:     ") == 0 ||
                       std::strcmp(line, "LOCK    ") == 0 || std::strcmp(line, "REPNE   ") == 0 ||
                       std::strcmp(line, "REPE    ") == 0);
      if (!prefixLine || total >= 4) break;
    }
    std::printf("%zx %d %s\n", off, total, text.c_str());
  }
  return 0;
}
