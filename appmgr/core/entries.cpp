/*
 * Turns an add-in's start address and image size into the set of device banks it covers, and lists
 * such a set as numbers; 0x10001 bytes need two banks.
 */
#include "appmgr/core/entries.h"

namespace appmgr {

std::vector<uint8_t> AddinEntry::BankNumbers() const {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < kMaxBanks; ++i)
    if (banks.test(i)) out.push_back(static_cast<uint8_t>(i));
  return out;
}

uint32_t BanksNeeded(uint32_t imageSize) {
  // In unsigned arithmetic a size of 0 would ask for 65536 banks.
  return imageSize == 0 ? 1 : ((imageSize - 1) >> 16) + 1;
}

BankSet BanksOf(uint32_t bankAddress, uint32_t imageSize, const SystemInfo& system) {
  BankSet set;
  const uint64_t base = system.baseAddress;
  // Computed in 64 bits, because an area reaching the top of the address space would wrap in 32.
  const uint64_t end = base + uint64_t{system.bankCount} * kBankSize;
  if (bankAddress < base || bankAddress >= end) return set;
  const uint32_t first = static_cast<uint32_t>((bankAddress - base) >> 16);
  const uint32_t count = BanksNeeded(imageSize);
  for (uint32_t b = first; b < system.bankCount && b - first < count; ++b) set.set(b);
  return set;
}

}  // namespace appmgr
