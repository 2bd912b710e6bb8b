// C forms at the reach of the code generator's grammar, through the whole
// road in near code with and without register allocation and in far
// code, each judged by the host's build of the same source: chains of 16
// to 64 conditions joined by && and || (in if, while and for, as values
// and as the condition of ?:), chars and longs mixed, and ?: of longs
// nested in ?: (as values, arguments, results, stores and conditions).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fend_support.h"
#include "outside_harness.h"

namespace {

using namespace outsidetest;
using namespace fendtest;

struct Program {
  const char* name;
  const char* text;
};

const Program kPrograms[] = {
    // Every chain is evaluated to its end in the first run and stopped at
    // a different term in each later one; calls counts the terms reached.
    {"logical_chains", R"(
int v[8] = {30, 31, 32, 33, 34, 35, 36, 37};
long lv[8] = {100000L, 200L, 300L, 70000L, 500L, 600L, 700L, 80000L};
char cv[8] = {1, 2, 3, 4, 5, 6, 7, 99};
int calls, stop = -1;
int t(int k) { calls++; return k != stop; }
#define E(k) (v[(k) & 7] != (k) % 13)
#define L(k) (lv[(k) & 7] > (long)(k) - 60)
#define C(k) cv[(k) & 7]
#define AND4(k) E(k) && L((k) + 1) && t((k) + 2) && C((k) + 3)
#define AND16(k) AND4(k) && AND4((k) + 4) && AND4((k) + 8) && AND4((k) + 12)
#define AND32(k) AND16(k) && AND16((k) + 16)
#define OR4(k) !E(k) || !L((k) + 1) || !t((k) + 2) || !C((k) + 3)
#define OR16(k) OR4(k) || OR4((k) + 4) || OR4((k) + 8) || OR4((k) + 12)
#define OR32(k) OR16(k) || OR16((k) + 16)
#define MIX4(k) E(k) && L((k) + 1) || t((k) + 2) && !C((k) + 3)
#define MIX16(k) MIX4(k) || MIX4((k) + 4) && (MIX4((k) + 8) || MIX4((k) + 12))
void run(void) {
  int r, k = 0;
  long l;
  calls = 0;
  if (AND16(0)) pi(1); else pi(0);
  pi(calls);
  if (OR16(1) || AND16(2)) pi(1); else pi(0);
  pi(calls);
  r = AND32(3); pi(r); pi(calls);
  r = OR32(4); pi(r); pi(calls);
  l = AND32(5) && AND32(37); pl(l); pi(calls);
  r = OR32(6) || OR32(38) ? 5 : 7; pi(r); pi(calls);
  while (AND16(k) && k < 5) k++;
  pi(k); pi(calls);
  for (k = 0; OR16(k) || AND32(k + 1) || MIX16(k); k++) if (k > 3) break;
  pi(k); pi(calls);
  r = MIX16(7) && MIX16(9) || !MIX16(11); pi(r); pi(calls);
  nl();
}
int main(void) {
  run();
  stop = 47;
  run();
  stop = 22; v[5] = 5;
  run();
  stop = -1; v[5] = 35; lv[2] = -100L;
  run();
  lv[2] = 300L; cv[7] = 0;
  run();
  return 0;
}
)"},
    // chars and longs mixed: stores of long values to chars, longs with
    // chars added in, compares, arguments and results both ways, and the
    // compound assignments of chars as values.
    {"chars_and_longs", R"(
long gl = 100000L, la[4] = {1L, -2L, 300000L, 4L};
char gc = 'x', ca[6] = {1, 2, 3, 4, 5, 6};
unsigned char uc = 200;
long lp(long v) { return v + 1; }
char cr(long v) { return v; }
long fromc(char c) { return c; }
int main(void) {
  long l = 70000L, m = -5L, *pl_ = la;
  char c = 'a', *pc = ca, d;
  unsigned char u = 250;
  int i = 2;
  c = l + m; pi(c); c = l * m; pi(c); c = l / 7; pi(c); c = l % 300; pi(c);
  d = la[i] - gl; pi(d); nl();
  l += c; pl(l); l -= u; pl(l); l *= c; pl(l); l |= gc; pl(l); l ^= *pc; pl(l); l &= ca[i]; pl(l);
  gl += uc; pl(gl); la[1] += c; pl(la[1]); *pl_ -= *pc; pl(*pl_); nl();
  pi(c < l); pi(l > c); pi(c == l); pi(u >= m); pi(gc != gl); pi(ca[i] <= la[i]);
  pl(lp(c)); pl(lp(u)); pl(lp(*pc)); pl(lp(ca[i])); pi(cr(l)); pi(cr(la[2])); pi(cr(l + c));
  pl(fromc(c)); pl(fromc((char)l)); pl(fromc(la[2])); nl();
  pl((long)c); pl((long)u); pi((char)l); pi((unsigned char)l); pl((long)(char)l);
  *pc = l; pi(ca[0]); ca[i] = la[i] >> 3; pi(ca[i]); ca[i + 1] = l & 0xFF; pi(ca[i + 1]);
  gc = gl; pi(gc); uc = l >> 8; pi(uc); nl();
  c += l; pi(c); c -= m; pi(c); c *= l; pi(c); u /= l; pi(u);
  c = c ? l : m; pi(c); l = c ? c : l; pl(l);
  if (c > l) pi(1); if (*pc < *pl_) pi(2); while (c < l && c > -100) { c += 50; } pi(c); nl();
  c = 3; u = 200; i = 1; l = 5;
  c += 1000; pi(c); c -= 70000L; pi(c); u += 0x1234; pi(u); c |= 0x100; pi(c); c ^= -300; pi(c);
  gc += 300; pi(gc); ca[i] -= 1000; pi(ca[i]); *pc += 100000L; pi(*pc); uc *= 300; pi(uc); nl();
  c &= 0x1ff; pi(c); c = c + 1000; pi(c); u = 70000L; pi(u); ca[2] = 1000; pi(ca[2]);
  pi(c++ + 1000); pi(uc += 1000); pi(gc -= 70000L); pi(c <<= 3); pi(u >>= 1); pi(c >>= 1);
  pi(ca[i] <<= i); pi(u >>= i); pi(*pc >>= i); pi(c *= *pc); pi(ca[3] *= c); nl();
  c += l; pi(c); c -= l * 1000; pi(c); u += l << 10; pi(u); nl();
  return 0;
}
)"},
    {"nested_long_conditionals", R"(
long gx = 100000L, gy = -3L, arr[4] = {11L, -22L, 33L, 70000L};
long far fz = 123456L;
struct s { int k; long l; } s = {1, 99999L}, *sp = &s;
long id(long v) { return v; }
long sub(long p, long q) { return p - q; }
long pick(long a, long b, long c, long x, long y, long z, long w) {
  return a ? (b ? x : y) : (c ? z : w);
}
long deep(long a, int i, long x) {
  return a > x ? (i ? (a < 0 ? -a : a) : (x ? x : gx)) : (i > 1 ? (x > 0 ? x * 2 : x - 1) : arr[i & 3]);
}
void show(long a, long b, long c, int i, char ch, long x, long y) {
  long r = a ? (b ? x : y) : (c ? gx : gy);
  long *p = arr + (i & 3);
  pl(r);
  r = (a ? (b ? x : y) : (c ? x + y : x - y)) + (b ? (c ? *p : sp->l) : (a ? fz : arr[1])); pl(r);
  pl(id(a ? (b ? x : y) : (c ? fz : s.l)));
  pl(sub(a > b ? (b < c ? x : y) : (c == a ? gx : gy), b ? (c ? x : y) : (a ? y : x)));
  pl(pick(a, b, c, x, y, gx, gy)); pl(pick(b, c, a, y, x, gy, gx)); pl(deep(a, i, x));
  r += a ? (b ? (c ? x : y) : (c ? y : x)) : (b ? gx : (c ? gy : fz)); pl(r);
  arr[i & 3] = ch ? (a ? x : (long)ch) : (b ? (long)i : y); pl(arr[i & 3]);
  fz = (a && b) ? (c || i ? x : y) : (!c ? gx : (a ? gy : x)); pl(fz);
  if (a ? (b ? x : y) : (c ? x : 0L)) pi(1); else pi(0);
  pi(ch == (a ? (b ? x : y) : (c ? gx : (long)ch)));
  pi((char)(a ? (b ? x : y) : (c ? gx : gy)));
  nl();
}
int main(void) {
  show(1L, 0L, 1L, 2, 'c', 7L, -8L);
  show(0L, 1L, 0L, 0, 0, -5L, 70000L);
  show(-1L, 1L, 1L, 1, 1, 100000L, 3L);
  show(0L, 0L, 1L, 3, 'z', 0L, 0L);
  return 0;
}
)"},
};

void PrintTo(const Program& p, std::ostream* os) {
  *os << p.name;
}

class FendGrammar : public ::testing::TestWithParam<Program> {};

TEST_P(FendGrammar, ProgramPrintsWhatTheHostBuildPrints) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  if (!HaveTool("gcc")) GTEST_SKIP() << "no host gcc";
  TempDir d;
  std::string host, skipped;
  ASSERT_TRUE(HostRun(d, GetParam().text, host, "#define far\n")) << host;
  ExpectRuns(d, GetParam().text, {"-ms -O", "-ms -g2", "-mp"}, host, nullptr, skipped);
}

INSTANTIATE_TEST_SUITE_P(Programs, FendGrammar, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
