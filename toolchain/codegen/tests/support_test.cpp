// The formatter, the arenas and the integer constant folding.
#include <gtest/gtest.h>

#include <climits>

#include "arena.h"
#include "diag.h"
#include "fold.h"
#include "format.h"

namespace gen86 {
namespace {

// A value prints as its low 16 bits: 40000 - 65536 gives -25536 under %d, and 70000 - 65536 gives
// 4464 under %u. A null string and a missing argument for %s give the same text.
TEST(Format, Conversions) {
  struct Case {
    const char* format;
    // The array behind each list lives as long as `cases` only because the rows are
    // brace-initialised aggregates; giving Case a constructor would leave the lists dangling.
    std::initializer_list<FmtArg> args;
    const char* expect;
  };
  const Case cases[] = {
      {"%d", {40000}, "-25536"},  // 16-bit signed
      {"%u", {70000}, "4464"},    // 16-bit unsigned
      {"%d", {-1}, "-1"},
      {"%d", {-32768}, "-32768"},
      {"%u", {-1}, "65535"},
      {"%c", {0x141}, "A"},  // the low byte
      {"%s=%d", {"x", 5}, "x=5"},
      {"%s", {static_cast<const char*>(nullptr)}, "gen error (null)"},
      {"%s", {}, "gen error (null)"},
      {"100%", {}, "100%"},  // '%' at the end
      {"%x%%", {}, "x%"},    // any other character is itself
      {"\tRS\t%u\n", {40000u}, "\tRS\t40000\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatString(c.format, c.args), c.expect) << c.format;
}

TEST(Arena, RoundsZeroFillsAndReleasesToMark) {
  Arena::ResetAccounting();
  // The totals are static, shared by every arena, so the checks below are relative to this
  // starting value.
  std::uint32_t base = Arena::TotalHeld();
  {
    // The inner scope destroys the arena before the last check, which expects all its memory to be
    // given back.
    Arena a;
    auto* p = static_cast<unsigned char*>(a.Allocate(5));
    auto* q = static_cast<unsigned char*>(a.Allocate(1));
    EXPECT_EQ(q - p, 8);  // 5 rounded up to 8
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0);
    p[0] = 0xAA;
    a.Mark();
    void* before = a.Allocate(4);
    a.Allocate(5000);  // a block of its own
    // Read while the first block and the big one are both held, so it can be compared after the
    // release.
    std::uint32_t peak = Arena::PeakHeld();
    EXPECT_GT(Arena::TotalHeld(), base + 5000);
    a.Release();
    EXPECT_LT(Arena::TotalHeld(), base + 5000);  // the big block went back
    EXPECT_EQ(Arena::PeakHeld(), peak);          // the peak is kept
    auto* again = static_cast<unsigned char*>(a.Allocate(4));
    EXPECT_EQ(again, before);  // fill point back at the mark
    EXPECT_EQ(again[0], 0);
  }
  EXPECT_EQ(Arena::TotalHeld(), base);
}

TEST(Arena, HalvesBlocksThenFailsWithOutOfMemory) {
  Arena a;
  // The limit lies between the two block sizes: 1024 exceeds 600, half of it does not. A request
  // for 4000 cannot be met by halving.
  Arena::SetSystemLimitForTest(600);
  EXPECT_NE(a.Allocate(100), nullptr);  // 1024 refused, 512 granted
  try {
    a.Allocate(4000);
    ADD_FAILURE() << "no fatal error";
  } catch (const GenFatal& f) {
    EXPECT_STREQ(f.what(), "Out of memory");
  }
  // The limit is static too and would otherwise carry over into later tests.
  Arena::SetSystemLimitForTest(0);
}

TEST(Fold, IntegerOperationsNeverTrap) {
  struct Case {
    FoldOp op;
    std::uint32_t a, b, expect;
    bool byZero;
  };
  const std::uint32_t kMin = 0x80000000u, kM1 = 0xFFFFFFFFu;
  // Signed division truncates toward zero: -7 / 2 is -3 with remainder -1, while the same bits
  // taken as unsigned, 0xFFFFFFF9, give 0x7FFFFFFC. A shift by 33 acts as a shift by 1, and one by
  // 32 leaves the value as it was.
  const Case cases[] = {
      {FoldOp::kAdd, 0xFFFFFFFFu, 1, 0, false},
      {FoldOp::kSub, 0, 1, kM1, false},
      {FoldOp::kMul, 0x10000u, 0x10000u, 0, false},
      {FoldOp::kMul, kMin, kM1, kMin, false},
      {FoldOp::kDivS, kMin, kM1, kMin, false},  // INT32_MIN / -1
      {FoldOp::kRemS, kMin, kM1, 0, false},     // INT32_MIN % -1
      {FoldOp::kDivS, static_cast<std::uint32_t>(-7), 2, static_cast<std::uint32_t>(-3), false},
      {FoldOp::kRemS, static_cast<std::uint32_t>(-7), 2, kM1, false},
      {FoldOp::kDivU, static_cast<std::uint32_t>(-7), 2, 0x7FFFFFFCu, false},
      {FoldOp::kRemU, 7, 0, 0, true},  // divisor taken as 1
      {FoldOp::kDivS, 9, 0, 9, true},
      {FoldOp::kDivU, 9, 0, 9, true},
      {FoldOp::kNeg, kMin, 0, kMin, false},
      {FoldOp::kShl, 1, 33, 2, false},  // counts modulo 32
      {FoldOp::kShrU, kMin, 31, 1, false},
      {FoldOp::kShrS, kMin, 31, kM1, false},
      {FoldOp::kShrS, kMin, 32, kMin, false},
      {FoldOp::kShrS, 0x40000000u, 30, 1, false},
      {FoldOp::kNot, 0, 0, kM1, false},
      {FoldOp::kEq, 3, 3, 1, false},
      {FoldOp::kLtU, kM1, 1, 0, false},
      {FoldOp::kLtS, kM1, 1, 1, false},
      {FoldOp::kLogNot, 5, 0, 0, false},
      {FoldOp::kLogAnd, 2, 0, 0, false},
      {FoldOp::kLogOr, 0, 7, 1, false},
      {FoldOp::kAnd, 0xF0F0u, 0xFF00u, 0xF000u, false},
      {FoldOp::kOr, 1, 2, 3, false},
      {FoldOp::kXor, 3, 1, 2, false},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so a flag set by an earlier zero divisor cannot leak into the next
    // check.
    bool byZero = false;
    EXPECT_EQ(FoldInteger(c.op, c.a, c.b, &byZero), c.expect)
        << static_cast<int>(c.op) << " " << c.a << " " << c.b;
    EXPECT_EQ(byZero, c.byZero);
  }
}

}  // namespace
}  // namespace gen86
