// The lexer and the expression evaluator, seen through the words the
// assembler writes for them.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

using tastest::Assemble;
using tastest::Code;
using tastest::HexOf;

// A row with diagnostics is judged by them alone; its value is then not compared.
struct ValueCase {
  std::string expr;
  uint32_t value;
  std::string diagnostics;  // "" when the expression is clean
};

// Two complaints are expected for this string: its length, then its use as a number, which takes
// one or two characters.
std::string TooLong() {
  return "'" + std::string(513, 'x') + "'";
}

TEST(Syntax, NumbersStringsAndOperators) {
  // Comparisons yield 0xFFFF for true and bind tighter than &: 5 & 3 == 3 is 5 & 0xFFFF, thus 5,
  // where the other grouping would give 0. Shift counts wrap at 32, so 1 << 33 equals 1 << 1.
  // After a 0x prefix a final b is a digit, making 0x1b 27.
  const ValueCase cases[] = {
      {"1+2*3", 7, ""},
      {"(1+2)*3", 9, ""},
      {"1<<2+1", 8, ""},
      {"5 & 3 == 3", 5, ""},
      {"10-3-2", 5, ""},
      {"100/10/5", 2, ""},
      {"0x1f", 31, ""},
      {"1fh", 31, ""},
      {"1FH", 31, ""},
      {"37o", 31, ""},
      {"37q", 31, ""},
      {"11111b", 31, ""},
      {"31", 31, ""},
      {"037", 31, ""},
      {"0ffh", 255, ""},
      {"0x1b", 27, ""},
      {"1bh", 27, ""},
      {"1_000", 1000, ""},
      {"08", 0, "t.a86 2: bad number \n"},
      {"1e", 0, "t.a86 2: bad number \n"},
      {"'ab'", 0x6162, ""},
      {"'a'", 0x61, ""},
      {"\"a\"", 0x61, ""},
      {"''''", 0x27, ""},
      {"'a''b'", 0, "t.a86 2: 0 or more than 2 char \n"},
      {"''", 0, "t.a86 2: 0 or more than 2 char \n"},
      {"'abc'", 0, "t.a86 2: 0 or more than 2 char \n"},
      {TooLong(), 0, "t.a86 2: too long string \nt.a86 2: 0 or more than 2 char \n"},
      {"1 << 32", 1, ""},
      {"1 << 33", 2, ""},
      {"-8 >> 1", 0xFFFFFFFCu, ""},
      {"3 > 2", 0xFFFF, ""},
      {"2 > 3", 0, ""},
      {"-1 < 0", 0xFFFF, ""},
      {"2 >= 2 && 1 <= 0", 0, ""},
      {"0 || 7", 0xFFFF, ""},
      {"1 != 1", 0, ""},
      {"!0", 0xFFFF, ""},
      {"!5", 0, ""},
      {"~0", 0xFFFFFFFFu, ""},
      {"-(-5)", 5, ""},
      {"high 1234h", 0x12, ""},
      {"low 1234h", 0x34, ""},
      {"5 ^ 3 | 8", 14, ""},
      {"-7/2", 0xFFFFFFFDu, ""},
      {"-7%2", 0xFFFFFFFFu, ""},
      {"7/0", 0, "t.a86 2: division by zero \n"},
      {"7%0", 0, "t.a86 2: division by zero \n"},
      {"80000000h/-1", 0x80000000u, "t.a86 2: division overflow \n"},
      {"80000000h%-1", 0, ""},
      {"7fffffffh+1", 0x80000000u, ""},
      {"l2-l1", 3, ""},
      {"l2>l1", 0xFFFF, ""},
  };
  for (const ValueCase& c : cases) {
    // Writes the 32-bit result as two words, the low one first and the high one through >>16. The
    // labels follow their use, so l2-l1 also exercises forward references; the three bytes between
    // them give 3.
    tastest::Outcome r =
        Assemble("\tdseg\n\tdw\t" + c.expr + ",(" + c.expr + ")>>16\nl1:\tdb 1,2,3\nl2:\n");
    if (c.diagnostics.empty()) {
      EXPECT_EQ(r.result.diagnostics, "") << c.expr;
      tastest::Bytes b = r.module.SegmentBytes(1);
      // Ends the test before the four indexed reads below if too few bytes came out.
      ASSERT_GE(b.size(), 4u);
      // Little-endian: 'ab' is 0x6162 and arrives as 62 61 00 00. The cast keeps a top byte of 80h
      // or more from shifting into a sign bit.
      const uint32_t v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
      EXPECT_EQ(v, c.value) << c.expr;
    } else {
      // Each diagnostic appears for both uses of the expression.
      EXPECT_EQ(r.result.diagnostics, c.diagnostics + c.diagnostics) << c.expr;
    }
  }
}

TEST(Syntax, CaseRules) {
  // Mnemonics and registers in any case; labels keep theirs.
  tastest::Outcome r =
      Assemble("\tcseg\nLoop1:\tNOP\nloop1:\tnop\n\tMOV AX,Loop1\n\tmov ax,loop1\n");
  EXPECT_EQ(r.result.diagnostics, "");
  // Loop1 sits at offset 0 and loop1 at 1, so the two B8 immediates must differ.
  EXPECT_EQ(HexOf(r.module.SegmentBytes(1)), "90 90 B8 00 00 B8 01 00");
}

TEST(Syntax, MemoryOperands) {
  // buf lies in the code segment, hence the 2E (CS) prefix; FF 87 is the word form of inc with a
  // 16-bit displacement from BX.
  EXPECT_EQ(HexOf(Code("buf:\tdw 0\n\tinc buf[bx].w\n")), "00 00 2E FF 87 00 00");
  // Both orders of BX and SI encode alike, and the displacements 4 and -2 take the one-byte form,
  // 04 and FE.
  EXPECT_EQ(HexOf(Code("\tmov ax,es:[bx+si+4]\n\tmov ax,[si+bx]\n\tmov ax,[bp-2]\n")),
            "26 8B 40 04 8B 00 8B 46 FE");
  // A bare label is an immediate; in brackets it is memory.
  EXPECT_EQ(HexOf(Code("l:\tmov ax,l\n\tmov ax,[l]\n")), "B8 00 00 2E A1 00 00");
}

TEST(Syntax, RegisterAlias) {
  EXPECT_EQ(HexOf(Code("name\tequ\tax\n\tmov name,1\nOther\tequ\tbx\n\tinc Other\n")),
            "B8 01 00 43");
}

// 8086 addressing pairs one base (BX or BP) with one index (SI or DI), so bx+bp and si+di fail at
// the plus sign.
TEST(Syntax, RegisterAndIndirectErrors) {
  struct Case {
    const char* line;
    const char* diag;
  } cases[] = {
      {"mov ax,[bx+bp]", "t.a86 2: can't +\n"},
      {"mov ax,[si+di]", "t.a86 2: can't +\n"},
      {"mov ax,[ax]", "t.a86 2: can't indirect\n"},
      {"fld st(8)", "t.a86 2: operand unmatch \n"},
      {"mov ax,ax(1)", "t.a86 2: syntax error \n"},
      {"mov ax,cs:5", "t.a86 2: bad operand type \n"},
      {"mov ax,bx:[si]", "t.a86 2: bad operand type \n"},
      {"mov ax,,", "t.a86 2: syntax error \n"},
      {"mov ax,1,2,3", "t.a86 2: syntax error \n"},
      {"mov ax,-[bx]", "t.a86 2: bad operand type \n"},
  };
  for (const Case& c : cases) {
    tastest::Outcome r = Assemble(std::string("\tcseg\n\t") + c.line + "\n");
    EXPECT_EQ(r.result.diagnostics, c.diag) << c.line;
    EXPECT_EQ(r.result.status, 1) << c.line;
  }
}

TEST(Syntax, NestingLimits) {
  // Deep nesting is a diagnostic, never a deep recursion.
  std::string deep(100000, '(');
  // The depth limit ends the parse before the missing closing parentheses can be reported, so one
  // message is expected.
  tastest::Outcome r = Assemble("\tdseg\n\tdw " + deep + "1\n");
  EXPECT_EQ(r.result.diagnostics, "t.a86 2: parser stack overflow \n");
  EXPECT_EQ(Assemble("\tdseg\n\tdw " + std::string(100000, '-') + "1\n").result.diagnostics,
            "t.a86 2: parser stack overflow \n");
  std::string labels;
  // Chained labels do not count as nesting: 20000 on one line must pass and leave just the NOP's
  // byte.
  for (int i = 0; i < 20000; ++i) labels += "a" + std::to_string(i) + ":";
  r = Assemble("\tcseg\n" + labels + "\tnop\n");
  EXPECT_EQ(r.result.diagnostics, "");
  EXPECT_EQ(r.module.SegmentBytes(1).size(), 1u);
  // Holds the limit from below: 150 levels still parse.
  std::string nested = std::string(150, '(') + "1" + std::string(150, ')');
  EXPECT_EQ(Assemble("\tdseg\n\tdw " + nested + "\n").result.diagnostics, "");
  // More than 127 nodes in one line.
  std::string sum = "1";
  // Gives 71 constants and 70 plus operators, 141 nodes if each takes one.
  for (int i = 0; i < 70; ++i) sum += "+1";
  r = Assemble("\tdseg\n\tdw " + sum + "\n");
  EXPECT_EQ(r.result.diagnostics, "t.a86 2: abort out of tree's memory\n");
  EXPECT_EQ(r.result.status, 1);
}

TEST(Syntax, LongNamesAreRefused) {
  tastest::Outcome r = Assemble("\tcseg\n" + std::string(300, 'n') + ":\tnop\n");
  EXPECT_EQ(r.result.status, 1);
  EXPECT_NE(r.result.diagnostics.find("too long name"), std::string::npos);
}

}  // namespace
