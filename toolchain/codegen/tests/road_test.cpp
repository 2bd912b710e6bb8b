// C programs whose register allocation needs PUSH/POP brackets, spills
// and regeneration, built through the whole road (nvc86 with the front
// end, gen86, tas86, bindr and the run-time library) and run in hexrun;
// what they print must be what the host's build of the same program
// prints. Skipped where the build has no driver or hexrun.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::string Bin(const char* program) {
  return std::string(KIT_BIN_DIR) + "/" + program;
}

bool RoadBuilt() {
  for (const char* p : {"nvc86", "cpp", "fend", "gen86", "tas86", "bindr", "hexrun"})
    if (!fs::exists(Bin(p))) return false;
  return fs::exists(std::string(KIT_BIN_DIR) + "/../lib/s/clib.lib");
}

// Prints a long as eight hexadecimal digits and a blank, on both sides.
const char* const kPrint = R"(static void pl(long v) {
  unsigned long u = v;
  int i;
  for (i = 0; i < 8; i++) { conout("0123456789abcdef"[(int)(u >> 28)]); u = u << 4; }
  conout(' ');
}
)";

struct Program {
  const char* name;
  const char* text;  // the functions and a main that prints with pl
  bool saves;        // the generated text must hold a PUSH/POP bracket
};

const Program kPrograms[] = {
    {"three long values live across each run-time call",
     // (divisors kept positive: the host traps where the routines return)
     R"(long f(long a, long b, long c, long d) {
  return (a * b) * ((c * d) / ((a - b) & 65535L | 1)) +
         (a / ((d + 3) & 4095L | 2)) * (b % 7 + c * (a * b));
}
long g(long a, long b, long c) { return a * (b * (c * (a / (b & 32767L | 1)))); }
long h(long a, long b) {
  return (a * b) % ((a / ((b & 255L) + 100)) & 1023L | 1) + (a % 9) * (b / 5) * (a * 3);
}
int main(void) {
  static long v[] = {0L, 1L, -1L, 7L, -13L, 255L, 4321L, -99999L, 123456L, 2147483647L};
  int i, j;
  for (i = 0; i < 10; i++)
    for (j = 0; j < 10; j += 3) {
      pl(f(v[i], v[j] + 2, v[(i + j) % 10], v[j] * 3 + 1));
      pl(g(v[i], v[j], v[9 - i]));
      pl(h(v[i], v[j]));
    }
  conout('\n');
  return 0;
}
)",
     true},
    {"more values live than registers: spilled and generated again",
     R"(int s(int x) {
  int a = x + 1, b = x * 3, c = x - 7, d = x ^ 5, e = x | 9, f = x & 12, g = x + 100,
      h = x * x, k = x - 1000;
  int i;
  for (i = 0; i < 3; i++) {
    a += b; b += c; c += d; d += e; e += f; f += g; g += h; h += k; k += a;
  }
  return a + b + c + d + e + f + g + h + k;
}
int main(void) {
  int x;
  for (x = -5; x < 40; x += 7) pl((long)s(x) & 65535L);
  conout('\n');
  return 0;
}
)",
     false},
    {"a variable partly in memory: one web in a register, one in memory",
     // (ints printed as their 16 bits: the host's int is wider)
     R"(int q(int x) {
  int v, i, a, b, c, d, e, f, g, r;
  v = x * 3;
  a = x + 1; b = x * 5; c = x - 2; d = x ^ 3; e = x | 4; f = x & 6; g = x + 9;
  a += b; b += c; c += d; d += e; e += f; f += g; g += a;
  r = v + a + b + c + d + e + f + g;
  a = r * 2;
  for (i = 0; i < 5; i++) a += i * 3;
  return a + v;
}
int main(void) {
  int x;
  for (x = -3; x < 30; x += 4) pl((long)q(x) & 65535L);
  conout('\n');
  return 0;
}
)",
     false},
};

TEST(Road, AllocationNeedingSavesAndSpillsRunsRight) {
  if (!RoadBuilt()) GTEST_SKIP() << "nvc86, hexrun or the library not built";
  for (const Program& p : kPrograms) {
    const fs::path d = gen86test::ScratchDir("road");
    gen86test::WriteFile(
        d / "host.c", std::string("int putchar(int);\nstatic void conout(int c) { putchar(c); }\n"
                                  "#define long int\n") +
                          kPrint + p.text);
    auto host = gen86test::RunCommand("cd " + d.string() +
                                      " && gcc -std=c89 -w -fwrapv -o host host.c && ./host");
    ASSERT_EQ(host.status, 0) << host.out;
    gen86test::WriteFile(d / "prog.c", std::string("#include <console.h>\n") + kPrint + p.text);
    for (const char* options : {"", "-mp"}) {
      const std::string what = std::string(p.name) + " (" + options + ")";
      const std::string nvc = Bin("nvc86") + " -noconf -X" + KIT_BIN_DIR + " " + options;
      auto text = gen86test::RunCommand("cd " + d.string() + " && " + nvc + " -S prog.c");
      ASSERT_EQ(text.status, 0) << what << "\n" << text.out;
      std::ifstream a(d / "prog.a86");
      const std::string a86((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
      if (p.saves) {
        EXPECT_NE(a86.find("\tpush\t"), std::string::npos) << what;
        EXPECT_NE(a86.find("\tpop\t"), std::string::npos) << what;
      }
      auto built = gen86test::RunCommand("cd " + d.string() + " && " + nvc + " -o prog.hex prog.c");
      ASSERT_EQ(built.status, 0) << what << "\n" << built.out;
      auto run = gen86test::RunCommand("cd " + d.string() + " && (" + Bin("hexrun") +
                                       " prog.hex 2>/dev/null)");
      EXPECT_EQ(run.status, 0) << what;
      EXPECT_EQ(run.out, host.out) << what << "\n" << a86;
    }
  }
}

}  // namespace
