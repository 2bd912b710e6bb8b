// Page mapping, the memory-control ports and the life cycle of the memory
// manager. The access paths are in memaccess.cpp, the page cache and the
// VRAM window in pagecache.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/cpu.h"
#include "flash29.h"
#include "io/port_table.h"
#include "memif.h"
#include "memmgr_internal.h"
#include "memory/address_map.h"

namespace memmgr {

// Mapping-port writes change which memory each 16 KB page shows, and the pages involved are moved
// by unmapping them, storing the new register values and mapping them again. MapPage turns a
// page's register into a physical base, resolves that to a chip select and offset, and then
// shares, routes or loads the page; UnmapPage hands its data on or back. Descriptors, registers
// and host memory all sit in Manager, and the shortcuts in Manager.Fast are derived from them by
// RebuildFast after a mapping changes. Chip callbacks run in the middle of this work, so loops
// check that host memory still exists before going on.
__attribute__((visibility("hidden"))) State Manager;

namespace {

// One latch for every 16-bit port number, used when the callback record brings no port image, so
// that Latches() is not null once MemInit or MemReset has run.
uint8_t FallbackLatches[65536];
// Target of FastPage::Status where no chip flag exists, so that a reader can dereference the
// pointer without a null test.
const uint8_t kNeverStatus = 0;

void DefaultFatalHandler(const char* text) {
  std::fprintf(stderr, "%s\n", text);
}
MemFatalHandler FatalHandler = DefaultFatalHandler;

// Sizes of CS0-CS3 laid from physical 0 upwards, by the row in port 0x2F
// bits 6-7.
constexpr uint32_t kChipSelectSizeTable[4][4] = {
    {0x80000, 0x40000, 0x20000, 0x10000},
    {0x80000, 0x20000, 0x20000, 0x20000},
    {0x40000, 0x40000, 0x40000, 0x20000},
    {kInsideBase, 0, 0, 0},
};

uint16_t BankRegister(int w) {
  return static_cast<uint16_t>(Latches()[kPortBank0High + w] << 8 | Latches()[kPortBank0Low + w]);
}

// The frame register of an EMS-capable page while EMS is on, or -1.
int EmsRegisterOfPage(int p) {
  // With frame select 1 the frame is pages 52-55, so page 53 gives register 9. Select 0 starts at
  // page 48 and select 2 at page 56; select 3 has no frame, but pages 32-39 keep registers 0-7
  // even then.
  if (!(Manager.EmsControl & kEmsEnable)) return -1;
  if (p >= 32 && p <= 39) return p - 32;
  int select = Manager.EmsControl >> kEmsFrameShift;
  if (select == 3) return -1;
  int frame = 48 + 4 * select;
  if (p >= frame && p < frame + 4) return 8 + (p - frame);
  return -1;
}

// EMS wins over the bank register. A mapped bank replaces the address in 128 KB units and the page
// keeps its place inside: bank 3 on page 10 gives 3 << 17 plus 2 << 14, or 0x68000. A page without
// either mapping shows its own address.
uint32_t PagePhysicalBase(const PageDescriptor& d, int p) {
  if (d.EmsMapped) return static_cast<uint32_t>(d.RegisterValue & kEmsPageBits) << 14;
  // The seven bank registers reach only pages 0-55, so the top eight pages stay at their own
  // address unless EMS maps them.
  if (p >= 56) return static_cast<uint32_t>(p) * kPageSize;
  uint16_t v = d.RegisterValue;
  if (v & kBankMapped) {
    uint32_t bank =
        static_cast<uint32_t>((v >> kBankHighShift) & kBankHighBits) << 7 | (v & kBankLowBits);
    return bank << 17 | static_cast<uint32_t>(p & 7) << 14;
  }
  return static_cast<uint32_t>(p) * kPageSize;
}

// Chip selects 0-3 are only the row's sizes; the callbacks know INSIDE and
// unassigned space both as -1 (unassigned offsets lie beyond every chip).
uint32_t CallbackChipSelect(int32_t cs) {
  return cs >= 0 ? static_cast<uint32_t>(cs) : 0xFFFFFFFFu;
}

// Leaves the page looking like an image page of INSIDE. Alias, the register value and the resolved
// place are not touched; the caller has to set those that matter.
void ClearDescriptor(PageDescriptor& d) {
  d.Chip = -1;
  d.ProcOffsetBase = 0;
  d.CpuProc = nullptr;
  d.DebugProc = nullptr;
  d.Handle = -1;
  d.ChipOffset = 0;
  d.ReadOnly = 0;
  d.FlashProc = 0;
  d.InCache = 0;
  d.CacheSlot = -1;
}

// Holds for -1 as well as for the -10 - c values; routed and procedure pages have a Chip of 0 or
// more and own no bytes in HostMemory. ImageChipSelect undoes the coding: -14 gives chip select 4,
// -1 stays -1.
bool IsImagePage(const PageDescriptor& d) {
  return d.Chip < 0;
}
int32_t ImageChipSelect(const PageDescriptor& d) {
  return d.Chip <= -10 ? -10 - d.Chip : -1;
}

// Preserves the data of an image page that is about to lose it.
void PreservePage(int p) {
  PageDescriptor& d = Manager.Pages[p];
  if (!IsImagePage(d)) return;
  // The place saved by MapPage is used, not a fresh resolution, because the registers may have
  // changed since the page was mapped.
  int32_t cs = d.ResolvedCs;
  uint32_t off = d.ResolvedOffset;
  uint8_t* data = Manager.HostMemory + HostOffsetOf(p);
  if (cs >= kFirstHighChipSelect) {
    if (d.InCache) {
      CacheRelease(d.CacheSlot, -1);
      return;
    }
    // A page loaded from its chip keeps working on its own host place although a slot may exist
    // for it. Passing p tells the cache that the page's own bytes are the current ones, whereas -1
    // above says that the slot already has them.
    int32_t slot = CacheLookup(cs, off);
    if (slot >= 0) {
      CacheRelease(slot, p);
      return;
    }
  }
  if (Manager.Callbacks.putChipDataEx)
    Manager.Callbacks.putChipDataEx(data, CallbackChipSelect(cs), off, kPageSize);
}

// Every image page that holds data of its own (one of a group of aliases
// holds them for all, a cached page's are its slot's) goes to its chip. The
// cache copy of such a page is refreshed first, so that the slot, written
// after it, carries the same bytes and not the older ones.
void WritePagesBack() {
  for (int p = 0; p < kPageCount; ++p) {
    PageDescriptor& d = Manager.Pages[p];
    // Passes lone pages and group owners, whose Alias is their own number. Unmapped pages and the
    // other members of a group are skipped.
    if (d.Alias != kAliasLone && d.Alias != p) continue;
    if (d.InCache || !IsImagePage(d)) continue;
    uint8_t* data = Manager.HostMemory + static_cast<uint32_t>(p) * kPageSize;
    const int32_t* slot = Manager.CacheOn && d.ResolvedCs >= kFirstHighChipSelect
                              ? CacheIndexEntry(d.ResolvedCs, d.ResolvedOffset)
                              : nullptr;
    if (slot && *slot >= 0)
      std::memcpy(Manager.HostMemory + kSlotBase + static_cast<uint32_t>(*slot) * kPageSize, data,
                  kPageSize);
    if (Manager.Callbacks.putChipDataEx)
      Manager.Callbacks.putChipDataEx(data, CallbackChipSelect(d.ResolvedCs), d.ResolvedOffset,
                                      kPageSize);
  }
}

// Must run before pages are mapped: MapPage copies FlashProc from this table, and RebuildFast
// takes the status flag and the store path from it. A chip select that gives no answer keeps null
// pointers and handle -1.
void FetchChipAccessTable() {
  for (int c = 0; c < kChipSelects; ++c) {
    ChipAccess& a = Manager.Access[c];
    a = ChipAccess{0, nullptr, nullptr, -1};
    if (!Manager.Callbacks.getFlashInfoEx) continue;
    FlashAccessProcFn proc = nullptr;
    int32_t handle = -1;
    uint8_t* status = nullptr;
    if (Manager.Callbacks.getFlashInfoEx(c, &proc, &handle, &status)) {
      a.Proc = proc;
      a.Handle = handle;
      a.StatusFlag = status;
      a.FlashProc = proc != nullptr;
    } else {
      a.Handle = -1;
    }
  }
}

// Remaps an EMS-capable page from the current EMS state.
void RemapEmsPage(int p) {
  PageDescriptor& d = Manager.Pages[p];
  int r = EmsRegisterOfPage(p);
  if (r >= 0 && (Manager.EmsFrameRegisters[r] & kEmsPageMapped)) {
    d.RegisterValue = Manager.EmsFrameRegisters[r];
    d.EmsMapped = 1;
  } else {
    d.EmsMapped = 0;
    // Without a valid EMS mapping the page returns to its bank: pages 32-39 belong to bank 4 and
    // 48-55 to bank 6, while 56-59 have no bank and get 0. The caller must have unmapped the page
    // first, since this overwrites its register value.
    d.RegisterValue = p <= 39 ? BankRegister(4) : p <= 55 ? BankRegister(6) : 0;
  }
  MapPage(p);
}

// False once MemShutdown has freed the memory. A callback may lead there during a map or unmap, so
// the loops ask again on every turn.
bool Alive() {
  return Manager.HostMemory != nullptr;
}

void UnmapAll() {
  for (int p = 0; p < kPageCount && Alive(); ++p) UnmapPage(p);
}

void MapAll() {
  for (int p = 0; p < kPageCount && Alive(); ++p) MapPage(p);
}

bool ExtensionEnabled() {
  return Latches()[kPortMemoryExtension] & kMemoryExtensionEnable;
}

// Select values in the first range give registers 0-7 for pages 32-39; the others give 8-11,
// relative to the movable frame.
int EmsRegisterIndex(uint8_t select) {
  if (select >= kEmsSelectFirst && select <= kEmsSelectLast)
    return (select - kEmsSelectFirst) >> kEmsSelectShift;
  return 8 + ((select >> kEmsSelectShift) & kEmsSelectHighBits);
}

bool WriteBankPort(uint16_t port, uint8_t value) {
  bool high = port >= kPortBank0High;
  int w = high ? port - kPortBank0High : port - kPortBank0Low;
  uint8_t v = value & PortWriteMaskOf(port);
  // Rewriting the same value returns here, which spares eight pages a write-back and reload.
  if (v == Latches()[port]) return true;
  int first = 8 * w;
  bool unmapped[8] = {};
  for (int i = 0; i < 8 && Alive(); ++i) {
    // An EMS page takes no address from the bank, and its RegisterValue holds the EMS register. It
    // stays mapped; RemapEmsPage reads the new bank value from the latches when EMS lets go of it.
    if (Manager.Pages[first + i].EmsMapped) continue;
    UnmapPage(first + i);
    unmapped[i] = true;
  }
  // All affected pages of the bank are unmapped before the first comes back. Otherwise a returning
  // page could become an alias of a neighbour that is itself about to move.
  Latches()[port] = v;
  uint16_t reg = BankRegister(w);
  for (int i = 0; i < 8 && Alive(); ++i) {
    if (!unmapped[i]) continue;
    Manager.Pages[first + i].RegisterValue = reg;
    Manager.Pages[first + i].EmsMapped = 0;
    MapPage(first + i);
  }
  return true;
}

// Pages 32-39 and all three possible frame positions, because a new frame select frees the old
// frame and claims another.
constexpr int kEmsPages[20] = {32, 33, 34, 35, 36, 37, 38, 39, 48, 49,
                               50, 51, 52, 53, 54, 55, 56, 57, 58, 59};

void WriteEmsControl(uint8_t value) {
  constexpr uint8_t kMask = PortWriteMaskOf(kPortEmsControl);
  uint8_t v = value & kMask;
  if (!ExtensionEnabled() || v == Latches()[kPortEmsControl] || v == (Manager.EmsControl & kMask))
    return;
  // Refused before any page is unmapped, so the mapping, the latch and EmsControl stay as they
  // were.
  if ((v & kEmsFrameSelect) == kEmsFrameSelect) {
    CpuStatus = scIllegalIO;
    return;
  }
  for (int p : kEmsPages) {
    if (!Alive()) return;
    UnmapPage(p);
  }
  // Has to change between the two loops, since RemapEmsPage reads it to find out which pages have
  // a frame register now.
  Manager.EmsControl = v;
  Latches()[kPortEmsControl] = v;
  for (int p : kEmsPages) {
    if (!Alive()) return;
    RemapEmsPage(p);
  }
}

bool WriteEmsRegister(uint16_t port, uint8_t value) {
  if (!ExtensionEnabled()) return false;
  uint8_t v = value & PortWriteMaskOf(port);
  int r = EmsRegisterIndex(Latches()[kPortEmsSelect]);
  uint16_t old = Manager.EmsFrameRegisters[r];
  // Each port replaces one half of the register: old 0x8012 with 0x34 written to the low port
  // becomes 0x8034.
  uint16_t next = port == kPortEmsRegisterLow ? static_cast<uint16_t>((old & 0xFF00) | v)
                                              : static_cast<uint16_t>((old & 0x00FF) | v << 8);
  if (next != old) {
    int select = Manager.EmsControl >> kEmsFrameShift;
    if (r >= 8 && select == 3) {
      CpuStatus = scIllegalIO;
      return true;
    }
    // The reverse of EmsRegisterOfPage: register 9 with frame select 1 is page 53. While EMS is
    // off the page simply returns to its bank, and the stored register takes effect when EMS is
    // switched on.
    int p = r < 8 ? 32 + r : 48 + 4 * select + (r & 3);
    UnmapPage(p);
    Manager.EmsFrameRegisters[r] = next;
    if (Alive()) RemapEmsPage(p);
  }
  Latches()[port] = v;
  return true;
}

bool WriteChipSelectPort(uint16_t port, uint8_t value) {
  uint8_t v = value & PortWriteMaskOf(port);
  if (v == Latches()[port]) return true;
  // A new row or flash window can move any address to another chip select, so the whole space is
  // remapped. The cache is emptied too, as its slots are found by chip select and offset, and the
  // same chip data may now be reached under another pair.
  UnmapAll();
  if (!Alive()) return true;
  CacheFlush();
  Latches()[port] = v;
  Manager.ChipSelectControl = Latches()[kPortChipSelectSize];
  Manager.FlashWindowRegister =
      static_cast<uint16_t>(Latches()[kPortFlashWindowHigh] << 8 | Latches()[kPortFlashWindowLow]);
  MapAll();
  return true;
}

}  // namespace

Resolved ResolveChipSelect(uint32_t a) {
  uint32_t b = a & kChipAddressBits;
  // Tested before the row and the window, so neither can cover INSIDE.
  if ((b & ~(kInsideSize - 1)) == kInsideBase) return {kChipSelectInside, b - kInsideBase};
  Resolved r{kChipSelectUnassigned, kUnassignedOffset};
  if (b < kFirstMegabyte) {
    const uint32_t* row = kChipSelectSizeTable[Manager.ChipSelectControl >> kChipSelectRowShift];
    uint32_t start = 0;
    for (int cs = 0; cs < kFirstHighChipSelect; ++cs) {
      // Walks the sizes until the address falls inside one. In row 0, 0xA0000 lies past CS0, which
      // ends at 0x80000, and gives CS1 with offset 0x20000. A size of 0 can't match. Rows 1 and 2
      // end at 0xE0000, so the 64 KB below INSIDE stay unassigned.
      if (start + row[cs] > b) {
        r = {cs, b - start};
        break;
      }
      start += row[cs];
    }
    if (r.ChipSelect == kChipSelectUnassigned) return r;
  } else {
    r = {static_cast<int32_t>(b >> kHighChipSelectShift) + kFirstHighChipSelect,
         b & (kHighChipSelectSpan - 1)};
  }
  uint16_t fw = Manager.FlashWindowRegister;
  if (fw & kFlashWindowEnable) {
    int n = (fw >> kFlashWindowCsShift) & kFlashWindowFieldBits;
    int windowCs = n <= 5 ? n : n + 3;  // 6: CS9, 7: CS10
    if (windowCs == r.ChipSelect) {
      // The size doubles from 512 KB: field 2 gives 0x200000, field 5 gives 16 MB, and larger
      // fields are held at 16 MB.
      uint32_t g = 0x80000u << ((fw >> kFlashWindowSizeShift) & kFlashWindowFieldBits);
      if (g > 0x1000000) g = 0x1000000;
      // The first megabyte belongs to the row, so CS4 offsets start at 0x100000 and its window is
      // also measured from there. With a 0x80000 window, offset 0x120000 is inside. Only the chip
      // select changes; the offset is kept.
      if (r.Offset < g || (r.ChipSelect == 4 && r.Offset - 0x100000 < g))
        r.ChipSelect = kChipSelectFlash;
    }
  }
  return r;
}

// An alias leads to its owner, and a cached owner to its slot. For an uncached owner 2 the result
// is 0x8000; if slot 3 holds it, 0x10C000.
uint32_t HostOffsetOf(int p) {
  const PageDescriptor& d = Manager.Pages[p];
  int owner = (d.Alias == kAliasLone || d.Alias == kAliasUnmapped) ? p : d.Alias;
  const PageDescriptor& o = Manager.Pages[owner];
  if (o.InCache) return kSlotBase + static_cast<uint32_t>(o.CacheSlot) * kPageSize;
  return static_cast<uint32_t>(owner) * kPageSize;
}

// Redoes all 64 pages, since a change to one owner or alias also changes what the others in its
// group point to.
void RebuildFast() {
  ++MemifMapChanges;
  for (int p = 0; p < kPageCount; ++p) {
    FastPage& f = Manager.Fast[p];
    f = FastPage{nullptr, nullptr, &kNeverStatus, 0};
    const PageDescriptor& d = Manager.Pages[p];
    if (!Manager.HostMemory || d.Alias == kAliasUnmapped) continue;
    int owner = d.Alias == kAliasLone ? p : d.Alias;
    const PageDescriptor& o = Manager.Pages[owner];
    // Routed and procedure pages keep null pointers, which sends each access down the full path.
    if (!IsImagePage(o)) continue;
    f.ImageOffset = HostOffsetOf(p);
    f.Read = Manager.HostMemory + f.ImageOffset;
    int32_t cs = ImageChipSelect(o);
    const ChipAccess* a = cs >= 0 ? &Manager.Access[cs] : nullptr;
    if (a && a->StatusFlag) f.Status = a->StatusFlag;
    // Stores get a shortcut only if the page is writable and its chip has no access procedure;
    // otherwise they must take the full path, even where reads are direct.
    if (!o.ReadOnly && !(a && a->Proc)) f.Write = f.Read;
  }
}

namespace {

// Bits above the chip address bits do not reach the chips: pages whose
// bases differ only there show the same memory and must share one copy.
// Makes page p an alias of the first mapped page at its base, if any.
bool MapAsAlias(int p, uint32_t base) {
  PageDescriptor& d = Manager.Pages[p];
  for (int q = 0; q < kPageCount; ++q) {
    PageDescriptor& qd = Manager.Pages[q];
    if (q == p || qd.Alias == kAliasUnmapped) continue;
    if ((qd.PhysBase & kChipAddressBits) != (base & kChipAddressBits)) continue;
    const int owner = qd.Alias == kAliasLone ? q : qd.Alias;
    // The first alias turns a lone page into an owner, marked by its own number. UnmapPage relies
    // on this to tell an owner from a lone page.
    if (qd.Alias == kAliasLone) qd.Alias = static_cast<uint16_t>(q);
    d.Alias = static_cast<uint16_t>(owner);
    // Copies the PageMapping part alone, so that this page keeps its own register value, EMS flag
    // and physical base.
    static_cast<PageMapping&>(d) = Manager.Pages[owner];
    return true;
  }
  return false;
}

// A chip page with access procedures of its own (the plug-in's), when the
// chip select offers them at this offset; a miss is remembered per page.
bool MapThroughProcedure(PageDescriptor& d, const Resolved& r) {
  const int32_t c = r.ChipSelect;
  const uint32_t block = r.Offset / kPageSize;
  const bool memo = block < kMemoBlocks && Manager.NoProcMemo[c][block];
  if (memo || !Manager.Callbacks.getChipProcInfoEx) return false;
  FlashAccessProcFn cpu = nullptr, dbg = nullptr;
  int32_t handle = -1;
  uint32_t loadOffset = r.Offset, programArea = 0;
  Manager.Callbacks.getChipProcInfoEx(c, &cpu, &dbg, &handle, &loadOffset, &programArea);
  if (!cpu) {
    if (block < kMemoBlocks) Manager.NoProcMemo[c][block] = 1;
    return false;
  }
  d.Chip = c;
  // The callback may replace loadOffset with the start of its range, and the difference is the
  // page's place in it: offset 0x24000 with load offset 0x20000 gives 0x4000. If it leaves the
  // value alone, the base is 0.
  d.ProcOffsetBase = static_cast<int32_t>(r.Offset - loadOffset);
  d.CpuProc = cpu;
  d.DebugProc = dbg;
  d.Handle = handle;
  d.FlashProc = 1;
  d.Alias = kAliasLone;
  RebuildFast();
  return true;
}

// A page routed to the emulator's memory-port callbacks (getMemPort and its
// writer), for a chip select whose data they answer.
void MapAsRoutedPage(PageDescriptor& d, const Resolved& r) {
  // CpuProc stays null from ClearDescriptor, which sets such a page apart from one with procedures
  // of its own.
  d.Chip = r.ChipSelect;
  d.ProcOffsetBase = static_cast<int32_t>(r.Offset);
  d.Alias = kAliasLone;
  RebuildFast();
}

// A page whose chip page a cache slot holds.
bool MapFromCache(int p, const Resolved& r) {
  const int32_t slot = CacheLookup(r.ChipSelect, r.Offset);
  if (slot < 0) return false;
  PageDescriptor& d = Manager.Pages[p];
  const CacheSlot& s = Manager.Slots[slot];
  // From here HostOffsetOf leads to the slot, and the page's own place in HostMemory is not used.
  d.InCache = 1;
  d.CacheSlot = slot;
  d.ReadOnly = s.ReadOnly;
  d.FlashProc = s.FlashProc;
  d.ChipOffset = s.Offset;
  d.Chip = ImageChip(s.ChipSelect);
  d.Alias = kAliasLone;
  RebuildFast();
  VramTestPage(p);
  return true;
}

}  // namespace

// Expects an unmapped page whose RegisterValue and EmsMapped are already set. Sources are tried in
// order: another page with the same memory, a chip procedure, the memory ports, the cache, and
// last a load through getChipDataEx. INSIDE and unassigned space go from the alias test straight
// to the load.
void MapPage(int p) {
  PageDescriptor& d = Manager.Pages[p];
  uint32_t base = PagePhysicalBase(d, p);
  d.PhysBase = base;
  if (MapAsAlias(p, base)) {
    RebuildFast();
    return;
  }
  // The page stays unmapped until it is complete: a callback below that
  // looks at it meets the fatal stop, and the write-back on that path does
  // not take the bytes of its host place for the new chip page.
  ClearDescriptor(d);
  Resolved r = ResolveChipSelect(base);
  d.ResolvedCs = r.ChipSelect;
  d.ResolvedOffset = r.Offset;
  int32_t c = r.ChipSelect;
  if (c >= 0) {
    if (MapThroughProcedure(d, r)) return;
    if (Manager.MemPortMark[c] == c) {
      MapAsRoutedPage(d, r);
      return;
    }
    if (Manager.CacheOn && MapFromCache(p, r)) return;
  }
  uint8_t* place = Manager.HostMemory + static_cast<uint32_t>(p) * kPageSize;
  int32_t readOnly = 0;
  int32_t answer = 0;
  if (Manager.Callbacks.getChipDataEx)
    answer = Manager.Callbacks.getChipDataEx(place, CallbackChipSelect(c), r.Offset, kPageSize,
                                             &readOnly);
  else
    std::memset(place, 0xFF, kPageSize);
  // The callback may have shut the manager down, and then place points to freed memory.
  if (!Alive()) return;
  // A nonzero answer marks the whole chip select as routed until the next reset or shutdown, so
  // its later pages are not loaded first.
  if (answer != 0 && c >= 0) {
    Manager.MemPortMark[c] = c;
    MapAsRoutedPage(d, r);
    return;
  }
  // InCache stays 0, so the page goes on using its own bytes beside the slot. PreservePage and
  // WritePagesBack therefore look the slot up again.
  if (c >= kFirstHighChipSelect && Manager.CacheOn) CacheStore(c, r.Offset, p, readOnly);
  d.ReadOnly = readOnly != 0;
  if (c >= 0) {
    d.Chip = ImageChip(c);
    d.ChipOffset = static_cast<int32_t>(r.Offset);
    d.FlashProc = Manager.Access[c].FlashProc;
  } else {
    d.ChipOffset = static_cast<int32_t>(r.Offset);
  }
  d.Alias = kAliasLone;
  RebuildFast();
  VramTestPage(p);
}

void UnmapPage(int p) {
  PageDescriptor& d = Manager.Pages[p];
  if (d.Alias == kAliasUnmapped) return;
  if (d.Alias == kAliasLone) {
    // Comes before PreservePage, while the descriptor still tells where the bytes are.
    VramForgetRegion(HostOffsetOf(p));
    PreservePage(p);
    d.Alias = kAliasUnmapped;
  } else if (d.Alias == p) {
    // An owner that leaves hands its bytes to its highest alias. If page 2 owns for 10 and 42,
    // they move from 0x8000 to 0xA8000 and both pages get Alias 42; a single heir becomes lone.
    // Nothing goes to the chip, as the memory is still mapped. Cached bytes stay in their slot and
    // need no copy.
    int k = -1, count = 0;
    for (int q = 0; q < kPageCount; ++q) {
      if (q != p && Manager.Pages[q].Alias == p) {
        k = q;
        ++count;
      }
    }
    uint32_t region = HostOffsetOf(p);
    VramForgetRegion(region);
    if (k >= 0) {
      if (IsImagePage(d) && !d.InCache)
        std::memcpy(Manager.HostMemory + static_cast<uint32_t>(k) * kPageSize,
                    Manager.HostMemory + region, kPageSize);
      if (count == 1) {
        Manager.Pages[k].Alias = kAliasLone;
      } else {
        for (int q = 0; q < kPageCount; ++q)
          if (Manager.Pages[q].Alias == p) Manager.Pages[q].Alias = static_cast<uint16_t>(k);
      }
      // Must follow the loop above, which also matches page p itself and gives it the new owner's
      // number.
      d.Alias = kAliasUnmapped;
      RebuildFast();
      if (IsImagePage(Manager.Pages[k])) VramTestPage(k);
    } else {
      PreservePage(p);
      d.Alias = kAliasUnmapped;
    }
  } else {
    // An alias has no bytes of its own, so nothing is saved. When the last one leaves, the owner
    // becomes lone again.
    int o = d.Alias;
    d.Alias = kAliasUnmapped;
    bool others = false;
    for (int q = 0; q < kPageCount; ++q)
      if (q != p && q != o && Manager.Pages[q].Alias == o) others = true;
    if (!others) Manager.Pages[o].Alias = kAliasLone;
  }
  RebuildFast();
}

[[noreturn]] void FatalUnmapped() {
  // If the write-back below meets an unmapped page itself, the second entry skips the saving and
  // goes straight to the handler instead of recursing.
  if (!Manager.InFatal) {
    Manager.InFatal = 1;
    // Nothing may be lost on the way out: every page and slot, then every
    // flash chip, reaches its file before the message.
    MemShutdown();
    for (int h = 0; h < kFlashMaxChips; ++h) FlashFlush(h);
  }
  FatalHandler(kMemFatalText);
  std::exit(1);
}

void SetRecencyCounterForTest(int32_t value) {
  Manager.RecencyCounter = value;
}

}  // namespace memmgr

using namespace memmgr;

// Null brings back the default handler. The returned handler is never null and can be passed in
// again to restore it.
MemFatalHandler MemSetFatalHandler(MemFatalHandler handler) {
  MemFatalHandler old = FatalHandler;
  FatalHandler = handler ? handler : DefaultFatalHandler;
  return old;
}

void MemInit(uint8_t useCache, const MemoryCallbacks& callbacks) {
  Manager.Callbacks = callbacks;
  if (!Manager.Callbacks.ioPortImage) Manager.Callbacks.ioPortImage = FallbackLatches;
  Manager.CacheOn = useCache != 0;
  MemReset();
}

void MemReset() {
  if (!Manager.Callbacks.ioPortImage) Manager.Callbacks.ioPortImage = FallbackLatches;
  // The old memory is dropped without a write-back; a caller that wants to keep changes runs
  // MemShutdown or MemWriteBack first.
  std::free(Manager.HostMemory);
  Manager.HostSize = Manager.CacheOn ? kHostSizeCached : kHostSizePlain;
  Manager.HostMemory = static_cast<uint8_t*>(std::malloc(Manager.HostSize));
  if (!Manager.HostMemory) {
    std::fprintf(stderr, "corvium: out of memory for the emulated address space\n");
    std::exit(1);
  }
  Manager.InFatal = 0;
  Manager.ShuttingDown = 0;
  CacheReset();
  std::memset(Manager.NoProcMemo, 0, sizeof Manager.NoProcMemo);
  for (int32_t& m : Manager.MemPortMark) m = -1;
  // The latches of the memory-control ports; those of the EMS register pair
  // only echo the frame registers, which are cleared below.
  uint8_t* l = Latches();
  for (const PortRow& row : kPortTable)
    if (row.write == PortWrite::kMemoryManager && row.number != kPortEmsRegisterLow &&
        row.number != kPortEmsRegisterHigh)
      l[row.number] = 0;
  Manager.FlashWindowRegister = 0;
  Manager.ChipSelectControl = 0;
  Manager.EmsControl = 0;
  std::memset(Manager.EmsFrameRegisters, 0, sizeof Manager.EmsFrameRegisters);
  // Every page must be unmapped before MapAll, or MapAsAlias would match descriptors from before
  // the reset.
  for (PageDescriptor& d : Manager.Pages) {
    d = PageDescriptor{};
    ClearDescriptor(d);
    d.Alias = kAliasUnmapped;
  }
  VramReset();
  FetchChipAccessTable();
  RebuildFast();
  MapAll();
}

void MemWriteBack() {
  if (!Manager.HostMemory || Manager.ShuttingDown) return;
  WritePagesBack();
  CacheWriteBack();
}

int MemShutdown() {
  if (!Manager.HostMemory || Manager.ShuttingDown) return 1;
  // Makes a nested MemShutdown or MemWriteBack, called from a write-back callback, return at once.
  Manager.ShuttingDown = 1;
  WritePagesBack();
  CacheFlush();
  std::memset(Manager.NoProcMemo, 0, sizeof Manager.NoProcMemo);
  for (int32_t& m : Manager.MemPortMark) m = -1;
  CacheReset();
  std::free(Manager.HostMemory);
  Manager.HostMemory = nullptr;
  VramReset();
  // With HostMemory null this clears every shortcut, so that none still points into the freed
  // block.
  RebuildFast();
  Manager.ShuttingDown = 0;
  return 1;
}

bool MemPortWrite(uint16_t port, uint8_t value) {
  if (!Manager.HostMemory) return false;
  switch (port) {
    case kPortBank0Low:
    case kPortBank1Low:
    case kPortBank2Low:
    case kPortBank3Low:
    case kPortBank4Low:
    case kPortBank5Low:
    case kPortBank6Low:
    case kPortBank0High:
    case kPortBank1High:
    case kPortBank2High:
    case kPortBank3High:
    case kPortBank4High:
    case kPortBank5High:
    case kPortBank6High: return WriteBankPort(port, value);
    // Only opens or closes the EMS ports to writes; pages already mapped through EMS stay as they
    // are.
    case kPortMemoryExtension: Latches()[port] = value & PortWriteMaskOf(port); return true;
    case kPortEmsControl: WriteEmsControl(value); return true;
    case kPortEmsSelect:
      // Selecting a frame register moves no page; it decides which register the next data port
      // access reaches.
      if (ExtensionEnabled()) Latches()[port] = value & PortWriteMaskOf(port);
      return false;
    case kPortEmsRegisterLow:
    case kPortEmsRegisterHigh: return WriteEmsRegister(port, value);
    case kPortChipSelectSize:
    case kPortFlashWindowLow:
    case kPortFlashWindowHigh: return WriteChipSelectPort(port, value);
    default: return false;
  }
}

bool MemPortRead(uint16_t port, uint8_t* value) {
  if (port != kPortEmsRegisterLow && port != kPortEmsRegisterHigh) return false;
  // Read from the frame registers, because the data port latches hold the last bytes written,
  // perhaps for another selection. A null value pointer still gets true for these two ports.
  uint16_t reg =
      Manager.EmsFrameRegisters[EmsRegisterIndex(Latches() ? Latches()[kPortEmsSelect] : 0)];
  if (value) *value = static_cast<uint8_t>(port == kPortEmsRegisterLow ? reg : reg >> 8);
  return true;
}

void PhysicalToChipSelect(uint32_t physical, int32_t* chipSelect, uint32_t* offset) {
  Resolved r = ResolveChipSelect(physical);
  if (chipSelect) *chipSelect = r.ChipSelect;
  if (offset) *offset = r.Offset;
}

void GetPageRegisterValue(uint16_t segment, uint16_t offset, uint16_t* value, int32_t* emsMapped) {
  // Wraps at 1 MB as the address space does: FFFF:0010 gives 0x100000, which becomes 0 and so page
  // 0.
  uint32_t linear = (static_cast<uint32_t>(segment) * 16 + offset) & 0xFFFFF;
  const PageDescriptor& d = Manager.Pages[linear >> 14];
  if (value) *value = d.RegisterValue;
  if (emsMapped) *emsMapped = d.EmsMapped;
}

void GetEmsFrameRegisters(int32_t* registers12) {
  if (!registers12) return;
  for (int i = 0; i < 12; ++i) registers12[i] = Manager.EmsFrameRegisters[i];
}
