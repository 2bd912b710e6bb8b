// fend's target: the code generator's sizes, with far pointers.
#pragma once

#include <clang/AST/Type.h>
#include <clang/Basic/AddressSpaces.h>

namespace clang {
class CompilerInstance;
}

namespace fend {

// The qualifier `far` stands for, as clang's own spelling: the address
// space that takes near pointers implicitly (a near pointer converts to a
// far one, not back), so it is the one space of that kind clang has.
constexpr clang::LangAS kFarSpace = clang::LangAS::opencl_generic;
// How `far` and `near` read to fend's parser (predefined macros).
constexpr const char* kFarMacro = "far=__attribute__((opencl_generic))";
constexpr const char* kNearMacro = "near=";

// An object in far data, or a pointer to one.
inline bool IsFarObject(clang::QualType t) {
  return t.getAddressSpace() == kFarSpace;
}
inline bool IsFarPointer(clang::QualType t) {
  return t->isPointerType() && IsFarObject(t->getPointeeType());
}

// A pointer to a function.
inline bool IsCodePointer(clang::QualType t) {
  return t->isPointerType() && t->getPointeeType()->isFunctionType();
}

// Makes the instance's target (clang's 16-bit one, after the options)
// lay far pointers out as 4 bytes, offset then segment, 2-byte aligned;
// with `farCode` (-mp) code pointers too. false when the target cannot be
// made.
bool MakeFarTarget(clang::CompilerInstance& ci, bool farCode);

}  // namespace fend
