// The device's inventory as its records arrive: the system information and
// the add-in records of phase 1, the data-file records of phase 2. Every
// value comes from the device and is bounded before it is used.
#pragma once
#include "appmgr/core/entries.h"

#include <cstdint>
#include <span>
#include <vector>

namespace appmgr {

// Record kinds: the mark of an inventory packet (type 11).
enum : uint16_t { kRecordAddin = 0, kRecordDatafile = 1, kRecordSystem = 2 };

class Inventory {
 public:
  void Clear();

  // A phase-1 record. What was taken: false for a record dropped (before
  // the system information, a repeated mode, a full list, too short).
  bool TakePhase1(uint16_t mark, std::span<const uint8_t> data);
  // A phase-2 record (data files).
  bool TakePhase2(uint16_t mark, std::span<const uint8_t> data);

  // The machine takes add-ins: the right machine code and an add-in area.
  bool Supported() const;

  const SystemInfo& System() const { return system_; }
  const std::vector<AddinEntry>& Addins() const { return addins_; }
  const std::vector<DataFileEntry>& DataFiles() const { return dataFiles_; }
  // Every bank a device record names, listed or not.
  const BankSet& UsedBanks() const { return used_; }
  // For the progress bar: banks counted so far.
  size_t BanksCounted() const { return used_.count(); }

 private:
  bool TakeAddin(std::span<const uint8_t> data);
  SystemInfo system_;
  std::vector<AddinEntry> addins_;
  std::vector<DataFileEntry> dataFiles_;
  BankSet used_;
};

// Reads an icon record (width word, height word, rows when both are not
// 0) at `at` of `data`; an icon whose rows do not fit is dropped. `at` moves
// past what was read.
common::AddinIcon ReadIconRecord(std::span<const uint8_t> data, size_t& at);

}  // namespace appmgr
