#include "appmgr/core/inventory.h"

#include <algorithm>
#include <cstring>

namespace appmgr {
namespace {

uint32_t Le32(std::span<const uint8_t> d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}
uint16_t Le16(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

// System information: bank count, machine code, base address.
constexpr size_t kSystemRecordSize = 1 + 4 + 4;
// An add-in record: bank address and header, then the icons.
constexpr size_t kAddinRecordHead = 4 + common::kAddinHeaderSize;
// A data-file record: number, name, two counts, two sizes.
constexpr size_t kDataRecordSize = 2 + 16 + 2 + 2 + 4 + 4;

}  // namespace

common::AddinIcon ReadIconRecord(std::span<const uint8_t> data, size_t& at) {
  common::AddinIcon icon;
  if (at > data.size() || data.size() - at < 4) {
    at = data.size();
    return icon;
  }
  const uint16_t width = Le16(data, at), height = Le16(data, at + 2);
  at += 4;
  if (width == 0 || height == 0) return icon;
  const size_t rows = common::AddinIcon::RowBytes(width) * height;
  if (data.size() - at < rows) {
    at = data.size();
    return icon;
  }
  icon.width = width;
  icon.height = height;
  icon.rows.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + rows));
  at += rows;
  return icon;
}

void Inventory::Clear() {
  *this = Inventory{};
}

bool Inventory::Supported() const {
  return system_.machineCode == kAddinMachineCode && system_.baseAddress != 0;
}

bool Inventory::TakePhase1(uint16_t mark, std::span<const uint8_t> data) {
  switch (mark) {
    case kRecordSystem:
      // One system information a connection: a second one would change
      // the area under the banks already counted.
      if (system_.known || data.size() < kSystemRecordSize) return false;
      system_.bankCount = data[0];
      system_.machineCode.assign(data.begin() + 1, data.begin() + 5);
      system_.machineCode.resize(std::strlen(system_.machineCode.c_str()));
      system_.baseAddress = Le32(data, 5);
      system_.known = true;
      return true;
    case kRecordAddin: return TakeAddin(data);
    default: return false;
  }
}

bool Inventory::TakeAddin(std::span<const uint8_t> data) {
  // Only once the device has said where its add-in area is.
  if (system_.machineCode.empty() || system_.baseAddress == 0) return false;
  if (data.size() < kAddinRecordHead) return false;
  AddinEntry e;
  e.bankAddress = Le32(data, 0);
  e.header = common::AddinHeader(data.subspan(4, common::kAddinHeaderSize));
  size_t at = kAddinRecordHead;
  e.menuIcon = ReadIconRecord(data, at);
  e.listIcon = ReadIconRecord(data, at);
  e.onDevice = true;
  e.banks = BanksOf(e.bankAddress, e.header.ImageSize(), system_);
  // The banks are the device's whether the entry is listed or not: a bank
  // counted free here could be given to a new add-in and erased.
  used_ |= e.banks;
  for (const AddinEntry& o : addins_)
    if (o.header.InstallKind() == e.header.InstallKind() &&
        o.header.SubMode() == e.header.SubMode() && o.header.MainMode() == e.header.MainMode())
      return false;
  if (addins_.size() >= kMaxAddins) return false;
  addins_.push_back(std::move(e));
  return true;
}

bool Inventory::TakePhase2(uint16_t mark, std::span<const uint8_t> data) {
  if (mark != kRecordDatafile || data.size() < kDataRecordSize) return false;
  if (dataFiles_.size() >= kMaxDataFiles) return false;
  DataFileEntry f;
  f.number = Le16(data, 0);
  std::string name(data.begin() + 2, data.begin() + 18);
  f.name = name.substr(0, name.find('\0'));
  f.recordCount = uint32_t{Le16(data, 18)} + Le16(data, 20);
  f.size = int64_t{Le32(data, 22)} + Le32(data, 26);
  f.onDevice = true;
  dataFiles_.push_back(std::move(f));
  return true;
}

}  // namespace appmgr
