/*
 * Computes with 80-bit extended numbers in integer arithmetic, so results do not depend on the
 * host's floating point. Addition, multiplication, division and integer conversion build a wide
 * mantissa in 128 bits and hand it to one routine that normalises, rounds and packs it;
 * subtraction and scaling by ten go through addition. Literal parsing is built on these
 * operations, and the float and double conversions cut surplus mantissa bits off instead of
 * rounding.
 */
#include "extended.h"

namespace gen86 {

namespace {

using u128 = unsigned __int128;
constexpr int kMaxExp = 0x7FFF;

// Normalise and round a mantissa that carries `extra` bits (at least 8)
// below its 64 significant ones: shift until the leading bit sits at bit
// 63 + extra, keep the guard byte right below the 64 bits and round on it.
// An exponent that has reached 0x7FFF stays there.
Extended NormRound(bool negative, int exp, u128 mant, int extra) {
  // A zero mantissa has no leading bit, so the left-shift loop below would never end on it.
  if (mant == 0) return Extended::Make(negative, 0, 0);
  const int top = 64 + extra;
  // Multiplication passes extra = 64, which makes top 128; testing top first avoids an undefined
  // shift by the full width.
  while (top < 128 && mant >> top) {
    mant >>= 1;
    if (exp < kMaxExp) ++exp;
  }
  while (!(mant >> (top - 1))) {
    mant <<= 1;
    if (exp < kMaxExp) --exp;
  }
  mant >>= (extra - 8);
  unsigned guard = static_cast<unsigned>(mant & 0xFF);
  std::uint64_t m = static_cast<std::uint64_t>(mant >> 8);
  if (guard > 0x80 || (guard == 0x80 && (m & 1))) {
    ++m;
    // Only an all-ones mantissa wraps to 0 here; the result is the next power of two, hence the
    // leading bit alone and one more in the exponent.
    if (m == 0) {  // carry out of the mantissa
      m = std::uint64_t{1} << 63;
      if (exp < kMaxExp) ++exp;
    }
  }
  if (exp < 0) exp = 0;
  return Extended::Make(negative, exp, m);
}

// Needed before packing, because Make masks the exponent to 15 bits and would wrap an out-of-range
// one.
int Clamp(int exp) {
  return exp > kMaxExp ? kMaxExp : exp < 0 ? 0 : exp;
}

}  // namespace

Extended Extended::Make(bool negative, int exponent, std::uint64_t mantissa) {
  Extended v;
  v.mantissa = mantissa;
  v.signExp = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (exponent & kMaxExp));
  return v;
}

Extended ExtendedOne() {
  return Extended::Make(false, kExtendedBias, std::uint64_t{1} << 63);
}

Extended ExtendedFromInt(std::int32_t value) {
  bool neg = value < 0;
  // Negating as unsigned gives INT32_MIN its true magnitude, 2^31, without signed overflow.
  std::uint32_t mag =
      neg ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // With bias + 63 the mantissa counts as a plain integer. For 10 the leading bit is bit 3, so 60
  // left shifts bring the exponent to bias + 3.
  return NormRound(neg, kExtendedBias + 63, static_cast<u128>(mag) << 8, 8);
}

std::int32_t ExtendedToInt(const Extended& v) {
  int unbiased = v.exponent() - kExtendedBias;
  if (v.IsZero() || unbiased < 0 || unbiased > 30) return 0;
  // Drops the fraction, so the result truncates toward zero: 10.5 has unbiased exponent 3, and its
  // mantissa shifted right by 60 is 10. The limit of 30 keeps the magnitude below 2^31.
  std::uint32_t mag = static_cast<std::uint32_t>(v.mantissa >> (63 - unbiased));
  return static_cast<std::int32_t>(v.negative() ? 0u - mag : mag);
}

Extended ExtendedAdd(const Extended& x, const Extended& y) {
  if (y.IsZero()) return x;
  if (x.IsZero()) return y;
  Extended a = x, b = y;
  // The larger magnitude first, so that a subtraction never borrows; the
  // result then carries the larger operand's sign, which is what the
  // borrow-and-negate of a byte-wise subtraction gives.
  if (a.exponent() < b.exponent() || (a.exponent() == b.exponent() && a.mantissa < b.mantissa)) {
    Extended t = a;
    a = b;
    b = t;
  }
  int diff = a.exponent() - b.exponent();
  u128 ma = static_cast<u128>(a.mantissa) << 8;  // 9-byte buffers: one guard byte
  // From a distance of 72 on, no bit of the smaller operand is left in the 72-bit window; the test
  // also keeps the shift count below 128.
  u128 mb = diff < 72 ? (static_cast<u128>(b.mantissa) << 8) >> diff : 0;
  u128 sum = a.negative() == b.negative() ? ma + mb : ma - mb;
  return NormRound(a.negative(), a.exponent(), sum, 8);
}

Extended ExtendedNeg(const Extended& a) {
  Extended r = a;
  r.signExp ^= 0x8000;
  return r;
}

Extended ExtendedSub(const Extended& a, const Extended& b) {
  return ExtendedAdd(a, ExtendedNeg(b));
}

Extended ExtendedMul(const Extended& a, const Extended& b) {
  bool neg = a.negative() != b.negative();
  if (a.IsZero() || b.IsZero()) return Extended::Make(neg, 0, 0);
  // NormRound expects the product's leading bit at bit 127, hence the + 1. For 1.0 * 1.0 the
  // product is 2^126, so one left shift takes the exponent from 16384 back to 16383.
  int exp = Clamp(a.exponent() + b.exponent() + 1 - kExtendedBias);
  u128 product = static_cast<u128>(a.mantissa) * b.mantissa;  // the full 16-byte product
  return NormRound(neg, exp, product, 64);
}

Extended ExtendedDiv(const Extended& a, const Extended& b) {
  bool neg = a.negative() != b.negative();
  if (b.IsZero()) return Extended::Make(neg, kMaxExp, a.mantissa);
  if (a.IsZero()) return Extended::Make(neg, 0, 0);
  int exp = Clamp(a.exponent() - b.exponent() + kExtendedBias);
  // 72 steps of shift and subtract: the quotient's bits from 2^0 down to
  // 2^-71 of the mantissas' ratio.
  u128 rem = a.mantissa;
  u128 quotient = 0;
  // The first quotient bit ends up at bit 71, where NormRound with extra = 8 wants the leading
  // one. If a's mantissa is the smaller, that bit is 0 and one shift corrects it: 1/10 starts at
  // exponent 16380 and ends at 16379, which is 1.6 * 2^-4.
  for (int i = 0; i < 72; ++i) {
    quotient <<= 1;
    if (rem >= b.mantissa) {
      rem -= b.mantissa;
      quotient |= 1;
    }
    rem <<= 1;
  }
  return NormRound(neg, exp, quotient, 8);
}

Extended ExtendedTimes10(const Extended& a) {
  // Raising the exponent of a zero would break the rule that zero has exponent 0.
  if (a.IsZero()) return a;
  // value * 8 + value * 2, by exponent changes and one addition
  Extended x8 = Extended::Make(a.negative(), Clamp(a.exponent() + 3), a.mantissa);
  Extended x2 = Extended::Make(a.negative(), Clamp(a.exponent() + 1), a.mantissa);
  return ExtendedAdd(x8, x2);
}

int ExtendedCompare(const Extended& a, const Extended& b) {
  // Zeros of either sign compare equal, so this must precede the sign test.
  if (a.IsZero() && b.IsZero()) return 0;
  if (a.negative() != b.negative()) return a.negative() ? -1 : 1;
  int r = 0;
  if (a.exponent() != b.exponent())
    r = a.exponent() < b.exponent() ? -1 : 1;
  else if (a.mantissa != b.mantissa)
    r = a.mantissa < b.mantissa ? -1 : 1;
  return a.negative() ? -r : r;
}

// Reads all digits as one integer and counts the decimal places in dexp, then scales once by a
// power of ten. "0.25" becomes 25 with dexp -2, hence 25 / 100; "12.5e1" becomes 125 with dexp 0
// and needs no scaling. *out is written only when kOk is returned.
ParseStatus ParseDecimal(std::string_view t, Extended* out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  Extended v;
  long dexp = 0;
  bool seenPoint = false, anyDigit = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else if (c >= '0' && c <= '9') {
      v = ExtendedAdd(ExtendedTimes10(v), ExtendedFromInt(c - '0'));
      if (seenPoint) --dexp;
      anyDigit = true;
      // The digits alone can push the exponent beyond any bound.
      if (-dexp > 2L * kMaxDecimalExponent) return ParseStatus::kExponentTooLarge;
    } else {
      break;
    }
  }
  if (!anyDigit) return ParseStatus::kBadLiteral;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return ParseStatus::kBadLiteral;
    long e = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
      if (e < 1000000) e = e * 10 + (t[i] - '0');  // saturates far beyond the bound
    dexp += eneg ? -e : e;
  }
  if (i != t.size()) return ParseStatus::kBadLiteral;
  // Applies to a zero value too, and limits the loop below to 9999 multiplications.
  if (dexp > kMaxDecimalExponent || dexp < -kMaxDecimalExponent)
    return ParseStatus::kExponentTooLarge;
  if (dexp != 0 && !v.IsZero()) {
    Extended ten = ExtendedFromInt(10);
    Extended p = ExtendedOne();
    // Each multiplication rounds, so computing the power in another order, such as by squaring,
    // could change the last bits of the constants.
    for (long n = dexp < 0 ? -dexp : dexp; n > 0; --n) p = ExtendedMul(p, ten);
    v = dexp > 0 ? ExtendedMul(v, p) : ExtendedDiv(v, p);
  }
  if (neg) v = ExtendedNeg(v);
  *out = v;
  return ParseStatus::kOk;
}

namespace {
template <std::size_t N>
std::array<std::uint8_t, N> LittleEndian(std::uint64_t bits) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return out;
}
}  // namespace

// 16256 is the difference of the biases, 16383 - 127. Exponents up to it give a signed zero, as no
// denormals are produced, and those above 16256 + 254 give the largest finite float. For 1.0 the
// field is 127 and the word 0x3F800000.
std::array<std::uint8_t, 4> ExtendedToFloatBytes(const Extended& v) {
  std::uint64_t sign = v.negative() ? 0x80000000u : 0;
  int e = v.exponent();
  if (v.IsZero() || e <= 16256) return LittleEndian<4>(sign);
  if (e > 16510) return LittleEndian<4>(sign | 0x7F7FFFFFu);
  // the 23 bits after the leading bit, cut off
  return LittleEndian<4>(sign | (static_cast<std::uint64_t>(e - 16256) << 23) |
                         ((v.mantissa >> 40) & 0x7FFFFF));
}

// Same scheme with 15360 = 16383 - 1023 and a top field of 2046. Shifting by 11 leaves 53 bits,
// and the mask removes the leading one, which a double does not store.
std::array<std::uint8_t, 8> ExtendedToDoubleBytes(const Extended& v) {
  std::uint64_t sign = v.negative() ? std::uint64_t{1} << 63 : 0;
  int e = v.exponent();
  if (v.IsZero() || e <= 15360) return LittleEndian<8>(sign);
  if (e > 17406) return LittleEndian<8>(sign | 0x7FEFFFFFFFFFFFFFull);
  return LittleEndian<8>(sign | (static_cast<std::uint64_t>(e - 15360) << 52) |
                         ((v.mantissa >> 11) & ((std::uint64_t{1} << 52) - 1)));
}

std::array<std::uint8_t, 10> ExtendedToBytes(const Extended& v) {
  std::array<std::uint8_t, 10> out{};
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v.mantissa >> (8 * i));
  out[8] = static_cast<std::uint8_t>(v.signExp);
  out[9] = static_cast<std::uint8_t>(v.signExp >> 8);
  return out;
}

}  // namespace gen86
