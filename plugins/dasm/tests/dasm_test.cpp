/*
 * Pins down the one-line disassembler by exact text and length for a table of chosen byte
 * sequences, by a grammar check over sweeps of the opening bytes, by a read limit enforced with a
 * guard page, and by calls through the plug-in's exports. Table cases pass through a helper that
 * pads the bytes and returns text and length together; the other tests call the decoder directly
 * because they depend on the exact buffer or on stepping through it. The decoder keeps nothing
 * between calls, so cases and tests can run in any order.
 */
#include "dasm_core.h"
#include "plugin_abi.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

// One decoded line with its length, held by value so that it outlives the character buffer it was
// read from.
struct Decoded {
  std::string text;
  int length;
};

// Pads the case with NOP bytes (0x90) to 16, so short cases still meet the decoder's need for 8
// readable bytes, and whatever follows the instruction is known. In the case 26 90, the NOP is
// listed and the padding only follows it.
Decoded Dis(std::vector<uint8_t> bytes, uint16_t ip = 0) {
  bytes.resize(16, 0x90);
  char line[64];
  // With the buffer full of x, a missing terminator spoils the text comparison instead of being
  // hidden by a zero byte that happened to be there.
  std::memset(line, 'x', sizeof line);
  const int n = dasm::DisassembleLine(line, ip, bytes.data());
  return {line, n};
}

// An expected result for one byte sequence. The length is what the decoder returns, not the size
// of the byte list: 26 90 lists two bytes but expects 1, since NOP leaves the ES prefix unused.
struct Golden {
  std::vector<uint8_t> bytes;
  // Offset of the first byte; it matters only for relative jumps and calls. EB FE at 0100 gives
  // 0100 + 2 - 2 = 0100.
  uint16_t ip;
  // Compared to the last character, including the blanks that pad the mnemonic to 8, so NOP is
  // followed by five spaces.
  const char* text;
  int length;
};

// The documented examples, then one or more cases per decoding form.
const Golden kGolden[] = {
    {{0x90}, 0, "NOP     ", 1},
    {{0x26, 0x8B, 0x07}, 0, "MOV     AX,Word Ptr ES:[BX]", 3},
    {{0x26, 0x90}, 0, "ES:     ", 1},
    {{0x26, 0x26, 0x8B, 0x07}, 0, "ES:     ", 1},
    {{0xEB, 0xFE}, 0x0100, "JMP     0100", 2},
    {{0xE8, 0x00, 0x00}, 0xFFFE, "CALL    0001", 3},
    {{0x83, 0xC4, 0xFE}, 0, "ADD     SP,-02", 3},
    {{0x8B, 0x46, 0xFE}, 0, "MOV     AX,Word Ptr [BP-02]", 3},
    {{0x8B, 0x86, 0x00, 0x80}, 0, "MOV     AX,Word Ptr [BP-8000]", 4},
    {{0xD4, 0x0A}, 0, "AAM     ", 2},
    {{0xD4, 0x08}, 0, "???     ", 1},
    {{0xF3, 0xA4}, 0, "REPE    ", 1},
    {{0xA4}, 0, "MOVSB   ", 1},
    {{0xFF, 0x1F}, 0, "CALL    FAR [BX]", 2},
    // ALU forms, memory addressing and displacements
    {{0x00, 0x00}, 0, "ADD     Byte Ptr [BX+SI],AL", 2},
    {{0x01, 0x4F, 0x80}, 0, "ADD     Word Ptr [BX-80],CX", 3},
    {{0x32, 0x16, 0x34, 0x12}, 0, "XOR     DL,Byte Ptr [1234]", 4},
    {{0x3B, 0xC3}, 0, "CMP     AX,BX", 2},
    {{0x2C, 0x7F}, 0, "SUB     AL,7F", 2},
    {{0x25, 0xCD, 0xAB}, 0, "AND     AX,ABCD", 3},
    {{0x0A, 0x92, 0xFF, 0x7F}, 0, "OR      DL,Byte Ptr [BP+SI+7FFF]", 4},
    {{0x12, 0x63, 0x00}, 0, "ADC     AH,Byte Ptr [BP+DI+00]", 3},
    {{0x1B, 0x34}, 0, "SBB     SI,Word Ptr [SI]", 2},
    {{0x29, 0x3D}, 0, "SUB     Word Ptr [DI],DI", 2},
    {{0x06}, 0, "PUSH    ES", 1},
    {{0x1F}, 0, "POP     DS", 1},
    {{0x0E}, 0, "PUSH    CS", 1},
    {{0x0F, 0x01}, 0, "???     ", 1},
    {{0x27}, 0, "DAA     ", 1},
    {{0x3F}, 0, "AAS     ", 1},
    {{0x47}, 0, "INC     DI", 1},
    {{0x4C}, 0, "DEC     SP", 1},
    {{0x55}, 0, "PUSH    BP", 1},
    {{0x5B}, 0, "POP     BX", 1},
    // 80186 additions
    {{0x60}, 0, "PUSHA   ", 1},
    {{0x62, 0x07}, 0, "BOUND   AX,Word Ptr [BX]", 2},
    {{0x63}, 0, "???     ", 1},
    {{0x68, 0x34, 0x12}, 0, "PUSH    1234", 3},
    {{0x6A, 0xFE}, 0, "PUSH    FE", 2},
    {{0x69, 0xC3, 0x10, 0x00}, 0, "IMUL    AX,BX,0010", 4},
    {{0x6B, 0x47, 0x02, 0xFE}, 0, "IMUL    AX,Word Ptr [BX+02],FE", 4},
    {{0x6C}, 0, "INSB    ", 1},
    {{0x6F}, 0, "OUTSW   ", 1},
    {{0xC0, 0xE0, 0x03}, 0, "SHL     AL,03", 3},
    {{0xC1, 0x2F, 0x04}, 0, "SHR     Word Ptr [BX],04", 3},
    {{0xC8, 0x10, 0x00, 0x01}, 0, "ENTER   0010,01", 4},
    {{0xC9}, 0, "LEAVE   ", 1},
    // jumps with wrap-around
    {{0x74, 0x05}, 0x1000, "JZ      1007", 2},
    {{0x7F, 0x80}, 0x0010, "JG      FF92", 2},
    {{0xE3, 0x00}, 0xFFFF, "JCXZ    0001", 2},
    {{0xE2, 0xFE}, 0x0200, "LOOP    0200", 2},
    {{0xE0, 0x10}, 0, "LOOPNZ  0012", 2},
    {{0xE9, 0x00, 0x80}, 0x1000, "JMP     9003", 3},
    {{0x9A, 0x78, 0x56, 0x34, 0x12}, 0, "CALL    1234:5678", 5},
    {{0xEA, 0x00, 0x00, 0xFF, 0xFF}, 0, "JMP     FFFF:0000", 5},
    // group 1
    {{0x80, 0x3E, 0x34, 0x12, 0x05}, 0, "CMP     Byte Ptr [1234],05", 5},
    {{0x81, 0xC1, 0x34, 0x12}, 0, "ADD     CX,1234", 4},
    {{0x82, 0xF1, 0x80}, 0, "XOR     CL,80", 3},
    {{0x83, 0x7E, 0x04, 0x05}, 0, "CMP     Word Ptr [BP+04],+05", 4},
    {{0x83, 0xE8, 0x80}, 0, "SUB     AX,-80", 3},
    // test, xchg, mov
    {{0x84, 0xC1}, 0, "TEST    CL,AL", 2},
    {{0x87, 0x1E, 0x00, 0x10}, 0, "XCHG    Word Ptr [1000],BX", 4},
    {{0x93}, 0, "XCHG    AX,BX", 1},
    {{0x88, 0x04}, 0, "MOV     Byte Ptr [SI],AL", 2},
    {{0x8C, 0xD8}, 0, "MOV     AX,DS", 2},
    {{0x8E, 0x46, 0x02}, 0, "MOV     ES,Word Ptr [BP+02]", 3},
    {{0x8E, 0xE0}, 0, "MOV     ES,AX", 2},
    {{0x8D, 0x76, 0x02}, 0, "LEA     SI,[BP+02]", 3},
    {{0x8F, 0x06, 0x00, 0x20}, 0, "POP     [2000]", 4},
    {{0xA0, 0x34, 0x12}, 0, "MOV     AL,[1234]", 3},
    {{0x2E, 0xA1, 0x34, 0x12}, 0, "MOV     AX,CS:[1234]", 4},
    {{0xA3, 0x00, 0x01}, 0, "MOV     [0100],AX", 3},
    {{0x36, 0xA2, 0x00, 0x01}, 0, "MOV     SS:[0100],AL", 4},
    {{0xB4, 0x4C}, 0, "MOV     AH,4C", 2},
    {{0xBE, 0x00, 0x80}, 0, "MOV     SI,8000", 3},
    {{0xC6, 0x06, 0x10, 0x00, 0xFF}, 0, "MOV     Byte Ptr [0010],FF", 5},
    {{0xC7, 0x47, 0x02, 0x34, 0x12}, 0, "MOV     Word Ptr [BX+02],1234", 5},
    {{0x26, 0xC7, 0x87, 0x00, 0x80, 0x34, 0x12}, 0, "MOV     Word Ptr ES:[BX-8000],1234", 7},
    // strings and prefixes
    {{0x26, 0xA5}, 0, "MOVSW   ES:", 2},
    {{0x2E, 0xAC}, 0, "LODSB   CS:", 2},
    {{0xAE}, 0, "SCASB   ", 1},
    {{0xF2}, 0, "REPNE   ", 1},
    {{0xF0}, 0, "LOCK    ", 1},
    {{0x3E, 0x0F}, 0, "DS:     ", 1},
    {{0x26, 0x8B, 0xC0}, 0, "ES:     ", 1},
    {{0x36, 0xF3, 0xA4}, 0, "SS:     ", 1},
    {{0x26, 0xD7}, 0, "ES:     ", 1},
    // returns, interrupts, flags
    {{0xC2, 0x04, 0x00}, 0, "RET     0004", 3},
    {{0xCB}, 0, "RETF    ", 1},
    {{0xCA, 0x02, 0x00}, 0, "RETF    0002", 3},
    {{0xCC}, 0, "INT3    ", 1},
    {{0xCD, 0x21}, 0, "INT     21", 2},
    {{0xCF}, 0, "IRET    ", 1},
    {{0x9B}, 0, "WAIT    ", 1},
    {{0xD7}, 0, "XLAT    ", 1},
    {{0xF4}, 0, "HLT     ", 1},
    {{0xFD}, 0, "STD     ", 1},
    {{0xD5, 0x0A}, 0, "AAD     ", 2},
    {{0xD5, 0x07}, 0, "???     ", 1},
    {{0xD6}, 0, "???     ", 1},
    {{0xD9, 0xC0}, 0, "???     ", 1},
    {{0xF1}, 0, "???     ", 1},
    // ports
    {{0xE4, 0x60}, 0, "IN      AL,60", 2},
    {{0xED}, 0, "IN      AX,DX", 1},
    {{0xE7, 0x20}, 0, "OUT     20,AX", 2},
    {{0xEE}, 0, "OUT     DX,AL", 1},
    // far pointers: the word form behind a "D", kept for mod 3 too
    {{0xC4, 0x1F}, 0, "LES     BX,DWord Ptr [BX]", 2},
    {{0xC5, 0x76, 0x04}, 0, "LDS     SI,DWord Ptr [BP+04]", 3},
    {{0xC4, 0xC0}, 0, "LES     AX,DAX", 2},
    // shift group
    {{0xD0, 0xE0}, 0, "SHL     AL,1", 2},
    {{0xD1, 0x3F}, 0, "SAR     Word Ptr [BX],1", 2},
    {{0xD2, 0x0C}, 0, "ROR     Byte Ptr [SI],CL", 2},
    {{0xD3, 0xD0}, 0, "RCL     AX,CL", 2},
    {{0xD3, 0xD8}, 0, "RCR     AX,CL", 2},
    {{0xD0, 0xF0}, 0, "???     AL,1", 2},
    {{0xC0, 0x30, 0x02}, 0, "???     Byte Ptr [BX+SI],02", 3},
    // groups 3, 4, 5
    {{0xF6, 0xC3, 0x80}, 0, "TEST    BL,80", 3},
    {{0xF7, 0x06, 0x00, 0x01, 0x34, 0x12}, 0, "TEST    Word Ptr [0100],1234", 6},
    {{0xF6, 0x0F}, 0, "???     Byte Ptr [BX]", 2},
    {{0xF7, 0xD8}, 0, "NEG     AX", 2},
    {{0xF6, 0x27}, 0, "MUL     Byte Ptr [BX]", 2},
    {{0xF7, 0x7E, 0xFE}, 0, "IDIV    Word Ptr [BP-02]", 3},
    {{0xFE, 0x07}, 0, "INC     Byte Ptr [BX]", 2},
    {{0xFE, 0xC9}, 0, "DEC     CL", 2},
    {{0xFE, 0x38}, 0, "DEC     Byte Ptr [BX+SI]", 2},
    {{0xFE, 0x30}, 0, "INC     Byte Ptr [BX+SI]", 2},
    {{0xFF, 0x06, 0x00, 0x10}, 0, "INC     Word Ptr [1000]", 4},
    {{0xFF, 0xC8}, 0, "DEC     AX", 2},
    {{0xFF, 0x17}, 0, "CALL    [BX]", 2},
    {{0xFF, 0xE0}, 0, "JMP     AX", 2},
    {{0xFF, 0x2E, 0x00, 0x20}, 0, "JMP     FAR [2000]", 4},
    {{0x26, 0xFF, 0x1F}, 0, "CALL    FAR ES:[BX]", 3},
    {{0xFF, 0x76, 0x04}, 0, "PUSH    [BP+04]", 3},
    {{0xFF, 0x38}, 0, "???     ", 1},
};

TEST(Dasm, GoldenLines) {
  // The checks in this loop do not stop the test, so one run reports every row that differs.
  for (const Golden& g : kGolden) {
    const Decoded d = Dis(g.bytes, g.ip);
    std::string hex;
    // The bytes appear in decimal in the failure message: 0x26 is shown as 38.
    for (uint8_t b : g.bytes) hex += " " + std::to_string(b);
    EXPECT_EQ(d.text, g.text) << "bytes" << hex;
    EXPECT_EQ(d.length, g.length) << "bytes" << hex << " " << g.text;
  }
}

// A prefix that the next instruction does not use takes a line of its own, and the caller reaches
// that instruction by advancing both the code pointer and ip by the returned 1. The second call
// must show a plain NOP, with no trace of the prefix.
TEST(Dasm, PrefixLineThenInstructionOnNextCall) {
  const uint8_t code[16] = {0x26, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                            0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
  char line[64];
  EXPECT_EQ(dasm::DisassembleLine(line, 0, code), 1);
  EXPECT_STREQ(line, "ES:     ");
  EXPECT_EQ(dasm::DisassembleLine(line, 1, code + 1), 1);
  EXPECT_STREQ(line, "NOP     ");
}

// Every line over every first and second byte, with a positive and a
// negative tail, follows the line grammar: an 8-character mnemonic field,
// then operands without spaces (except inside "Byte Ptr " / "Word Ptr " /
// "FAR "), numbers of 2 or 4 upper-case hex digits.
TEST(Dasm, LineGrammarOverAllTwoByteStarts) {
  const std::regex number("[0-9A-F]+");
  const std::regex mnemonic("^[A-Z0-9?:]{2,8} *$");
  // Matches one operand at a time: based or indexed memory, a direct address, a register, a byte
  // with optional sign, a word, a far pointer, the shift count 1, or the lone segment override
  // after a string mnemonic. The optional D covers both "DWord Ptr [BX]" and the "DAX" that a far
  // load prints for mod 3.
  const std::regex operand(
      "^(FAR )?(D?(Byte|Word) Ptr "
      ")?((ES|CS|SS|DS):)?\\[(BX|BP|SI|DI|BX\\+SI|BX\\+DI|BP\\+SI|BP\\+DI)"
      "([+-]([0-9A-F]{2}|[0-9A-F]{4}))?\\]$"
      "|^(FAR )?(D?(Byte|Word) Ptr )?((ES|CS|SS|DS):)?\\[[0-9A-F]{4}\\]$"
      "|^(FAR )?D?(AL|CL|DL|BL|AH|CH|DH|BH|AX|CX|DX|BX|SP|BP|SI|DI|ES|CS|SS|DS)$"
      "|^[+-]?[0-9A-F]{2}$|^[0-9A-F]{4}$|^[0-9A-F]{4}:[0-9A-F]{4}$|^1$|^(ES|CS|SS|DS):$");
  // The tails supply displacements of both signs: the first starts with 12 34, read as +12 or
  // +3412, the second with FE FF, read as -02 or -0002.
  const uint8_t tails[2][6] = {{0x12, 0x34, 0x56, 0x78, 0x9A, 0x00},
                               {0xFE, 0xFF, 0x80, 0x00, 0xF0, 0x81}};
  for (const auto& tail : tails) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        uint8_t code[8] = {uint8_t(a), uint8_t(b), tail[0], tail[1],
                           tail[2],    tail[3],    tail[4], tail[5]};
        char line[64];
        const int n = dasm::DisassembleLine(line, 0x1234, code);
        // A length of 0 would leave a caller that steps by it stuck in place, and 7 is the longest
        // form: prefix, opcode, mod-reg-r/m, disp16 and imm16.
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 7);
        const std::string s = line;
        // Must come before the split below, as substr(8) throws on a string shorter than 8
        // characters.
        ASSERT_GE(s.size(), 8u) << a << " " << b;
        ASSERT_TRUE(std::regex_match(s.substr(0, 8), mnemonic)) << s;
        std::string ops = s.substr(8);
        // Plain mnemonics and lone prefixes end with the 8-character field and have no operands to
        // check.
        if (ops.empty()) continue;
        size_t start = 0;
        for (;;) {
          const size_t comma = ops.find(',', start);
          // For the last operand comma is npos, and substr cuts the oversized count to the end of
          // the string. "AX,BX,0010" yields AX, BX and 0010; a trailing comma would yield an empty
          // operand, which the pattern rejects.
          const std::string op = ops.substr(start, comma - start);
          ASSERT_TRUE(std::regex_match(op, operand)) << "'" << s << "' operand '" << op << "'";
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      }
    }
  }
}

// The longest instruction (prefix, opcode, mod-reg-r/m, disp16, imm16) reads
// 7 bytes; with exactly 8 readable bytes before a guard page nothing faults.
TEST(Dasm, ReadsNoMoreThanEightBytes) {
  const long page = sysconf(_SC_PAGESIZE);
  // Two adjacent pages are needed so that the first can stay readable while the one right after it
  // is closed.
  void* mem = mmap(nullptr, page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  uint8_t* base = static_cast<uint8_t*>(mem);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  // code[7] is the last readable byte and code[8] lies in the closed page, so a read one byte too
  // far ends the test with a fault.
  uint8_t* code = base + page - 8;
  // Chosen to reach the longest form: with a = 26 and b = C7 the bytes 26 C7 86 00 80 34 12 decode
  // as a MOV of 1234 to ES:[BP-8000], 7 bytes long.
  const uint8_t tail[6] = {0x86, 0x00, 0x80, 0x34, 0x12, 0x26};
  // The first pass sweeps bytes 0 and 1. The second puts an ES prefix in front and sweeps bytes 1
  // and 2, so each opcode also meets every mod-reg-r/m byte behind a prefix.
  for (int p = 0; p < 2; ++p) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        code[0] = p ? 0x26 : uint8_t(a);
        code[1] = p ? uint8_t(a) : uint8_t(b);
        code[2] = p ? uint8_t(b) : tail[0];
        // Bytes 3 to 7 take tail[1] to tail[5] in both passes; tail[0] is used only in the first,
        // as byte 2.
        for (int i = 3; i < 8; ++i) code[i] = tail[i - 2];
        char line[64];
        const int n = dasm::DisassembleLine(line, 0, code);
        ASSERT_LE(n, 7);
        // Strictly less, because the terminator must fit within kMaxLine as well.
        ASSERT_LT(std::strlen(line), size_t(dasm::kMaxLine));
      }
    }
  }
  munmap(mem, page * 2);
}

// Goes through the exported functions, covering the narrowing of the 32-bit ip and the banner copy
// that the direct decoder tests do not touch.
TEST(DasmPlugin, ExportsDecodeAndBanner) {
  uint8_t code[8] = {0xE8, 0x00, 0x00, 0x90, 0x90, 0x90, 0x90, 0x90};
  char line[64];
  // Only the low 16 bits of ip count.
  EXPECT_EQ(Unasm1Line(line, 0x1FFFE, code), 3);
  // The offset is cut to FFFE, and FFFE + 3 + 0 = 10001 prints as its low four digits.
  EXPECT_STREQ(line, "CALL    0001");
  char banner[64];
  unasmGetPluginName(banner);
  // The banner buffer starts uninitialized, so this comparison also relies on the terminator
  // having been copied.
  EXPECT_STREQ(banner, "Un-Assembler Function system Plug-In Ver.1.0");
}

}  // namespace
