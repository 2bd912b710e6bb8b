// One chip entry of the hardware configuration: a chip in a chip-select
// group, with its image file and, for flash kinds, the procedure record of
// its open chip. A plain model: the configuration dialog shows these but
// they need no window. Closing an entry's flash chip is its owner's job.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "flash29.h"

enum ChipKind : uint8_t {
  kCkRAM = 0,
  kCkROM = 1,
  kCkNorFlash = 2,
  kCkNandFlash = 3,
  kCkEEPROM = 4,
  kCkMemIO = 5,
};

// The kind's name in messages, or "" for a kind outside 0-5.
const char* ChipKindName(uint8_t kind);

class TChipObject {
 public:
  TChipObject();

  std::string Caption;      // the name shown in the chip tree
  std::string FileName;     // chip image file, as stored (relative below the project directory)
  int32_t Group = 0;        // chip-select group 0-12, -1 for INSIDE
  uint32_t LoadOffset = 0;  // where the chip starts within its group
  // The image file's size for RAM and ROM, the part's size for flash kinds,
  // 0 for memory I/O.
  uint32_t Size = 0;
  uint8_t Kind = kCkRAM;
  // Flash kinds: the length of the chip's first part, which is mapped as
  // image pages; the procedures serve the rest. 0 for the other kinds.
  uint32_t ProgramAreaSize = 0;
  std::string ChipCode;  // flash kinds: the part's long name, else empty
  uint8_t Bus16 = 0;
  FlashProcTable Procs;  // Handle -1 while no flash chip is open for the entry
  // RAM: the user let the chip go without its image as the project closes;
  // the memory manager's last write-back passes it by.
  bool LetGoUnsaved = false;
  // RAM and ROM: the ranges of the group (offset, length) whose bytes could
  // not be read from the image since the memory manager started. The memory
  // holds 0xFF there, not the image's bytes: they are never written back,
  // and a later read of the range that succeeds takes it off.
  std::vector<std::pair<uint32_t, uint32_t>> UnreadRanges;

  // The range that the chip's procedures serve within the group.
  uint32_t ProcedureStart() const { return LoadOffset + ProgramAreaSize; }
  uint32_t End() const { return LoadOffset + Size; }  // exclusive
};
