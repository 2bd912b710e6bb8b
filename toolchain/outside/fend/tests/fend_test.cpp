// fend over the whole road: C programs through nvc86 (cpp, fend, gen86,
// tas86, bindr with the start-up code and the run-time library) run in
// hexrun and print what the host's gcc build of the same program prints.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fend_support.h"
#include "outside_harness.h"

namespace {

using namespace outsidetest;
using namespace fendtest;

// One program per feature group. The programs keep every value within
// what a 16-bit int and the host's int agree on; the widths themselves are
// judged by a 16-bit model (fend_widths_test.cpp). Every row must build
// and print what the host prints, in near code (most in far code too).
const RoadProgram kFeatures[] = {
    {"integers", kNearAndFarCode, R"(
char c = -3; unsigned char uc = 250; short sh = -300; int i = 1000; unsigned u = 40000u;
long l = 100000L; unsigned long ul = 3000000000UL;
int main(void) {
  int k;
  pi(c); pi(uc); pi(sh); pi(i); pu(u); pl(l); pl(ul); nl();
  pi(c + uc); pi(c * 7); pi(sh / 7); pi(sh % 7); pi(i << 3); pi(sh >> 2); pu(u >> 3); nl();
  pl(l + ul); pl(l - 1); pl(l * 3); pl(ul / 7); pl(l / -7); pl(l << 4); pl(l >> 3); nl();
  pl(l & 0xff00L); pl(l | 5); pl(l ^ ul); nl();
  l <<= 3; pl(l); l >>= 2; pl(l); ul >>= 5; pl(ul); ul <<= k = 1; pl(ul); pl(l <<= 1); nl();
  { long a[3]; int j = 0; a[0] = l; a[1] = -l; a[j++] <<= 2; a[j++] >>= 3; pl(a[0]); pl(a[1]); pi(j); nl(); }
  if (l > 99999L) ps("a"); if (l < 99999L) ps("b"); if (ul > l) ps("c"); if (c < uc) ps("d");
  if (u > 30000u) ps("e"); if (sh <= -300) ps("f"); if (i >= 1001) ps("g"); nl();
  k = c; pi(k); k = uc; pi(k); l = sh; pl(l); l = u; pl(l); c = (char)i; pi(c);
  uc = (unsigned char)sh; pi(uc); nl();
  return 0;
}
)"},
    {"pointers", kNearAndFarCode, R"(
int a[10]; char s[] = "pointers"; int m[3][4];
int sum(int *p, int n) { int t = 0; while (n > 0) { t += *p++; n--; } return t; }
char *find(char *p, int c) { while (*p && *p != c) p++; return p; }
int main(void) {
  int i, j, *q, **qq;
  char *e;
  for (i = 0; i < 10; i++) a[i] = i * i;
  pi(sum(a, 10)); pi(sum(a + 3, 4)); pi(sum(&a[5], 5)); nl();
  q = &a[9]; pi(*q); pi(q - a); pi(*(q - 2)); q -= 3; pi(*q); pi(q[1]); nl();
  qq = &q; **qq = 77; pi(a[6]); nl();
  e = find(s, 't'); pi(e - s); ps(e); nl();
  for (i = 0; i < 3; i++) for (j = 0; j < 4; j++) m[i][j] = i * 10 + j;
  pi(m[2][3]); pi(m[1][0]); pi(sum(m[1], 4)); pi(sum(&m[0][0], 12)); nl();
  if (find(s, 'z') == s + 8) ps("end"); if (q != 0) ps(" set"); nl();
  return 0;
}
)"},
    {"structs", kNearCode, R"(
struct pt { int x, y; };
struct rect { struct pt lo, hi; char tag; };
union num { int i; char c[2]; long l; };
struct rect r, rs[3];
struct pt make(int x, int y) { struct pt p; p.x = x; p.y = y; return p; }
int area(struct rect *p) { return (p->hi.x - p->lo.x) * (p->hi.y - p->lo.y); }
int dot(struct pt a, struct pt b) { return a.x * b.x + a.y * b.y; }
int main(void) {
  struct pt p, q;
  union num n;
  p = make(3, 4);
  q = p;
  q.y = 9;
  r.lo = p; r.hi = q; r.hi.x = 10; r.tag = 'r';
  rs[1] = r;
  pi(p.x); pi(p.y); pi(q.x); pi(q.y); pi(area(&r)); pi(area(&rs[1])); pi(rs[1].tag); nl();
  pi(dot(p, q)); pi(sizeof n); nl();
  n.l = 0; n.i = 0x4142; pi(n.c[0]); pi(n.c[1]); nl();
  return 0;
}
)"},
    {"struct_copies", kNearAndFarCode, R"(
struct pt { int x, y; };
struct big { int v[5]; char name[7]; };
struct big b1 = {{1, 2, 3, 4, 5}, "big"}, b2;
struct pt mid(struct pt *a, struct pt *b) {
  struct pt m;
  m.x = (a->x + b->x) / 2; m.y = (a->y + b->y) / 2;
  return m;
}
int main(void) {
  struct pt a, b, c;
  int i;
  a.x = 2; a.y = 8; b.x = 10; b.y = 20;
  c = mid(&a, &b);
  pi(c.x); pi(c.y); pi(mid(&c, &b).y); nl();
  b2 = b1;
  b2.v[0] = 9;
  for (i = 0; i < 5; i++) pi(b2.v[i] + b1.v[i]);
  ps(b2.name); nl();
  return 0;
}
)"},
    {"enums_typedefs_function_pointers", kNearCode, R"(
enum colour { red, green = 5, blue };
typedef int (*binop)(int, int);
typedef struct { binop f; const char *name; } entry;
static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }
entry table[] = {{add, "add"}, {sub, "sub"}, {mul, "mul"}};
int apply(binop f, int a, int b) { return f(a, b); }
int main(void) {
  enum colour c = blue;
  int i;
  binop g = sub;
  pi(red); pi(green); pi(c); pi(sizeof c == sizeof(int)); nl();
  for (i = 0; i < 3; i++) { ps(table[i].name); pi(table[i].f(7, 3)); pi(apply(table[i].f, 2, 5)); }
  nl();
  pi((*g)(1, 2)); pi(g == sub); nl();
  return 0;
}
)"},
    {"unprototyped_and_variadic", kNearAndFarCode, R"(
#include <stdarg.h>
int old(a, b) int a; char b; { return a + a + b; }
int later();
int total(int n, ...) {
  va_list ap;
  int t = 0;
  va_start(ap, n);
  while (n > 0) { t += va_arg(ap, int); n--; }
  va_end(ap);
  return t;
}
int main(void) {
  pi(old(20, 'A')); pi(later(5)); pi(total(3, 10, 20, 30)); pi(total(0)); nl();
  return 0;
}
int later(x) int x; { return x + 100; }
)"},
    {"operators", kNearAndFarCode, R"(
int calls;
int f(int v) { calls++; return v; }
int main(void) {
  int a = 12, b = 5, c, *p = &a;
  unsigned u = 7;
  c = a; c += b; pi(c); c -= 3; pi(c); c &= 6; pi(c); c |= 9; pi(c); c ^= 3; pi(c);
  c <<= 2; pi(c); c >>= 1; pi(c); u >>= 1; pu(u); nl();
  pi(a++); pi(a); pi(--a); pi(a); pi(b--); pi(-b); pi(~b); pi(!b); pi(!0); nl();
  calls = 0; c = f(0) && f(1); pi(c); pi(calls); c = f(2) || f(3); pi(c); pi(calls); nl();
  calls = 0; c = f(1) ? f(10) : f(20); pi(c); pi(calls); c = (f(4), f(5)); pi(c); pi(calls); nl();
  pi(a > b ? a : b); pi(a < b ? a : b); *p += 1; pi(a); pi(a % b); pi(-a / b); pi(-a % b); nl();
  if (a > 0 && b > 0 || f(0)) ps("both"); if (!(a == b)) ps(" differ"); nl();
  return 0;
}
)"},
    {"statements", kNearAndFarCode, R"(
int dense(int v) {
  switch (v) {
    case 0: return 10;
    case 1: return 11;
    case 2:
    case 3: return 12;
    case 4: v = v + 100; break;
    default: return -1;
  }
  return v;
}
int sparse(long v) {
  switch (v) { case -5: return 1; case 300: return 2; case 70000L: return 3; }
  return 0;
}
int main(void) {
  int i, t = 0;
  for (i = -1; i < 7; i++) pi(dense(i));
  nl();
  pi(sparse(-5)); pi(sparse(300)); pi(sparse(70000L)); pi(sparse(1)); nl();
  i = 0;
  do { t = t + i; i++; if (i == 3) continue; if (i > 6) break; } while (i < 100);
  pi(i); pi(t); nl();
  i = 0;
again:
  i++;
  if (i < 5) goto again;
  pi(i);
  while (1) { if (--i == 2) break; }
  pi(i);
  for (;;) { i = i + 10; if (i > 40) break; }
  pi(i); nl();
  return 0;
}
)"},
    {"storage_and_initialisers", kNearAndFarCode, R"(
extern int later;
static int hidden = 3;
int table[6] = {1, 2, 3};
char text[10] = "abc";
char *names[] = {"one", "two", "three"};
int *where = &table[2];
struct { char c; int i; long l; } mixed = {'m', -2, 100000L};
int counter(void) { static int n; static int step = 5; n = n + step; return n; }
int later = 42;
int main(void) {
  int i;
  int local[4] = {7, 8};
  struct { int a; char b[3]; } s = {1, "xy"};
  for (i = 0; i < 6; i++) pi(table[i]);
  ps(text); pi(text[5]); pi(sizeof text); nl();
  for (i = 0; i < 3; i++) ps(names[i]);
  pi(*where); pi(mixed.c); pi(mixed.i); pl(mixed.l); nl();
  pi(counter()); pi(counter()); pi(later); pi(hidden); nl();
  for (i = 0; i < 4; i++) pi(local[i]);
  pi(s.a); ps(s.b); nl();
  return 0;
}
)"},
    {"recursion_and_spills", kNearAndFarCode, R"(
int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
int ack(int m, int n) {
  if (m == 0) return n + 1;
  if (n == 0) return ack(m - 1, 1);
  return ack(m - 1, ack(m, n - 1));
}
int mix(int a, int b, int c, int d, int e, int f) {
  int g = a + b, h = c - d, k = e ^ f, l = a * c, m = b - f, n = d + e;
  return (g * h - k) + (l - m) * (n + g) - (h ^ l) + (k | m) - ((n & g) + (a - f));
}
int main(void) {
  pi(fib(15)); pi(ack(2, 3)); pi(mix(1, 2, 3, 4, 5, 6)); pi(mix(-7, 3, 11, -2, 9, 4)); nl();
  return 0;
}
)"},
};

}  // namespace

namespace fendtest {

// Every program of the tables below and of the other files' tables
// (FarData, Forms, Shapes) prints what the host's build of it prints.
TEST_P(FendRoad, ProgramPrintsWhatTheHostBuildPrints) {
  // GTEST_SKIP returns from the test body at once, so neither the host build nor the fend builds
  // are tried, and the row is reported as skipped, not as failed. A machine without the C road can
  // still run the rest of the test binary.
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  // The tables hold no expected output; the host's run is the only source of it. Without gcc there
  // is nothing to compare with, so the row is skipped instead of passing on an empty expectation.
  // The widths test in fend_widths_test.cpp takes its expected values from python3 and so does not
  // depend on this check.
  if (!outsidetest::HaveTool("gcc")) GTEST_SKIP() << "no host gcc";
  // One row of a table is one test: its configurations travel together in p.variants and do not
  // become tests of their own. The reference stays valid for the whole body, since gtest keeps the
  // parameter alive while the test runs.
  const RoadProgram& p = GetParam();
  // The host run and the fend builds of a row share this one directory object, so it has to live
  // until ExpectRuns is done.
  outsidetest::TempDir d;
  // Holds the program's expected output once HostRun succeeds; when it fails, the same string is
  // streamed as the failure message below.
  std::string host;
  // The host goes first, because its output is the yardstick for the next step. ASSERT, not
  // EXPECT, ends the test here on failure: otherwise ExpectRuns would judge fend against a text
  // that is no program output. For example, the recursion_and_spills row states no results;
  // fib(15) = 610 and ack(2, 3) = 9 enter the test only through this run.
  ASSERT_TRUE(HostRun(d, p.text, host, kHostFarNear)) << host;
  // The same source text goes to both sides, and one host output judges each configuration the row
  // names. A new row must therefore print nothing that depends on the configuration, such as the
  // size of a function pointer, which fendtrees.cpp writes as R in near code and R4 in far code.
  // Nor may an int leave 16 bits: 200 * 200 is 40000 with a 32-bit int but wraps to -25536 in 16
  // bits, and the row would fail though the generated code is right.
  ExpectRuns(d, p.text, p.variants, host);
}

// Makes one test of each row of kFeatures, so a new feature needs a new row and no new test code.
// The array has internal linkage, which is why it is instantiated in its own file; the tables of
// other files do the same for FendRoad and run the body above when linked with it. The prefix has
// to differ from theirs, and RoadProgramName has to give each row a distinct name of letters,
// digits and underscores, as gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Features, FendRoad, ::testing::ValuesIn(kFeatures), RoadProgramName);
}  // namespace fendtest
