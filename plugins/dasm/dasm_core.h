// One 8086/80186 instruction as one line of text.
//
// The line is read back by the emulator's run control, disassembly and source
// windows (they look for "CALL", "JMP", '[', ']', ':' and "ES:"), so its form
// is exact to the character: the mnemonic in a field of 8 characters, then the
// operands joined by "," without spaces, upper-case hexadecimal numbers of 2
// (byte) or 4 (word) digits without prefix or suffix.
#pragma once
#include <cstdint>

namespace dasm {

// Longest line written, terminator included (the caller's buffer holds 64).
constexpr int kMaxLine = 48;

// Decodes the instruction at `code` (at least 8 readable bytes; at most 7 are
// read) whose first byte lies at offset `ip`. Writes the zero-terminated text
// into `dest` and returns the length in bytes, 1 to 7. A segment prefix is
// folded into the memory operand or string mnemonic of the instruction after
// it; when that instruction does not use it, the prefix comes back alone as a
// 1-byte line.
int DisassembleLine(char* dest, uint16_t ip, const uint8_t* code);

}  // namespace dasm
