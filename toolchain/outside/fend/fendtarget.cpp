#include "fendtarget.h"

#include <clang/Basic/TargetInfo.h>
#include <clang/Frontend/CompilerInstance.h>

namespace fend {
namespace {

using namespace clang;

// The far space's number among the target's address spaces, and the
// code's in far code (-mp), where a code pointer is a far pointer too.
constexpr unsigned kFarTargetSpace = 1;
constexpr unsigned kFarCodeSpace = 2;

// clang's own target for everything but the far space: its sizes and
// alignments are copied, its answers on builtins, registers and asm
// constraints asked.
class FarTarget : public TargetInfo {
 public:
  FarTarget(TargetInfo* base, bool farCode)
      : TransferrableTargetInfo(*base), TargetInfo(*base), base_(base) {
    for (unsigned i = 0; i < static_cast<unsigned>(LangAS::FirstTargetAddressSpace); ++i)
      spaces_[i] = (*AddrSpaceMap)[i];
    spaces_[static_cast<unsigned>(kFarSpace)] = kFarTargetSpace;
    AddrSpaceMap = &spaces_;
    if (farCode) ProgramAddrSpace = kFarCodeSpace;
  }

  void getTargetDefines(const LangOptions& opts, MacroBuilder& builder) const override {
    base_->getTargetDefines(opts, builder);
  }
  ArrayRef<Builtin::Info> getTargetBuiltins() const override { return base_->getTargetBuiltins(); }
  BuiltinVaListKind getBuiltinVaListKind() const override { return base_->getBuiltinVaListKind(); }
  bool validateAsmConstraint(const char*& name, ConstraintInfo& info) const override {
    return base_->validateAsmConstraint(name, info);
  }
  const char* getClobbers() const override { return base_->getClobbers(); }
  bool hasFeature(StringRef feature) const override { return base_->hasFeature(feature); }
  // Register names (asm clobbers) are the base's: its tables are its own.
  bool isValidGCCRegisterName(StringRef name) const override {
    return base_->isValidGCCRegisterName(name);
  }

 protected:
  uint64_t getPointerWidthV(unsigned space) const override {
    return space == kFarTargetSpace || space == kFarCodeSpace ? 32 : PointerWidth;
  }
  uint64_t getPointerAlignV(unsigned) const override { return PointerAlign; }
  ArrayRef<const char*> getGCCRegNames() const override { return {}; }
  ArrayRef<GCCRegAlias> getGCCRegAliases() const override { return {}; }

 private:
  llvm::IntrusiveRefCntPtr<TargetInfo> base_;
  LangASMap spaces_{};
};

}  // namespace

bool MakeFarTarget(CompilerInstance& ci, bool farCode) {
  if (!ci.createTarget()) return false;
  ci.setTarget(new FarTarget(&ci.getTarget(), farCode));
  return true;
}

}  // namespace fend
