// Inventory records from the device: a stream of (phase, mark, length,
// bytes) records into the inventory, then the entries are walked.
#include "appmgr/core/inventory.h"

#include <cstddef>
#include <cstdint>

// Cuts the input into records and passes each to the inventory in whatever phase order the bytes
// give, so phase 2 may come first; the finished entries must then have icon rows that match their
// dimensions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  appmgr::Inventory inv;
  size_t at = 0;
  while (size - at >= 4) {
    const bool phase2 = data[at] & 1;
    const uint16_t mark = data[at + 1] % 4;
    size_t length = data[at + 2] | data[at + 3] << 8;
    at += 4;
    // A length beyond the input is cut to what is left, so at never passes size and the loop's
    // subtraction cannot wrap.
    if (length > size - at) length = size - at;
    std::span<const uint8_t> record(data + at, length);
    if (phase2)
      inv.TakePhase2(mark, record);
    else
      inv.TakePhase1(mark, record);
    at += length;
  }
  for (const appmgr::AddinEntry& e : inv.Addins()) {
    for (const auto* icon : {&e.menuIcon, &e.listIcon})
      if (icon->rows.size() != common::AddinIcon::RowBytes(icon->width) * icon->height)
        __builtin_trap();
    if ((e.banks & ~inv.UsedBanks()).any()) __builtin_trap();
    // Bits from bankCount upwards name banks the reported system does not have.
    for (size_t b = inv.System().bankCount; b < appmgr::kMaxBanks; ++b)
      if (e.banks.test(b)) __builtin_trap();
  }
  if (inv.Addins().size() > appmgr::kMaxAddins || inv.DataFiles().size() > appmgr::kMaxDataFiles)
    __builtin_trap();
  return 0;
}
