// The target's widths at run time: each C expression over variables (so
// the code computes it, not clang's folding) against the value python3
// works out with an explicit 16-bit model of the same C conversions.
#include <gtest/gtest.h>

#include <string>

#include "fend_support.h"
#include "outside_harness.h"

namespace {

using namespace outsidetest;
using namespace fendtest;

const char* const kVariables =
    "unsigned u = 65535u, one = 1u, two = 2u, zu = 0u;\n"
    "char c = -56; unsigned char uc = 200;\n"
    "int a = -7, b = 2, b7 = 7, m2 = -2, i = 32767, n1 = -1;\n"
    "long big = 65535L, lb = 65536L, la = -100000L, l7 = 7L;\n"
    "unsigned long ul = 4294967295UL;\n"
    "struct mixed { char c; int i; };\n";

// C expression, its type (i int, u unsigned, l long: a word value is
// stored in a variable of its type first, then widened for printing), the
// python3 model of its value (s16, u16, s8, s32, u32 wrap to the type; cdiv
// and crem truncate toward zero as C does).
struct Case {
  const char* c;
  char type;
  const char* model;
};
const Case kCases[] = {
    {"u + 1u", 'u', "u16(65535 + 1)"},
    {"one - two", 'u', "u16(1 - 2)"},
    {"i + 1", 'i', "s16(32767 + 1)"},
    {"c", 'i', "s8(-56)"},
    {"uc + 0", 'i', "200"},
    {"(char)uc", 'i', "s8(200)"},
    {"c >> 1", 'i', "-56 >> 1"},
    {"big + 1", 'l', "s32(65535 + 1)"},
    {"lb - 1", 'l', "s32(65536 - 1)"},
    {"ul + 1", 'l', "u32(4294967295 + 1)"},
    {"a / b", 'i', "cdiv(-7, 2)"},
    {"a % b", 'i', "crem(-7, 2)"},
    {"b7 / m2", 'i', "cdiv(7, -2)"},
    {"b7 % m2", 'i', "crem(7, -2)"},
    {"la / l7", 'l', "cdiv(-100000, 7)"},
    {"a << 3", 'i', "s16(-7 << 3)"},
    {"a >> 1", 'i', "-7 >> 1"},
    {"(unsigned)a >> 1", 'u', "u16(-7) >> 1"},
    {"la >> 4", 'l', "-100000 >> 4"},
    {"(long)u", 'l', "65535"},
    {"(long)n1", 'l', "-1"},
    {"(unsigned long)n1", 'l', "u32(-1)"},
    {"n1 < zu ? 1 : 0", 'i', "1 if u16(-1) < 0 else 0"},
    {"la < u ? 1 : 0", 'i', "1 if -100000 < 65535 else 0"},
    {"sizeof(int)", 'u', "2"},
    {"sizeof(long)", 'u', "4"},
    {"sizeof(char *)", 'u', "2"},
    {"sizeof(struct mixed)", 'u', "4"},
    {"sizeof(double)", 'u', "8"},
    {"sizeof(long double)", 'u', "8"},
};

const char* const kModel = R"(import sys
def s8(v): v &= 0xff; return v - 0x100 if v & 0x80 else v
def s16(v): v &= 0xffff; return v - 0x10000 if v & 0x8000 else v
def u16(v): return v & 0xffff
def s32(v): v &= 0xffffffff; return v - 0x100000000 if v & 0x80000000 else v
def u32(v): return v & 0xffffffff
def cdiv(a, b): q = abs(a) // abs(b); return q if (a < 0) == (b < 0) else -q
def crem(a, b): return a - cdiv(a, b) * b
for line in sys.stdin:
    print(format(eval(line) & 0xffffffff, '08x'))
)";

TEST(FendWidths, ValuesAtTheTargetsWidths) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  if (!HaveTool("python3")) GTEST_SKIP() << "no python3";
  TempDir d;
  std::string program = kVariables, models;
  program += "int main(void)\n{\n    int ti;\n    unsigned tu;\n";
  for (const Case& k : kCases) {
    const std::string e = k.c;
    if (k.type == 'l') program += "    pl((long)(" + e + ")); nl();\n";
    if (k.type == 'i') program += "    ti = " + e + "; pl((long)ti); nl();\n";
    if (k.type == 'u') program += "    tu = " + e + "; pl((long)tu); nl();\n";
    models += std::string(k.model) + "\n";
  }
  program += "    return 0;\n}\n";
  d.Write("model.py", kModel);
  d.Write("cases.txt", models);
  std::string expected, out, console;
  ASSERT_EQ(Shell("python3 model.py < cases.txt", &expected, d.path()), 0) << expected;
  ASSERT_EQ(Build(d, program, "", out), 0) << out;
  ASSERT_EQ(RunImage(d, console), 0) << console;
  // One line per case, so a difference names its expression.
  size_t at = 0, got = 0;
  for (const Case& k : kCases) {
    const size_t e = expected.find('\n', at), g = console.find('\n', got);
    ASSERT_NE(g, std::string::npos) << console;
    EXPECT_EQ(console.substr(got, g - got), expected.substr(at, e - at) + " ") << k.c;
    at = e + 1;
    got = g + 1;
  }
}

}  // namespace
