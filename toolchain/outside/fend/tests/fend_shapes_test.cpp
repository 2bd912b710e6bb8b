// Shapes of C that once gave wrong code or stopped the code generator,
// through the whole road in the three configurations (near code with and
// without register allocation, far code), judged by the host build of
// the same source. Types are written with a width of their own on both
// sides (short for 16 bits, long for 32) so the host computes the same.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fend_support.h"
#include "outside_harness.h"

namespace {

using namespace outsidetest;
using namespace fendtest;

const RoadProgram kShapes[] = {
    // A struct argument built on the stack while values are kept in
    // registers around the call: a saved register between the argument
    // and the return address moved the callee's view of the struct.
    {"StructArgumentUnderRegisterPressure", kNearAndFarCode, R"(
struct T { short a; long b; short c; short d; short e; };
short check(struct T t, short k) { return t.a + (short)t.b + t.c + t.d + t.e + k; }
int main(void) {
  struct T t; short i, j, k, m, n, s = 0;
  t.a = 1; t.b = 1000; t.c = 3; t.d = 4; t.e = 5;
  for (i = 0; i < 4; i++) {
    j = i * 3; k = i * 5; m = j + k; n = m * 2;
    s += check(t, i) + j + k + m + n; t.a += j; t.c ^= k;
  }
  pi(s); nl();
  return 0;
}
)"},
    // char results: the callee's value is the low byte, and the caller
    // widens it by the result's own type.
    {"CharResults", kNearAndFarCode, R"(
char first(char *p) { return *p; }
unsigned char bump(short x) { return x + 1; }
signed char neg(short x) { return -x; }
char pick(char *p, short i) { if (i > 2) return p[i]; return p[0] + 1; }
int main(void) {
  char c = 'A', s[6];
  short i;
  for (i = 0; i < 6; i++) s[i] = 'a' + i;
  pi(first(&c)); pi(bump(300)); pi(neg(5)); pi((short)neg(-128));
  pi(pick(s, 4)); pi(pick(s, 1)); first(&c); nl();
  return 0;
}
)"},
    // A long to char, as in printing a number's digits.
    {"LongToChar", kNearAndFarCode, R"(
char buf[12];
void digits(long l) {
  short i;
  for (i = 0; i < 10; i++) { buf[9 - i] = '0' + l % 10; l /= 10; }
}
int main(void) {
  short i;
  long v = -123456789L;
  signed char c = (signed char)v;
  unsigned char u = (unsigned char)(v >> 8);
  digits(2147483000L);
  for (i = 0; i < 10; i++) conout(buf[i]);
  nl(); pi(c); pi(u); nl();
  return 0;
}
)"},
    // Floating values to 32 bits at the limits: -2^31 is a long, 2^31 to
    // 2^32-1 an unsigned long, in casts, assignments and results.
    {"FloatingToLongAtTheLimits", kNearAndFarCode, R"(
double d = 3000000000.0, e = -2147483648.0;
float g = 4000000000.0f;
double h = 2147483649.5;
unsigned long f(double x) { return x; }
int main(void) {
  unsigned long u = (unsigned long)d;
  long l = (long)e;
  pl(u); pl(f(2147483648.0)); pl(l); pl((unsigned long)g); pl((unsigned long)4294967295.0);
  u = h; pl(u); pl((long)-2147483647.75); nl();
  return 0;
}
)"},
};

}  // namespace

namespace fendtest {
INSTANTIATE_TEST_SUITE_P(Shapes, FendRoad, ::testing::ValuesIn(kShapes), RoadProgramName);
}  // namespace fendtest
