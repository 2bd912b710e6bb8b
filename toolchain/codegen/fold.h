// Integer constant folding on 32-bit values, as the constant rules of the
// grammar do it. Everything is computed on unsigned 32-bit words so that
// nothing traps or is undefined on the host: INT32_MIN / -1 is INT32_MIN,
// INT32_MIN % -1 is 0, shift counts are taken modulo 32. A zero divisor is
// reported by the caller ("divide by 0") and taken as 1.
#pragma once

#include <cstdint>

namespace gen86 {

enum class FoldOp {
  kAdd,
  kSub,
  kMul,
  kDivU,
  kDivS,
  kRemU,
  kRemS,
  kNeg,
  kAnd,
  kOr,
  kXor,
  kShl,
  kShrU,
  kShrS,
  kNot,
  kEq,
  kLtU,
  kLtS,
  kLogNot,
  kLogAnd,
  kLogOr,
};

// `dividedByZero` is set when a division or remainder had a zero divisor.
std::uint32_t FoldInteger(FoldOp op, std::uint32_t a, std::uint32_t b, bool* dividedByZero);

}  // namespace gen86
