// The OS update image: the device's 2 MB flash as the PC builds it from an
// Intel HEX file, with the flags of the sectors that received data.
//
// The flash is 33 sectors: sector 0 (16 KB at 0) is the boot sector,
// sector 1 (48 KB at 0x4000) and sector 2 (64 KB at 0x10000) hold the BIOS,
// and sectors 3 to 32 are 64 KB each up to 0x200000. A valid image carries
// the identification pattern 00 11 22 ... FF at 0xFFF0; the PC blanks it
// before sending, and the device writes it back once the rest is in.
#pragma once
#include "appmgr/core/manager.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appmgr {

inline constexpr uint32_t kOsImageSize = 0x200000;
inline constexpr uint32_t kOsLowerHalf = 0x100000;  // banks 0-15
inline constexpr int kOsSectorCount = 33;
inline constexpr int kOsBootSector = 0;
inline constexpr int kOsFirstBiosSector = 1;
inline constexpr int kOsFirstFreeSector = 3;   // the first one outside the BIOS area
inline constexpr int kOsLastLowerSector = 16;  // the last one below 0x100000
inline constexpr uint32_t kOsParagraph = 16;
inline constexpr uint32_t kIdPatternAt = 0xFFF0;
inline constexpr std::array<uint8_t, 16> kIdPattern = {
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
// The pattern's byte sum. Where the PC's image holds sixteen 0xFF (4080)
// the device has written the pattern back (2040), so over the same banks
// the PC's sum is the device's plus this.
inline constexpr uint32_t kIdPatternSum = 2040;

// Start address of sector 0..32; sector 33 gives the end of the flash.
uint32_t OsSectorStart(int sector);
// The sector holding `address` (below kOsImageSize).
int OsSectorOf(uint32_t address);

// The identification file beside a HEX file: the HEX file's name up to its
// first '.', then ".ID", in the same folder.
std::string OsIdFileName(const std::string& hexPath);

class OsImage {
 public:
  // Status line 2 and window messages while a file loads.
  OsImage(ManagerUi& ui, std::function<void()> pump) : ui_(ui), pump_(std::move(pump)) {}

  // The 2 MB, taken once; false when the memory is not there.
  bool Allocate();
  bool Allocated() const { return !bytes_.empty(); }
  void Release();
  // Every byte 0xFF, no sector used, no upper half, no checksum.
  void Clear();

  // Loads an update file into the cleared image (after its identification
  // file, when there is one). Every failure is shown to the user.
  bool Hex2Mem(const std::string& path);
  // The same from an open stream of `size` bytes (for the percentage),
  // with the identification file's text when there is one.
  bool Hex2MemStream(std::FILE* file, uint64_t size, const std::optional<std::string>& idText);
  bool CheckUpdateFile(const std::string& hexPath);
  // nullopt: no identification file. Else its text must hold the two lines.
  bool CheckIdText(const std::optional<std::string>& idText);
  bool CheckID();
  uint32_t GetChecksum() const;
  const uint8_t* ReadParagraph(uint32_t address) const { return bytes_.data() + address; }

  bool SectorUsed(int sector) const { return used_[static_cast<size_t>(sector)]; }
  bool UpperHalf() const { return upperHalf_; }
  std::optional<uint32_t> IdChecksum() const { return idChecksum_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  static constexpr int kLinesPerProgressStep = 256;

 private:
  enum class Line { kGo, kEnd, kFail };
  Line TakeLine(std::string_view line, uint64_t& segmentBase, uint64_t& linearBase);
  Line DataRecord(std::string_view line, uint64_t base);

  ManagerUi& ui_;
  std::function<void()> pump_;
  std::vector<uint8_t> bytes_;
  std::array<bool, kOsSectorCount> used_{};
  bool upperHalf_ = false;
  std::optional<uint32_t> idChecksum_;
};

}  // namespace appmgr
