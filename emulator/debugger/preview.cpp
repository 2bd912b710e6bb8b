// Operand preview: the memory operand of the instruction at CS:IP and the
// value stored there, as the status bar and the stop message show it,
// "[1000:0123] DS:0456=7F". Memory is read only through the debugger reads.
#include <cstdio>

#include "breaks.h"
#include "decode.h"

using namespace debugdecode;

namespace {

// kFNone is the first enumerator and so zero, which makes every table entry that is not set
// explicitly mean "no memory operand to show".
enum Formatter : uint8_t { kFNone, kFByte, kFWord, kFFar, kFDirectByte, kFDirectWord, kFGroup5 };

struct PreviewTable {
  Formatter f[256] = {};
};

// The formatter of each first byte; prefixes are consumed before the lookup.
constexpr PreviewTable PreviewOpcodeTable = [] {
  PreviewTable t;
  for (int op :
       {0x00, 0x02, 0x08, 0x0A, 0x10, 0x12, 0x18, 0x1A, 0x20, 0x22, 0x28, 0x2A, 0x30, 0x32,
        0x38, 0x3A, 0x80, 0x82, 0x84, 0x86, 0x88, 0x8A, 0xC0, 0xC6, 0xD0, 0xD2, 0xF6, 0xFE})
    t.f[op] = kFByte;
  for (int op : {0x01, 0x03, 0x09, 0x0B, 0x11, 0x13, 0x19, 0x1B, 0x21, 0x23, 0x29,
                 0x2B, 0x31, 0x33, 0x39, 0x3B, 0x69, 0x6B, 0x81, 0x83, 0x85, 0x87,
                 0x89, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0xC1, 0xC7, 0xD1, 0xD3, 0xF7})
    t.f[op] = kFWord;
  // These opcodes read two consecutive words from memory, so the value is shown as a pair.
  for (int op : {0x62, 0xC4, 0xC5}) t.f[op] = kFFar;
  t.f[0xA0] = t.f[0xA2] = kFDirectByte;
  t.f[0xA1] = t.f[0xA3] = kFDirectWord;
  // FF says nothing about its operand by itself: the reg field of the ModR/M byte picks the
  // operation, so the final formatter is chosen at run time.
  t.f[0xFF] = kFGroup5;
  return t;
}();

// The operands shown through the ModR/M byte are those of opcodes that have one.
constexpr bool ModRmFormattersHaveModRm() {
  // The four direct-address opcodes A0 to A3 are left out of the check, because their address
  // follows the opcode without a ModR/M byte.
  for (unsigned op = 0; op < 256; ++op) {
    const Formatter f = PreviewOpcodeTable.f[op];
    const bool viaModRm = f == kFByte || f == kFWord || f == kFFar || f == kFGroup5;
    if (viaModRm && !FormHasModRm(kOpcodeMap[op].Form)) return false;
  }
  return true;
}
static_assert(ModRmFormattersHaveModRm(), "a ModR/M operand shown for an opcode without one");

}  // namespace

bool PeekMemoryOperand(uint16_t offset, uint16_t segment, std::string& text) {
  text.clear();
  uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    // The cast wraps the offset inside the segment: with offset FFFE the second word comes from
    // 0000, not from the next 64K.
    const uint16_t w = MemifDebugReadWord(static_cast<uint16_t>(offset + 2 * i), segment);
    bytes[2 * i] = static_cast<uint8_t>(w);
    bytes[2 * i + 1] = static_cast<uint8_t>(w >> 8);
  }
  const CodeBytes c{bytes, 16, segment, offset};
  Prefixes p;
  const int pos = ReadPrefixes(c, p);
  if (pos < 0) return false;
  Formatter f = PreviewOpcodeTable.f[c[pos]];
  if (f == kFGroup5) {
    // Reg 3 and 5 are the far call and jump through memory, 7 has no operation, and the others
    // work on one word.
    const unsigned reg = RegField(c, pos);
    f = reg == 7 ? kFNone : (reg == 3 || reg == 5) ? kFFar : kFWord;
  }
  char operand[40];
  switch (f) {
    case kFByte:
    case kFWord:
    case kFFar: {
      const EffectiveAddress ea = DecodeEffectiveAddress(c, pos, p);
      // A register operand has no address to show; text is still empty from the clear at the top.
      if (ea.isRegister) return false;
      const char* name = SegmentName(ea, p);
      // A far operand prints its second word first, as segment:offset: the bytes 34 12 00 F0
      // appear as F000:1234. The cast keeps offset + 2 within the segment.
      if (f == kFByte)
        std::snprintf(operand, sizeof operand, "%2s:%04X=%02X", name, ea.offset,
                      MemifDebugReadByte(ea.offset, ea.segment));
      else if (f == kFWord)
        std::snprintf(operand, sizeof operand, "%2s:%04X=%04X", name, ea.offset,
                      MemifDebugReadWord(ea.offset, ea.segment));
      else
        std::snprintf(operand, sizeof operand, "%2s:%04X=%04X:%04X", name, ea.offset,
                      MemifDebugReadWord(static_cast<uint16_t>(ea.offset + 2), ea.segment),
                      MemifDebugReadWord(ea.offset, ea.segment));
      break;
    }
    case kFDirectByte:
    case kFDirectWord: {
      const uint16_t address = c.Word(pos + 1);
      // DS is the default segment of a direct address; a segment prefix replaces both the value
      // used for the read and the name printed.
      const uint16_t seg = p.segment ? OverrideValue(p.segment) : CpuRegisters[kRDS];
      const char* name = p.segment ? OverrideName(p.segment) : "DS";
      if (f == kFDirectByte)
        std::snprintf(operand, sizeof operand, "%2s:%04X=%02X", name, address,
                      MemifDebugReadByte(address, seg));
      else
        std::snprintf(operand, sizeof operand, "%2s:%04X=%04X", name, address,
                      MemifDebugReadWord(address, seg));
      break;
    }
    // kFNone ends here. Returning is required, since operand has not been filled.
    default: return false;
  }
  char line[64];
  std::snprintf(line, sizeof line, "[%04X:%04X] %s", segment, offset, operand);
  text = line;
  return true;
}
