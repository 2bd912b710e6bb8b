// Files the user adds: which kind a file is, whether an add-in may join the
// working list, and the entry it becomes (banks, sub mode, body CRC, icons,
// body), before the properties dialog has its say.
#pragma once
#include "appmgr/core/entries.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace appmgr {

enum class FileType { kAddin = 0, kData = 1, kUnknown = -1 };

// By the first 256 bytes and the file's length.
FileType DetectFileType(std::span<const uint8_t> file);
// The file read through a bounded reader; Unknown when it cannot be read.
FileType DetectFileTypeOf(const std::string& path);
// Whether the name ends in ".ADI", ".BIN" or ".ADT", in any letter case.
bool HasManagerExtension(const std::string& path);

// The mode rules against the working list.
bool CheckAddin(const common::AddinHeader& header, const std::vector<AddinEntry>& working);

// The lowest sub mode 1..255 that no user add-in of main mode 8 in either
// list has; 0 when all are taken.
uint8_t FreeSubMode(const std::vector<AddinEntry>& working, const std::vector<AddinEntry>& device);

// The first bank j with banks j .. j+k-1 free and on the device; even j
// only when k is 3 or more. -1 when none is.
int PlaceBanks(uint32_t k, const BankSet& used, uint8_t bankCount);

// The largest add-in the link installs, in banks.
inline constexpr uint32_t kMaxInstallBanks = 4;
// The fewest device banks an add-in can go into.
inline constexpr uint8_t kMinDeviceBanks = 3;

struct Intake {
  enum Status { kReady, kTooFewBanks, kIllegal, kNoSpace } status = kIllegal;
  AddinEntry entry;
};

// `AddProgram` up to the properties dialog, for the add-in file `file`.
Intake PrepareAddin(std::span<const uint8_t> file, const std::vector<AddinEntry>& working,
                    const std::vector<AddinEntry>& device, const BankSet& used,
                    const SystemInfo& system);

// Files larger than an add-in or data file can be are refused unread.
inline constexpr size_t kMaxIntakeFile = size_t{16} << 20;

}  // namespace appmgr
