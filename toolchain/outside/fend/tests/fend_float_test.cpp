// Floating arithmetic over the whole road: C programs with float, double
// and long double values through nvc86 and hexrun print what the host's
// gcc build prints. The target computes in the 80-bit form of its run-time
// routines and rounds on every store; the host rounds every operation. So
// the programs keep each intermediate exact, or make it a single rounded
// operation whose 80-bit result is not a tie of the stored type.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fend_support.h"
#include "outside_harness.h"

namespace {

using namespace outsidetest;
using namespace fendtest;

// long double under a name of its own: the host's lines map long to int.
const char* const kPrelude = "typedef long double ldouble;\n";

// A double's bits, high byte first (both sides are little-endian IEEE).
const char* const kBits = R"(static void pb(double x) {
  unsigned char *p = (unsigned char *)&x;
  int i;
  for (i = 7; i >= 0; i--) { conout("0123456789abcdef"[p[i] >> 4]); conout("0123456789abcdef"[p[i] & 15]); }
  conout(' ');
}
)";

struct Program {
  const char* name;
  const char* text;
};

const Program kPrograms[] = {
    {"rounding_and_special_values", R"(
double one = 1.0, three = 3.0, zero = 0.0, big = 1e300, tiny = 1e-300, tenth = 0.1;
double dmin = 4.9406564584124654e-324, dmax = 1.7976931348623157e308, nmin = 2.2250738585072014e-308;
float fmin = 1.4e-45f, fmax = 3.4028234663852886e38f, ftenth = 0.1f, fr;
double third(double x) { return x / 3; }
float fsum(float a, float b) { return a + b; }
int main(void) {
  double q, inf, nan, nz;
  q = one / three; pb(q); q = tenth + 0.2; pb(q); q = big * big; pb(q); q = tiny * tiny; pb(q);
  q = -big * 1e10; pb(q); nz = -zero; pb(nz); pb(zero * -1.0); nl();
  inf = one / zero; nan = zero / zero;
  pi(nan < one); pi(nan > one); pi(nan <= one); pi(nan >= one); pi(one <= nan); pi(one >= nan);
  pi(nan == nan); pi(nan != nan); pi(!nan); pi(nan ? 1 : 0); pi(!!zero); nl();
  if (nan <= one || nan >= one) ps("ordered"); else ps("unordered");
  if (!(nan < one)) ps(" not-less");
  nl();
  pi(inf > big); pi(-inf < -big); pi(inf == inf + 1); pi(one <= one); pi(one >= one);
  pi(1 / nz < 0); pi(nz == zero); pi(three >= one); pi(three <= one); nl();
  pi(third(one) == 1.0 / 3.0); pi(fsum(0.1f, 0.2f) == 0.1f + 0.2f); nl();
  pb(dmin); pb(dmax); pb(nmin); pb(fmin); pb(fmax); pb(ftenth); pb(5e-324); pb(1e-310); nl();
  pb(dmin * 3); pb(nmin / 4); pb(dmax * 2); pb(-dmax - dmax); fr = fmin * 0.5f; pb(fr);
  fr = fmin * 1.5f; pb(fr); fr = fmax * 2; pb(fr); fr = dmax; pb(fr); nl();
  return 0;
}
)"},
    {"conversions", R"(
unsigned u = 40000u; unsigned long ul = 3000000000UL; long l = -100000L; int i = -7;
char c = -5; unsigned char uc = 200;
double d; float f; ldouble e;
double one_third(void) { double t = 1.0; return t / 3; }
int main(void) {
  d = u; pb(d); d = ul; pb(d); f = ul; pb(f); d = l; pb(d); d = i; pb(d); d = c; pb(d);
  d = uc; pb(d); e = l; pb(e); nl();
  d = 40000.75; u = d; pu(u); d = -7.9; i = d; pi(i); c = d; pi(c); d = 200.5; uc = d; pu(uc);
  d = 100000.5; l = d; pl(l); d = -2147483647.0; l = d; pl(l); f = 3.99f; i = f; pi(i);
  i = -3.99; pi(i); nl();
  l = 16777217L; f = l; pb(f); f = 0.1; pb(f); d = f; pb(d); d = one_third(); f = d; pb(f);
  e = d; pb(e); f = e; pb(f); d = (float)d; pb(d); pb((double)(float)0.1); nl();
  pi((int)(u / 1000.0)); pi((char)(d * 300)); pu((unsigned char)250.75); pl((long)-2.5e8 / 10); nl();
  return 0;
}
)"},
    {"functions_structs_arrays", R"(
#include <stdarg.h>
struct vec { double x, y; float w; int n; };
struct vec v1 = {1.5, -2.25, 0.5f, 3}, v2;
double arr[5] = {0.5, 1.5, 2.5, 3.5, 4.5};
static double dot(const struct vec *a, const struct vec *b) { return a->x * b->x + a->y * b->y; }
static float scale(float s, int k, double t) { return s * k + t; }
static double power(double b, int n) { return n == 0 ? 1.0 : n % 2 ? b * power(b, n - 1) : power(b * b, n / 2); }
static double kr(x, n) float x; int n; { return x * n; }
static double vsum(int n, ...) {
  va_list ap;
  double t = 0;
  va_start(ap, n);
  for (; n > 0; n--) t += va_arg(ap, double);
  va_end(ap);
  return t;
}
static double sum(double *p, int n) { double t = 0; for (; n > 0; n--, p++) t += *p; return t; }
static long total(float a, float b, float c) { return (long)(a + b + c); }
static struct vec *pick(int k) { return k ? &v2 : &v1; }
int main(void) {
  double d, x, *p;
  float f;
  int i;
  v2 = v1; v2.x *= 2; v2.y -= 0.25; v2.w /= 4; v2.n += 1.75;
  pb(v2.x); pb(v2.y); pb(v2.w); pi(v2.n); pb(dot(&v1, &v2)); nl();
  pb(power(1.5, 5)); pb(scale(0.75f, 3, 0.125)); pb(kr(2.5f, 3)); pb(vsum(3, 1.5, 2.5f, 3.0));
  f = scale(1.5f, 2, 0.5); pb(scale(f, 2, power(2.0, 3))); nl();
  for (i = 0; i < 5; i++) arr[i] *= i;
  pb(sum(arr, 5)); p = &arr[2]; *p += 0.5; p[1] = -p[0]; pb(arr[2]); pb(arr[3]); nl();
  pb(arr[1]++); pb(++arr[1]); pb(arr[1]--); pb(--arr[1]); pl(total(1.5f, 2.25f, 3.5f)); nl();
  d = 0; for (x = 0.0; x < 2.0; x += 0.25) d += x; pb(d); pb(x);
  for (f = 8; f >= 1; f /= 2) pb(f);
  nl();
  i = 10; i += 2.5; pi(i); i *= 1.5; pi(i); i /= 0.25; pi(i); f = 5; f -= i; pb(f);
  pick(1)->x += 1; pick(0)->y *= -2; pb(v2.x); pb(v1.y); pb(d = x = 0.75); pb(x); nl();
  pb(v1.x > v1.y ? v1.x : v1.y); pb((v1.x, v1.y)); pi(v1.x < v2.x && v2.w <= 0.125); nl();
  return 0;
}
)"},
};

void PrintTo(const Program& p, std::ostream* os) {
  *os << p.name;
}

// Builds `text` for the target with each of the option sets and compares
// its console with the host build's; a refusal is a failure.
void ExpectSameAsHost(const std::string& text, const std::vector<std::string>& variants) {
  TempDir d;
  std::string host;
  ASSERT_TRUE(HostRun(d, text, host, kPrelude)) << host;
  for (const std::string& v : variants) {
    SCOPED_TRACE("options '" + v + "'");
    std::string out, console;
    ASSERT_EQ(Build(d, text, "-w " + v, out, "prog", kPrelude), 0) << out;
    ASSERT_EQ(RunImage(d, console), 0) << console;
    EXPECT_EQ(console, host) << "shrink it: corpus/reduce.py prog.c <test command>";
  }
}

class FendFloat : public ::testing::TestWithParam<Program> {};

TEST_P(FendFloat, ProgramPrintsWhatTheHostBuildPrints) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  if (!HaveTool("gcc")) GTEST_SKIP() << "no host gcc";
  ExpectSameAsHost(std::string(kBits) + GetParam().text, {"", "-g2", "-mp"});
}

INSTANTIATE_TEST_SUITE_P(Features, FendFloat, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& i) {
                           return std::string(i.param.name);
                         });

// The floating stack holds 32 values: a recursion that keeps one in flight
// at each level runs to that depth and then stops the program with exit
// value 0FFFEh instead of writing past the stack.
TEST(FendFloatStack, ThirtyThirdValueInFlightStopsTheProgram) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  const std::string text = R"(
double deep(int n) { return n ? 1.0 + deep(n - 1) : 0.0; }
int main(void) {
  pi((int)deep(31)); nl();
  pi((int)deep(32)); nl();
  return 7;
}
)";
  TempDir d;
  std::string out, console;
  ASSERT_EQ(Build(d, text, "-w", out), 0) << out;
  ASSERT_EQ(Shell(outsidetest::Program("hexrun") + " prog.hex 2>&1", &console, d.path()), 0)
      << console;
  EXPECT_NE(console.find("31 \nhexrun: halted after"), std::string::npos) << console;
  EXPECT_NE(console.find("exit value 65534"), std::string::npos) << console;
}

// Generated programs (corpus/fgen.py, fixed seeds).
class FendFloatCorpus : public ::testing::TestWithParam<int> {};

TEST_P(FendFloatCorpus, GeneratedProgramMatchesTheHostBuild) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  if (!HaveTool("python3") || !HaveTool("gcc")) GTEST_SKIP() << "no python3 or gcc";
  const std::string gen = std::string(KIT_TEST_SOURCE_DIR) + "/tests/corpus/fgen.py";
  std::string program;
  ASSERT_EQ(Shell("python3 '" + gen + "' " + std::to_string(GetParam()), &program), 0) << program;
  // Each seed in plain near code; every third also with -g2, -mp.
  std::vector<std::string> variants = {""};
  if (GetParam() % 3 == 1) variants.push_back("-g2");
  if (GetParam() % 3 == 2) variants.push_back("-mp");
  ExpectSameAsHost(program, variants);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FendFloatCorpus, ::testing::Range(1, 13),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return "seed" + std::to_string(i.param);
                         });

}  // namespace
