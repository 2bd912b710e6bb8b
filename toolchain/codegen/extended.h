// Software arithmetic on the 80-bit extended floating-point form, with
// which floating constants are read, folded and converted to the target's
// float, double and long double bytes independently of the host.
//
// Layout (10 bytes, little-endian): a 64-bit mantissa with an explicit
// leading bit, then a word with the sign in bit 15 and the exponent (bias
// 16383) in bits 0-14. Zero has exponent 0 and mantissa 0.
//
// Every operation rounds its result to 64 mantissa bits on one guard byte
// (round to nearest, ties to even, no sticky bit) and caps the exponent at
// 0x7FFF. This deliberately differs from IEEE rounding: the constants the
// code generator writes are defined by this arithmetic.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace gen86 {

struct Extended {
  std::uint64_t mantissa = 0;
  std::uint16_t signExp = 0;

  bool negative() const { return (signExp & 0x8000) != 0; }
  int exponent() const { return signExp & 0x7FFF; }
  bool IsZero() const { return mantissa == 0; }
  bool operator==(const Extended&) const = default;

  static Extended Make(bool negative, int exponent, std::uint64_t mantissa);
};

inline constexpr int kExtendedBias = 16383;

Extended ExtendedOne();
Extended ExtendedFromInt(std::int32_t value);
// 0 when the magnitude is below 1 or the unbiased exponent is above 30.
std::int32_t ExtendedToInt(const Extended& v);

Extended ExtendedAdd(const Extended& a, const Extended& b);
Extended ExtendedSub(const Extended& a, const Extended& b);
Extended ExtendedMul(const Extended& a, const Extended& b);
Extended ExtendedDiv(const Extended& a, const Extended& b);
Extended ExtendedNeg(const Extended& a);
Extended ExtendedTimes10(const Extended& a);
// -1, 0 or 1.
int ExtendedCompare(const Extended& a, const Extended& b);

// The largest decimal exponent (after the digits' own adjustment) that a
// literal may carry; beyond it ParseDecimal fails. Every power of ten
// beyond it saturates the extended exponent anyway.
inline constexpr int kMaxDecimalExponent = 9999;

enum class ParseStatus { kOk, kBadLiteral, kExponentTooLarge };
// A decimal literal: optional sign, digits with at most one '.', and an
// optional 'E'/'e' with an optionally signed exponent; nothing may follow.
ParseStatus ParseDecimal(std::string_view text, Extended* out);

std::array<std::uint8_t, 4> ExtendedToFloatBytes(const Extended& v);
std::array<std::uint8_t, 8> ExtendedToDoubleBytes(const Extended& v);
std::array<std::uint8_t, 10> ExtendedToBytes(const Extended& v);

}  // namespace gen86
