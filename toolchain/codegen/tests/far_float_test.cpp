// Floating values in far data: a float, a double and a long double in far
// data items and behind a far pointer to a buffer in a segment of its own,
// loaded, stored, updated by compound assignments, compared, converted to
// and from integers and passed as arguments. The trees are written by
// hand (the front end writes no far data), built by gen86 with register
// allocation and without it, near and with -mp, bound with a C main and
// the run-time library by nvc86, and run in hexrun. Every result is judged
// against the same operations in host long double arithmetic (the 80-bit
// form of the run-time routines), rounded where the target stores.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "far_float_trees.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace gen86test;

struct Operands {
  double a, b;
  int n;
};
const Operands kOperands[] = {
    {1.5, 0.25, 3},       {-2.75, 3.1, -7},   {33333.333333333336, -0.1, 32767},
    {7.0, 1e-3, -32768},  {-1e9, 2.5, 1000},  {0.1, 0.1, 0},
    {1e300, 1e10, 12345}, {-0.0, 5e-324, -1},
};

// A C literal of the double x, read back as the same double.
std::string Literal(double x) {
  std::ostringstream s;
  s.precision(17);
  s << x;
  std::string t = s.str();
  if (t.find_first_of(".e") == std::string::npos) t += ".0";
  return t;
}

// The main of the program: each row of operands through run, the bytes
// of `res` in hexadecimal, a line per row.
std::string Main() {
  std::ostringstream s;
  s << "#include <console.h>\nextern unsigned char res[];\n"
       "void run(double a, double b, long p, int n);\n"
       "static void hex(int c) { conout(\"0123456789abcdef\"[(c >> 4) & 15]); "
       "conout(\"0123456789abcdef\"[c & 15]); }\n"
       "static double ab[][2] = {";
  for (const Operands& o : kOperands) s << "{" << Literal(o.a) << ", " << Literal(o.b) << "}, ";
  s << "};\nstatic int ns[] = {";
  for (const Operands& o : kOperands) s << o.n << ", ";
  s << "};\nint main(void) {\n  int i, k;\n"
    << "  for (i = 0; i < " << std::size(kOperands) << "; i++) {\n"
    << "    run(ab[i][0], ab[i][1], " << kFarBuffer << ", ns[i]);\n"
    << "    for (k = 0; k < " << kResultBytes << "; k++) hex(res[k]);\n"
    << "    conout('\\n');\n  }\n  return 0;\n}\n";
  return s.str();
}

// The routines' conversion to a long: toward zero, the 32 bits of a value
// below 2^32 in magnitude (so an unsigned long up to 2^32-1), else the
// integer indefinite.
std::int32_t ToLong(long double x) {
  const long double t = std::trunc(x);
  if (!(std::fabs(t) < 4294967296.0L)) return INT32_MIN;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(t)));
}

template <typename T>
void Put(std::vector<std::uint8_t>* out, int at, T v) {
  std::memcpy(out->data() + at, &v, sizeof(T) == 16 ? 10 : sizeof(T));
}

// What the block of type T leaves in `out`, by host arithmetic; the
// value it leaves at the far pointer.
template <typename T>
T Expect(const Operands& o, int base, std::vector<std::uint8_t>* out) {
  using LD = long double;
  const LD a = o.a, b = o.b;
  const auto w = [&](int at, int v) { Put(out, base + at, static_cast<std::uint16_t>(v)); };
  T g = static_cast<T>(a);
  g = static_cast<T>(LD(g) + b);
  T m = g;
  m = static_cast<T>(LD(m) * b);
  g = static_cast<T>(LD(g) - LD(m));
  m = static_cast<T>(LD(m) / a);
  Put(out, base + 0, g);
  Put(out, base + 10, m);
  w(20, g < m);
  w(22, m == m);
  w(24, LD(m) < a);
  Put(out, base + 26, ToLong(g));
  w(30, ToLong(m));
  const auto n = static_cast<std::int16_t>(o.n);
  g = static_cast<T>(LD(n));
  m = static_cast<T>(LD(static_cast<std::int32_t>(static_cast<std::uint32_t>(n) * 65537u)));
  Put(out, base + 32, g);
  Put(out, base + 42, m);
  g = static_cast<T>(LD(static_cast<std::uint16_t>(n)));
  Put(out, base + 52, g);
  m = static_cast<T>(LD(g) * b);
  g = m;
  Put(out, base + 62, g);
  Put(out, base + 72, m);
  const double x = static_cast<double>(m);
  g = static_cast<T>(LD(g) + static_cast<double>(LD(x) * LD(x)));
  Put(out, base + 82, g);
  w(92, g == m);
  m = static_cast<T>(-(LD(g) - LD(m)));
  Put(out, base + 94, m);
  const double y = static_cast<double>(g);
  m = static_cast<T>(LD(m) - static_cast<double>(LD(y) * LD(y)));
  Put(out, base + 104, m);
  return m;
}

std::string Bin(const char* program) {
  return std::string(KIT_BIN_DIR) + "/" + program;
}

TEST(FarFloat, FloatingValuesInFarDataComputeWhatTheHostComputes) {
  for (const char* p : {"nvc86", "cpp", "fend", "gen86", "tas86", "bindr", "hexrun"})
    if (!fs::exists(Bin(p))) GTEST_SKIP() << p << " not built";
  if (!fs::exists(std::string(KIT_BIN_DIR) + "/../lib/s/clib.lib"))
    GTEST_SKIP() << "the library not built";
  std::vector<std::vector<std::uint8_t>> want;
  for (const Operands& o : kOperands) {
    std::vector<std::uint8_t> row(kResultBytes, 0);
    const float f = Expect<float>(o, kTypes[0].out, &row);
    Expect<double>(o, kTypes[1].out, &row);
    const long double e = Expect<long double>(o, kTypes[2].out, &row);
    Put(&row, kCross, static_cast<float>(e));
    Put(&row, kCross + 4, static_cast<double>(f));
    Put(&row, kWordResult, static_cast<std::uint16_t>(4661 | o.n));
    Put(&row, kInitialised, static_cast<double>(0.375L * -2.5L + o.a));
    want.push_back(row);
  }
  const fs::path d = gen86test::ScratchDir("far_float");
  gen86test::WriteFile(d / "far.t", FarFloatTrees());
  gen86test::WriteFile(d / "prog.c", Main());
  for (const char* model : {"", "-mp"})
    for (const char* alloc : {"", "-q"}) {
      const std::string what = std::string("gen86 ") + model + " " + alloc;
      auto gen = gen86test::RunCommand("cd " + d.string() + " && " + Bin("gen86") + " " + model +
                                       " " + alloc + " far.t far.a86");
      ASSERT_EQ(gen.status, 0) << what << "\n" << gen.out;
      auto built =
          gen86test::RunCommand("cd " + d.string() + " && " + Bin("nvc86") + " -noconf -X" +
                                KIT_BIN_DIR + " " + model + " -o prog.hex prog.c far.a86");
      ASSERT_EQ(built.status, 0) << what << "\n" << built.out;
      auto run = gen86test::RunCommand("cd " + d.string() + " && (" + Bin("hexrun") +
                                       " prog.hex 2>/dev/null)");
      ASSERT_EQ(run.status, 0) << what << "\n" << run.out;
      std::istringstream lines(run.out);
      std::string line;
      for (std::size_t r = 0; r < want.size(); ++r) {
        ASSERT_TRUE(std::getline(lines, line)) << what << ": " << r << " rows printed";
        ASSERT_EQ(line.size(), 2u * kResultBytes) << what;
        // The printed bytes at `at` against the host's, both in hexadecimal,
        // low byte first.
        auto check = [&](int at, int size, const std::string& field) {
          std::string expected;
          for (int k = 0; k < size; ++k) {
            static const char kHex[] = "0123456789abcdef";
            expected += kHex[want[r][at + k] >> 4];
            expected += kHex[want[r][at + k] & 15];
          }
          EXPECT_EQ(line.substr(2 * at, 2 * size), expected)
              << what << ", row " << r << ": " << field;
        };
        for (const Type& t : kTypes)
          for (const Field& f : kFields)
            check(t.out + f.at, f.size ? f.size : t.size, std::string(t.letter) + " " + f.name);
        check(kCross, 4, "(float) of the far long double");
        check(kCross + 4, 8, "(double) of the far float");
        check(kWordResult, 2, "the far word");
        check(kInitialised, 8, "a + 0.375 * -2.5 from far initialisers");
      }
    }
}

}  // namespace
