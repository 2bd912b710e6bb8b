// The 80-bit constant arithmetic and the conversion of floating literals
// to target bytes.
#include "extended.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace gen86 {
namespace {

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A literal that fails
// to parse is therefore reported with its text, and the caller carries on with whatever v then
// holds.
Extended Parse(const char* text) {
  Extended v;
  EXPECT_EQ(ParseDecimal(text, &v), ParseStatus::kOk) << text;
  return v;
}

// Writes the bytes in decimal in array order, with a comma before each one but the first and no
// spaces. Two arrays thus compare as readable text, and a whole value can be read back as one
// token by >> from the reference file.
template <std::size_t N>
std::string Csv(const std::array<std::uint8_t, N>& b) {
  std::string s;
  for (std::size_t i = 0; i < N; ++i) s += (i ? "," : "") + std::to_string(b[i]);
  return s;
}

TEST(Extended, ExamplesOfTheFormat) {
  Extended x = Parse("1.5");
  // The leading 1 is stored explicitly as the top mantissa bit: 1.5 is binary 1.1, so the top two
  // bits are set. The exponent is biased by 16383, and 1.5 has a true exponent of 0.
  EXPECT_EQ(x.mantissa, 0xC000000000000000ull);
  EXPECT_EQ(x.exponent(), 16383);
  EXPECT_EQ(Csv(ExtendedToFloatBytes(x)), "0,0,192,63");
  // Too large for a float gives the largest finite one, 0x7F7FFFFF low byte first, not infinity.
  EXPECT_EQ(Csv(ExtendedToFloatBytes(Parse("1e40"))), "255,255,127,127");
  EXPECT_EQ(Csv(ExtendedToFloatBytes(Parse("1e-50"))), "0,0,0,0");
  Extended tenth = Parse("0.1");
  // 0.1 is 1.6 * 2^-4, hence 16383 - 4 = 16379 below. The repeating digit C ends in D because the
  // 64-bit mantissa is rounded up, unlike the narrowing to double, which cuts off.
  EXPECT_EQ(tenth.mantissa, 0xCCCCCCCCCCCCCCCDull);
  EXPECT_EQ(tenth.exponent(), 16379);
  // cut off: rounding would make the first byte 154
  EXPECT_EQ(Csv(ExtendedToDoubleBytes(tenth)), "153,153,153,153,153,153,185,63");
  EXPECT_EQ(ExtendedOne().mantissa, 0x8000000000000000ull);
  EXPECT_EQ(ExtendedOne().exponent(), 16383);
}

TEST(Extended, ArithmeticEdges) {
  const Extended one = ExtendedOne(), two = ExtendedFromInt(2), zero;
  // The largest finite value: 0x7FFE is the last exponent below the saturated 0x7FFF, and every
  // mantissa bit is set.
  Extended huge = Extended::Make(false, 0x7FFE, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(ExtendedMul(huge, huge).exponent(), 0x7FFF);  // saturates
  EXPECT_EQ(ExtendedAdd(huge, huge).exponent(), 0x7FFF);
  EXPECT_EQ(ExtendedDiv(huge, Extended::Make(false, 1, 1ull << 63)).exponent(), 0x7FFF);
  EXPECT_EQ(ExtendedDiv(one, zero).exponent(), 0x7FFF);  // zero divisor
  EXPECT_TRUE(ExtendedSub(two, two).IsZero());
  // For two negatives the order of the magnitudes has to be reversed.
  EXPECT_EQ(ExtendedCompare(ExtendedFromInt(-3), ExtendedFromInt(-2)), -1);
  EXPECT_EQ(ExtendedCompare(ExtendedFromInt(-2), ExtendedFromInt(-3)), 1);
  EXPECT_EQ(ExtendedCompare(ExtendedFromInt(-1), ExtendedFromInt(1)), -1);
  // The sign of a zero must not count in a comparison.
  EXPECT_EQ(ExtendedCompare(zero, ExtendedNeg(zero)), 0);
  // Both have true exponent 1 (1.25 * 2 and 1.125 * 2), so the mantissas alone decide.
  EXPECT_EQ(ExtendedCompare(Parse("2.5"), Parse("2.25")), 1);
  EXPECT_EQ(ExtendedToInt(ExtendedFromInt(INT32_MIN)), 0);  // 2^31 is beyond 31 bits
  // The magnitude 2^31 does not fit in a signed 32-bit int, so this input checks that the
  // conversion still gets mantissa and exponent right.
  EXPECT_EQ(ExtendedFromInt(INT32_MIN).mantissa, 0x8000000000000000ull);
  EXPECT_EQ(ExtendedFromInt(INT32_MIN).exponent(), 16383 + 31);
  EXPECT_EQ(ExtendedToInt(Parse("2147483648")), 0);  // unbiased exponent 31
  EXPECT_EQ(ExtendedToInt(Parse("2147483647")), 2147483647);
  EXPECT_EQ(ExtendedToInt(Parse("0.999")), 0);
  // Conversion drops the fraction toward zero; rounding down would give -8.
  EXPECT_EQ(ExtendedToInt(Parse("-7.9")), -7);
  EXPECT_EQ(ExtendedToInt(ExtendedDiv(ExtendedFromInt(7), two)), 3);
  // the smallest normal float, and a denormal one flushed to zero
  EXPECT_EQ(Csv(ExtendedToFloatBytes(Extended::Make(false, 16257, 1ull << 63))), "0,0,128,0");
  // 16256 - 16383 = -127, one below the smallest normal float exponent. Even a full mantissa is
  // not rounded up to 2^-126, and the sign survives as the 128 in the last byte.
  EXPECT_EQ(Csv(ExtendedToFloatBytes(Extended::Make(true, 16256, ~0ull))), "0,0,0,128");
  // 15361 - 16383 = -1022, the exponent of the smallest normal double.
  EXPECT_EQ(Csv(ExtendedToDoubleBytes(Extended::Make(false, 15361, 1ull << 63))),
            "0,0,0,0,0,0,16,0");
  // Overflow keeps the sign: the result is the negative double of largest finite magnitude.
  EXPECT_EQ(Csv(ExtendedToDoubleBytes(Parse("-1e400"))), "255,255,255,255,255,255,239,255");
}

TEST(Extended, BadLiterals) {
  Extended v;
  for (const char* bad : {"", ".", "-", "1.2.3", "1e", "1e+", "1x", "e5", "1.5f"})
    EXPECT_EQ(ParseDecimal(bad, &v), ParseStatus::kBadLiteral) << bad;
  EXPECT_EQ(ParseDecimal("1e10000", &v), ParseStatus::kExponentTooLarge);
  // The exponent's digits exceed even 64 bits, so accumulating them must not wrap round to an
  // acceptable number.
  EXPECT_EQ(ParseDecimal("1e-99999999999999999999", &v), ParseStatus::kExponentTooLarge);
  // 9999 is the largest exponent accepted as written. The value is still beyond the 80-bit range,
  // so parsing succeeds and the result saturates.
  EXPECT_EQ(ParseDecimal("1e9999", &v), ParseStatus::kOk);
  EXPECT_EQ(v.exponent(), 0x7FFF);
  // The limit applies to the written exponent, even where the zero digits would make the value 0.
  EXPECT_EQ(ParseDecimal("0e99999", &v), ParseStatus::kExponentTooLarge);
}

// Exact binary values: the host's long double holds them exactly too.
TEST(Extended, ExactValuesAgreeWithHostLongDouble) {
  for (const char* lit : {"1", "2", "3", "10", "0.5", "0.25", "0.75", "1.125", "-6.5", "1024.0625",
                          "65535", "4294967296", "123456789", "0.0078125", "-0.001953125"}) {
    long double host = std::strtold(lit, nullptr);
    // A host long double may be padded beyond its 10 value bytes, so the whole object is copied
    // first and only the first 10 bytes are compared.
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &host, sizeof host);
    std::array<std::uint8_t, 10> expect{};
    std::memcpy(expect.data(), bytes, 10);
    EXPECT_EQ(Csv(ExtendedToBytes(Parse(lit))), Csv(expect)) << lit;
  }
}

// Float and double bytes against the exact decimal value truncated toward
// zero, and the 10-byte value against a model of the arithmetic, both from
// python3 with arbitrary-precision integers.
TEST(Extended, LiteralTableAgainstReference) {
  const char* literals[] = {"0",
                            "1",
                            "1.5",
                            "0.1",
                            "0.2",
                            "0.3",
                            "0.7",
                            "2.5",
                            "3.14159265358979",
                            "2.718281828459045",
                            "1e10",
                            "1e-10",
                            "1e20",
                            "1e22",
                            "1e23",
                            "1e-20",
                            "6.02214076e23",
                            "1.602176634e-19",
                            "123456789012345678",
                            "9007199254740993",
                            "16777217",
                            "0.333333333333333333",
                            "1e38",
                            "3.4028234e38",
                            "3.4028235e38",
                            "3.5e38",
                            "1e39",
                            "1e40",
                            "1.1754944e-38",
                            "1.17549435e-38",
                            "1e-38",
                            "1e-45",
                            "1e-50",
                            "1.7976931348623157e308",
                            "1.8e308",
                            "1e309",
                            "2.2250738585072014e-308",
                            "2.2250738585072e-308",
                            "4.9e-324",
                            "1e-320",
                            "1e300",
                            "1e-300",
                            "5e-324",
                            "65535.99",
                            "0.000001",
                            "99999.999",
                            "-1.5",
                            "-0.1",
                            "-1e40",
                            "-1e-50",
                            "1234.5678e-2",
                            ".5",
                            "5.",
                            "+2",
                            "1E3",
                            "49718979934217827e22",
                            "1700112973341e-11"};
  const std::string dir = gen86test::ScratchDir("literals").string();
  std::string in = dir + "/literals.txt", out = dir + "/reference.txt";
  {
    // The inner block closes the stream, so the literals are flushed to disk before the script
    // reads them.
    std::ofstream f(in);
    for (const char* l : literals) f << l << "\n";
  }
  std::string cmd =
      "python3 " KIT_TEST_SOURCE_DIR "/tests/float_reference.py < " + in + " > " + out;
  // Without a successful run there is no reference to judge against, so the test stops here.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream ref(out);
  // Literals whose 64-bit mantissa, rounded on one guard byte after many
  // steps, lands on the other side of a double boundary than the exact
  // value does: the generator's own arithmetic decides.
  // Found in a run over 4,000 random literals of up to 19 digits.
  const std::map<std::string, std::string> doubleDiffers = {
      {"49718979934217827e22", "63,252,44,91,180,96,247,71"},  // exact: 62,...
      {"1700112973341e-11", "149,12,200,9,74,0,49,64"},        // exact: 148,...
  };
  std::string lit, f4, f8, f10;
  int rows = 0;
  // Each row holds the literal, then its float, double and 10-byte values.
  while (ref >> lit >> f4 >> f8 >> f10) {
    ++rows;
    Extended v = Parse(lit.c_str());
    EXPECT_EQ(Csv(ExtendedToFloatBytes(v)), f4) << lit;
    // The exceptions replace the expected double only; the float and 10-byte values of those
    // literals must still match the reference.
    auto known = doubleDiffers.find(lit);
    EXPECT_EQ(Csv(ExtendedToDoubleBytes(v)), known == doubleDiffers.end() ? f8 : known->second)
        << lit;
    EXPECT_EQ(Csv(ExtendedToBytes(v)), f10) << lit;
  }
  // Guards against a short or empty reference, which would end the loop early without any failure.
  EXPECT_EQ(rows, static_cast<int>(std::size(literals)));
}

}  // namespace
}  // namespace gen86
