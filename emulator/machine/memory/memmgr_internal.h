// State shared by the memory manager's files (mapping and ports, access
// paths, page cache and VRAM window), and the looks inside that the tests
// take. Nothing outside emulator/machine/memory/ includes it, except tests.
#pragma once
#include <cstdint>

#include "memmgr.h"

namespace memmgr {

constexpr uint32_t kPageSize = 0x4000;
constexpr int kPageCount = 64;
constexpr int kSlotCount = 128;
constexpr uint32_t kSlotBase = 0x100000;  // slot s at kSlotBase + s * kPageSize
constexpr uint32_t kSlack = 0x10000;
constexpr uint32_t kHostSizeCached = kSlotBase + kSlotCount * kPageSize + kSlack;  // 0x310000
constexpr uint32_t kHostSizePlain = kSlotBase + kSlack;                            // 0x110000
constexpr int kChipSelects = 13;           // CS0-CS11 and CSF
constexpr int kIndexPerChipSelect = 4096;  // 16 KB pages up to 64 MB
// The no-procedure memo: one flag per 16 KB page of a chip select, up to
// 64 MB (a procedure range may start inside any 128 KB block).
constexpr int kMemoBlocks = 4096;
constexpr uint16_t kAliasLone = 0xFFFF;
constexpr uint16_t kAliasUnmapped = 0xFFFE;
constexpr uint16_t kSlotFree = 0xFFFE;
constexpr uint16_t kSlotHolds = 0xFFFF;
constexpr int32_t kRenumberThreshold = 0x70000000;

// Chip field of a descriptor: 0 or more a routed or plug-in page of that
// chip select, -1 an image page of INSIDE or unassigned space, -10 - c an
// image page of chip select c.
constexpr int32_t ImageChip(int32_t cs) {
  return -10 - cs;
}

// What a mapped page shows: its chip and procedures or its image place, and
// where it was resolved. A page that shows the same memory as another takes
// all of it from that page at once.
struct PageMapping {
  int32_t Chip;
  int32_t ProcOffsetBase;
  FlashAccessProcFn CpuProc;
  FlashAccessProcFn DebugProc;
  int32_t Handle;
  int32_t ChipOffset;
  int32_t ReadOnly;
  int32_t FlashProc;
  uint8_t InCache;
  int32_t CacheSlot;
  int32_t ResolvedCs;
  uint32_t ResolvedOffset;
};

struct PageDescriptor : PageMapping {
  uint16_t RegisterValue;
  uint16_t Alias;
  uint8_t EmsMapped;
  uint32_t PhysBase;  // the physical base the page was last mapped at
};

struct ChipAccess {
  uint8_t FlashProc;
  uint8_t* StatusFlag;
  FlashAccessProcFn Proc;
  int32_t Handle;
};

struct CacheSlot {
  uint16_t State;
  int32_t ChipSelect;
  int32_t Offset;
  int32_t ReadOnly;
  int32_t FlashProc;
  int32_t UseCount;
  int32_t Stamp;
  uint8_t InUse;
};

// Per-page shortcut for the per-access path, rebuilt whenever a mapping
// changes: the host bytes of an image page (after alias and cache
// resolution), or null to take the full path.
struct FastPage {
  uint8_t* Read;          // image page bytes; null: full path
  uint8_t* Write;         // the same for CPU stores that need nothing else; null: full path
  const uint8_t* Status;  // the chip's status-mode flag, or a byte that stays 0
  uint32_t ImageOffset;   // offset of the page bytes in HostMemory
};

struct VramWindow {
  uint32_t First;
  uint32_t Last;
  uint8_t Contiguous;
  uint8_t FirstKnown;  // the page holding First is mapped
  uint8_t LastKnown;
  // Bounds of the forwarded range for the store path: Lo > Hi when nothing
  // is forwarded.
  uint32_t Lo;
  uint32_t Hi;
  // The physical area that the window shows, as last reported, so that an
  // end lost when its page was unmapped is found again when a page showing
  // it comes back, also where the chip-select query of that page does not
  // report the VRAM (its control byte lies in another chip select).
  uint32_t PhysStart;
  uint32_t PhysCount;
  uint8_t PhysKnown;
};

struct State {
  MemoryCallbacks Callbacks;
  uint8_t CacheOn;
  uint8_t* HostMemory;
  uint32_t HostSize;
  PageDescriptor Pages[kPageCount];
  FastPage Fast[kPageCount];
  uint8_t NoProcMemo[kChipSelects][kMemoBlocks];
  int32_t MemPortMark[kChipSelects];
  ChipAccess Access[kChipSelects];
  uint16_t EmsFrameRegisters[12];
  uint8_t EmsControl;
  uint8_t ChipSelectControl;
  uint16_t FlashWindowRegister;
  CacheSlot Slots[kSlotCount];
  int32_t CacheIndex[kChipSelects][kIndexPerChipSelect];
  int32_t RecencyCounter;
  VramWindow Vram;
  uint8_t CodeScratch[16];
  uint8_t InFatal;
  uint8_t ShuttingDown;
};
// The memory manager's state, one for the process. Hidden: the library is
// compiled position-independent, and the access path should reach its
// tables without a detour through the global offset table.
extern State Manager __attribute__((visibility("hidden")));

inline uint8_t* Latches() {
  return Manager.Callbacks.ioPortImage;
}

// Mapping (memmgr.cpp).
struct Resolved {
  int32_t ChipSelect;  // 0-12, kChipSelectInside or kChipSelectUnassigned
  uint32_t Offset;
};
Resolved ResolveChipSelect(uint32_t physical);
void MapPage(int p);
void UnmapPage(int p);
void RebuildFast();
uint32_t HostOffsetOf(int owner);  // where the page's data lives in HostMemory
[[noreturn]] void FatalUnmapped();

// Page cache and VRAM window (pagecache.cpp).
void CacheReset();
int32_t CacheLookup(int32_t cs, uint32_t offset);       // slot, or -1
int32_t* CacheIndexEntry(int32_t cs, uint32_t offset);  // null when out of range
void CacheStore(int32_t cs, uint32_t offset, int page, int32_t readOnly);
void CacheRelease(int32_t slot, int pageWithOwnData);  // page -1: served from the slot
void CacheFlush();
void CacheWriteBack();  // every slot to its chip, all kept
void VramReset();
void VramTestPage(int p);
void VramForgetRegion(uint32_t hostOffset);
void VramUpdateBounds();
void WatchVramWrite(uint32_t imageOffset, uint8_t value);

// Looks inside for tests.
void SetRecencyCounterForTest(int32_t value);

}  // namespace memmgr
