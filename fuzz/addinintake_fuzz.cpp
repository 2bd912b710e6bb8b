// An add-in file from outside, through the manager's intake: file type,
// mode rules and the entry it becomes.
#include "appmgr/core/intake.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> file(data, size);
  (void)appmgr::DetectFileType(file);
  appmgr::SystemInfo sys{8, "R739", 0x80000, true};
  appmgr::BankSet used;
  used.set(1);
  appmgr::Intake in = appmgr::PrepareAddin(file, {}, {}, used, sys);
  if (in.status == appmgr::Intake::kReady) {
    const appmgr::AddinEntry& e = in.entry;
    if (e.banks.count() < 1 || e.banks.count() > appmgr::kMaxInstallBanks) __builtin_trap();
    if ((e.banks & used).any()) __builtin_trap();
    if (e.body.size() % appmgr::kBankSize != 0 || e.body.size() + 256 < size) __builtin_trap();
  }
  return 0;
}
