/*
 * Evaluates one operator on two 32-bit words, reading the same bits as unsigned or signed as the
 * operator demands. Comparisons and logical operators yield 0 or 1, and the unary ones ignore b.
 */
#include "fold.h"

namespace gen86 {

std::uint32_t FoldInteger(FoldOp op, std::uint32_t a, std::uint32_t b, bool* dividedByZero) {
  auto sa = static_cast<std::int32_t>(a);
  auto sb = static_cast<std::int32_t>(b);
  bool isDiv =
      op == FoldOp::kDivU || op == FoldOp::kDivS || op == FoldOp::kRemU || op == FoldOp::kRemS;
  if (isDiv && b == 0) {
    // The flag is set but never cleared here, so the caller must initialise it.
    if (dividedByZero) *dividedByZero = true;
    // Both views of the divisor change together: x / 0 then folds to x and x % 0 to 0.
    b = 1;
    sb = 1;
  }
  switch (op) {
    case FoldOp::kAdd: return a + b;
    case FoldOp::kSub: return a - b;
    case FoldOp::kMul: return a * b;
    case FoldOp::kDivU: return a / b;
    case FoldOp::kDivS:
      if (sa == INT32_MIN && sb == -1) return a;
      return static_cast<std::uint32_t>(sa / sb);
    case FoldOp::kRemU: return a % b;
    case FoldOp::kRemS:
      if (sb == -1) return 0;
      return static_cast<std::uint32_t>(sa % sb);
    case FoldOp::kNeg: return 0u - a;
    case FoldOp::kAnd: return a & b;
    case FoldOp::kOr: return a | b;
    case FoldOp::kXor: return a ^ b;
    case FoldOp::kShl: return a << (b & 31);
    case FoldOp::kShrU: return a >> (b & 31);
    case FoldOp::kShrS: {
      unsigned n = b & 31;
      // Supplies the copied sign bits: for -16 shifted by 4, 0x0FFFFFFF | 0xF0000000 gives -1.
      std::uint32_t fill = (sa < 0 && n) ? ~(0xFFFFFFFFu >> n) : 0;
      return (a >> n) | fill;
    }
    case FoldOp::kNot: return ~a;
    case FoldOp::kEq: return a == b;
    case FoldOp::kLtU: return a < b;
    case FoldOp::kLtS: return sa < sb;
    case FoldOp::kLogNot: return a == 0;
    case FoldOp::kLogAnd: return a != 0 && b != 0;
    case FoldOp::kLogOr: return a != 0 || b != 0;
  }
  return 0;
}

}  // namespace gen86
