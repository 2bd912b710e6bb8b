// Functions of far pointer arithmetic across 64 KB (the ' R4 forms) and
// what they must give, by host arithmetic on the 20-bit address: each is
// `f(char far *p, long n)` with p in AX:BX and n in CX:DX, returning a far
// pointer, and may leave far pointers in the far data items out and cell.
// The execution tests run them; the allocation checker judges them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gen86test {

// A far pointer as the pair AX:BX holds it: offset low, segment high.
inline std::uint32_t FarPointer(std::uint16_t segment, std::uint16_t offset) {
  return offset | static_cast<std::uint32_t>(segment) << 16;
}
inline std::uint32_t Linear(std::uint32_t p) {
  return (((p >> 16) << 4) + (p & 0xFFFF)) & 0xFFFFF;
}
// The normalised far pointer (offset 0 to 15) of the address p + n,
// modulo the 1 MB address space.
inline std::uint32_t Moved(std::uint32_t p, std::uint32_t n) {
  const std::uint32_t a = (Linear(p) + n) & 0xFFFFF;
  return FarPointer(static_cast<std::uint16_t>(a >> 4), static_cast<std::uint16_t>(a & 15));
}

// The segment the tests give the far data item `cell` (out is at its own).
constexpr std::uint16_t kCellSegment = 0x9FFF;

struct FarPointerWant {
  std::uint32_t result;
  std::optional<std::uint32_t> out = std::nullopt, cell = std::nullopt;
};

struct FarPointerCase {
  const char* name;
  const char* body;  // the statement lines of the function
  FarPointerWant (*want)(std::uint32_t p, std::uint32_t n);
  bool placed = false;  // the result depends on where the far data lies
};

// The function of `c` named `name`, as lines of a tree file.
inline std::string FarPointerFunction(const FarPointerCase& c, const std::string& name) {
  return "+X" + name + " F N R4\nd #1 R4\nd #2 I4\n{\n" + c.body + "}\n";
}
inline const char* const kFarPointerData = "$1 fp.c\nG!out R4\nG!cell R4\n";
// A tree file of the function of `c` alone, named f.
inline std::string FarPointerFile(const FarPointerCase& c) {
  return kFarPointerData + FarPointerFunction(c, "f");
}

inline const FarPointerCase kFarPointerCases[] = {
    {"sum", "v R4 ' R4 + ' #1 R4 ' #2 I4\n",
     [](std::uint32_t p, std::uint32_t n) { return FarPointerWant{Moved(p, n)}; }},
    {"difference", "v R4 ' R4 - ' #1 R4 ' #2 I4\n",
     [](std::uint32_t p, std::uint32_t n) { return FarPointerWant{Moved(p, 0 - n)}; }},
    // a sum as the operand of a difference, a long constant
    {"nested", "v R4 ' R4 - ' R4 + ' #1 R4 ' #2 I4 #65536\n",
     [](std::uint32_t p, std::uint32_t n) { return FarPointerWant{Moved(p, n - 65536)}; }},
    // an int index, sign-extended and scaled by 6
    {"scaled int", "v R4 ' R4 - ' #1 R4 * L I ' #2 I4 #6\n",
     [](std::uint32_t p, std::uint32_t n) {
       const auto i = static_cast<std::int16_t>(n);
       return FarPointerWant{Moved(p, static_cast<std::uint32_t>(-6 * i))};
     }},
    // the address of a far data item moved
    {"far address", "v R4 ' R4 + G!cell ' #2 I4\n",
     [](std::uint32_t, std::uint32_t n) {
       return FarPointerWant{Moved(FarPointer(kCellSegment, 0), n)};
     },
     true},
    // a local in the frame: the statement forms
    {"frame statements",
     "d #3 R4\n: ' #3 R4 ' #1 R4\n' R4 c + ' #3 R4 ' #2 I4\n"
     "' R4 p - ' #3 R4 #16\nv R4 ' #3 R4\n",
     [](std::uint32_t p, std::uint32_t n) { return FarPointerWant{Moved(p, n - 16)}; }},
    // a local in the frame: the old value of p+, the new one of c-
    {"frame values",
     "d #3 R4\n: ' #3 R4 ' #1 R4\n: @ R4 G!out ' R4 p + ' #3 R4 ' #2 I4\n"
     "v R4 ' R4 c - ' #3 R4 #1\n",
     [](std::uint32_t p, std::uint32_t n) {
       return FarPointerWant{Moved(p, n - 1), p};
     }},
    // near memory through a near pointer (the local's address)
    {"near memory",
     "d #3 R4\n: ' #3 R4 ' #1 R4\n: @ R4 G!out ' R4 p - @ R4 e #3 R4 ' #2 I4\n"
     "v R4 ' R4 c + @ R4 e #3 R4 #65536\n",
     [](std::uint32_t p, std::uint32_t n) {
       return FarPointerWant{Moved(p, 65536 - n), p};
     }},
    // far memory through a far pointer value (ES), the old value kept
    // across the call while the address register is live too
    {"through a far pointer",
     "d #3 R4\nd #4 R4\n: ' #3 R4 ' #1 R4\n: ' #4 R4 w e #3 R4\n"
     ": @ R4 G!out ' R4 p + @ R4 ' #4 R4 ' #2 I4\n' R4 c - @ R4 ' #4 R4 #1\n"
     "v R4 ' #3 R4\n",
     [](std::uint32_t p, std::uint32_t n) {
       return FarPointerWant{Moved(p, n - 1), p};
     }},
    // a far pointer in far data: c- as a value, p+ as a statement, p- as a
    // value (the old pointer)
    {"far data",
     ": @ R4 G!cell ' #1 R4\n: @ R4 G!out ' R4 c - @ R4 G!cell ' #2 I4\n"
     "' R4 p + @ R4 G!cell #3\nv R4 ' R4 p - @ R4 G!cell #-5\n",
     [](std::uint32_t p, std::uint32_t n) {
       return FarPointerWant{Moved(p, 3 - n), Moved(p, 0 - n), Moved(p, 8 - n)};
     }},
};

}  // namespace gen86test
