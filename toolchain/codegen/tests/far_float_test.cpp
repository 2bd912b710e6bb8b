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

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// One floating type: its letter in the trees, its size, where its value
// lies in the far buffer and where its results go in `res`.
struct Type {
  const char* letter;
  int size;
  int member;  // offset in the far buffer
  int out;     // offset of its block of results
};
const Type kTypes[] = {{"F", 4, 0, 0}, {"F8", 8, 4, 114}, {"F10", 10, 12, 228}};
// Behind the blocks: the far long double stored as a far float and the
// far float as a far double, then a word in far data updated by constants.
constexpr int kCross = 342, kWordResult = 354, kResultBytes = 356;
// The far buffer: a segment that neither the image nor the stack uses.
constexpr const char* kFarBuffer = "0x70000010L";

// The results of one type's block, by offset in the block.
struct Field {
  const char* name;
  int at;
  int size;  // 0: the type's size
};
const Field kFields[] = {
    {"g = a; g += b; g -= m", 0, 0},
    {"m = g; m *= b; m /= a", 10, 0},
    {"g < m", 20, 2},
    {"m == m", 22, 2},
    {"m < a", 24, 2},
    {"(long)g", 26, 4},
    {"(int)m", 30, 2},
    {"g = n", 32, 0},
    {"m = n * 65537L", 42, 0},
    {"g = (unsigned)n", 52, 0},
    {"g = m = g * b (value)", 62, 0},
    {"m after g = m = g * b", 72, 0},
    {"g += sq(m)", 82, 0},
    {"g == m (jump)", 92, 2},
    {"m = -(g - m)", 94, 0},
    {"m -= sq(g)", 104, 0},
};

// The statements of one type's block: g a far data item, m the value at
// the far pointer p (parameter 3) plus the type's member offset.
std::string Block(const Type& t, int index) {
  const std::string T = t.letter;
  const std::string g = "@ " + T + " G!g" + T;
  const std::string m =
      "@ " + T + (t.member ? " + ' #3 R4 #" + std::to_string(t.member) : " ' #3 R4");
  const std::string a = "' #1 F8", b = "' #2 F8", n = "' #4 I";
  auto res = [&](const char* type, int at) {
    return std::string("@ ") + type + " + Gres #" + std::to_string(t.out + at);
  };
  const std::string label = "#" + std::to_string(10 + index);
  std::ostringstream s;
  s << ": " << g << " " << T << " " << a << "\n"
    << "c + " << g << " " << b << "\n"
    << ": " << m << " " << g << "\n"
    << "c * " << m << " " << b << "\n"
    << "c - " << g << " " << m << "\n"
    << "c / " << m << " " << a << "\n"
    << ": " << res(t.letter, 0) << " " << g << "\n"
    << ": " << res(t.letter, 10) << " " << m << "\n"
    << ": " << res("I", 20) << " ? [ " << g << " " << m << " #1 #0\n"
    << ": " << res("I", 22) << " ? = " << m << " " << m << " #1 #0\n"
    << ": " << res("I", 24) << " ? [ " << m << " " << a << " #1 #0\n"
    << ": " << res("I4", 26) << " I4 " << g << "\n"
    << ": " << res("I", 30) << " I " << m << "\n"
    << ": " << g << " " << T << " " << n << "\n"
    << ": " << m << " " << T << " * I4 " << n << " I4 #65537\n"
    << ": " << res(t.letter, 32) << " " << g << "\n"
    << ": " << res(t.letter, 42) << " " << m << "\n"
    << ": " << g << " z " << T << " " << n << "\n"
    << ": " << res(t.letter, 52) << " " << g << "\n"
    << ": " << res(t.letter, 62) << " : " << g << " : " << m << " * " << g << " " << b << "\n"
    << ": " << res(t.letter, 72) << " " << m << "\n"
    << "c + " << g << " ( F F8 Xsq F8 " << m << " )\n"
    << ": " << res(t.letter, 82) << " " << g << "\n"
    << ": " << res("I", 92) << " #0\n"
    << "j " << label << " ! = " << g << " " << m << "\n"
    << ": " << res("I", 92) << " #1\n"
    << "b " << label << "\n"
    << ": " << m << " n - " << g << " " << m << "\n"
    << ": " << res(t.letter, 94) << " " << m << "\n"
    << "c - " << m << " ( F F8 Xsq F8 " << g << " )\n"
    << ": " << res(t.letter, 104) << " " << m << "\n";
  return s.str();
}

// run(a, b, p, n) does every type's block; sq(x) is x * x.
std::string Trees() {
  std::string s = "$1 far.c\n+Gres S" + std::to_string(kResultBytes) + "\n";
  for (const Type& t : kTypes) s += std::string("G!g") + t.letter + " " + t.letter + "\n";
  s += "G!gw I\n+Xrun F N V\nd #1 F8\nd #2 F8\nd #3 R4\nd #4 I\n{\n";
  for (int i = 0; i < 3; ++i) s += Block(kTypes[i], i);
  s += ": @ F G!gF @ F10 + ' #3 R4 #12\n: @ F + Gres #" + std::to_string(kCross) +
       " @ F G!gF\n: @ F8 G!gF8 @ F ' #3 R4\n: @ F8 + Gres #" + std::to_string(kCross + 4) +
       " @ F8 G!gF8\n";
  s += ": @ I G!gw #4660\nc + @ I G!gw #1\nc | @ I G!gw ' #4 I\n: @ I + Gres #" +
       std::to_string(kWordResult) + " @ I G!gw\n";
  s += "}\n+Xsq F N F8\nd #1 F8\n{\nv F8 * ' #1 F8 ' #1 F8\n}\n";
  return s;
}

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

// The routines' conversion to a long: toward zero, 0 outside the range.
std::int32_t ToLong(long double x) {
  return std::fabs(x) < 2147483648.0L ? static_cast<std::int32_t>(std::trunc(x)) : 0;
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
    want.push_back(row);
  }
  const fs::path d = gen86test::ScratchDir("far_float");
  gen86test::WriteFile(d / "far.t", Trees());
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
      }
    }
}

}  // namespace
