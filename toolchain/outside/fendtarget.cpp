#include "fendtarget.h"

#include <clang/Basic/TargetInfo.h>
#include <clang/Frontend/CompilerInstance.h>

namespace fend {
namespace {

using namespace clang;

// The far space's number among the target's address spaces.
constexpr unsigned kFarTargetSpace = 1;

// clang's own target for everything but the far space: its sizes and
// alignments are copied, its answers on builtins, registers and asm
// constraints asked.
class FarTarget : public TargetInfo {
 public:
  explicit FarTarget(TargetInfo* base)
      : TransferrableTargetInfo(*base), TargetInfo(*base), base_(base) {
    for (unsigned i = 0; i < static_cast<unsigned>(LangAS::FirstTargetAddressSpace); ++i)
      spaces_[i] = (*AddrSpaceMap)[i];
    spaces_[static_cast<unsigned>(kFarSpace)] = kFarTargetSpace;
    AddrSpaceMap = &spaces_;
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
    return space == kFarTargetSpace ? 32 : PointerWidth;
  }
  uint64_t getPointerAlignV(unsigned) const override { return PointerAlign; }
  ArrayRef<const char*> getGCCRegNames() const override { return {}; }
  ArrayRef<GCCRegAlias> getGCCRegAliases() const override { return {}; }

 private:
  llvm::IntrusiveRefCntPtr<TargetInfo> base_;
  LangASMap spaces_{};
};

}  // namespace

bool MakeFarTarget(CompilerInstance& ci) {
  if (!ci.createTarget()) return false;
  ci.setTarget(new FarTarget(&ci.getTarget()));
  return true;
}

}  // namespace fend
