// What the manager knows of the device and of the files it adds: the
// device's system information, one entry per add-in and per data file, and
// the set of add-in banks in use.
#pragma once
#include "common/addin.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace appmgr {

// Bank i of the add-in area starts at base + i x 0x10000.
inline constexpr uint32_t kBankSize = 0x10000;
inline constexpr size_t kMaxBanks = 256;
using BankSet = std::bitset<kMaxBanks>;

// The lists hold no more than these; a device that reports more gets the
// first ones listed.
inline constexpr size_t kMaxAddins = 256;
inline constexpr size_t kMaxDataFiles = 16;

// The machine code of the devices that take add-ins.
inline constexpr const char* kAddinMachineCode = "R739";

struct SystemInfo {
  uint8_t bankCount = 0;
  std::string machineCode;
  uint32_t baseAddress = 0;
  bool known = false;  // the system information record has arrived
};

struct AddinEntry {
  common::AddinHeader header;
  common::AddinIcon menuIcon;
  common::AddinIcon listIcon;
  uint32_t bankAddress = 0;
  BankSet banks;
  bool onDevice = false;
  // The file bytes after the header, padded with 0xFF to whole banks; empty
  // for add-ins read from the device.
  std::vector<uint8_t> body;

  bool IsUserAddin() const { return header.InstallKind() != common::kInstallPre; }
  // The banks in ascending order.
  std::vector<uint8_t> BankNumbers() const;
};

struct DataFileEntry {
  uint16_t number = 0xFFFF;  // the device's file number; 0xFFFF for files from the PC
  std::string name;          // device characters, at most 16
  uint32_t recordCount = 0;
  int64_t size = 0;
  bool onDevice = false;
  std::string sourcePath;
};

// The banks an add-in of `imageSize` bytes at `bankAddress` occupies: none
// when the address lies outside the area; an image size of 0 counts one
// bank; a run stops at the last bank of the device.
BankSet BanksOf(uint32_t bankAddress, uint32_t imageSize, const SystemInfo& system);

// k = ((size - 1) >> 16) + 1 banks, at least one.
uint32_t BanksNeeded(uint32_t imageSize);

}  // namespace appmgr
