// The page cache of chip pages of chip selects 4 and above, and the VRAM
// window that forwards stores into the LCD controller's video memory.
#include <algorithm>
#include <cstring>

#include "memmgr_internal.h"

namespace memmgr {

namespace {

uint8_t* SlotData(int32_t slot) {
  return Manager.HostMemory + kSlotBase + static_cast<uint32_t>(slot) * kPageSize;
}

void Renumber() {
  int32_t order[kSlotCount];
  int n = 0;
  for (int i = 0; i < kSlotCount; ++i)
    if (Manager.Slots[i].State == kSlotHolds) order[n++] = i;
  std::stable_sort(order, order + n, [](int32_t a, int32_t b) {
    return Manager.Slots[a].Stamp < Manager.Slots[b].Stamp;
  });
  for (int i = 0; i < n; ++i) Manager.Slots[order[i]].Stamp = i;
  Manager.RecencyCounter = n;
}

// Every hit draws a stamp as well as every store, so the renumbering is
// done here: a program that only switches between banks already in the
// cache would otherwise run the counter past its range.
int32_t NextStamp() {
  if (Manager.RecencyCounter > kRenumberThreshold) Renumber();
  return Manager.RecencyCounter++;
}

void PutSlot(int32_t slot) {
  const CacheSlot& s = Manager.Slots[slot];
  if (Manager.Callbacks.putChipDataEx)
    Manager.Callbacks.putChipDataEx(SlotData(slot), static_cast<uint32_t>(s.ChipSelect),
                                    static_cast<uint32_t>(s.Offset), kPageSize);
}

// The slot's page to its chip, and the slot no longer found for it.
void WriteBackSlot(int32_t slot) {
  PutSlot(slot);
  const CacheSlot& s = Manager.Slots[slot];
  if (int32_t* e = CacheIndexEntry(s.ChipSelect, static_cast<uint32_t>(s.Offset))) *e = -1;
}

// Page offsets within the physical range of a page, or -1.
int64_t InPage(uint32_t physical, uint32_t base) {
  return physical - base < kPageSize ? static_cast<int64_t>(physical - base) : -1;
}

}  // namespace

int32_t* CacheIndexEntry(int32_t cs, uint32_t offset) {
  if (cs < 0 || cs >= kChipSelects) return nullptr;
  uint32_t i = offset >> 14;
  if (i >= kIndexPerChipSelect) return nullptr;
  return &Manager.CacheIndex[cs][i];
}

void CacheReset() {
  Manager.RecencyCounter = 0;
  for (auto& row : Manager.CacheIndex)
    for (int32_t& e : row) e = -1;
  for (CacheSlot& s : Manager.Slots) s = CacheSlot{kSlotFree, -1, 0, 0, 0, 0, 0, 0};
}

int32_t CacheLookup(int32_t cs, uint32_t offset) {
  if (!Manager.CacheOn) return -1;
  int32_t* e = CacheIndexEntry(cs, offset & ~(kPageSize - 1));
  if (!e || *e < 0) return -1;
  CacheSlot& s = Manager.Slots[*e];
  s.Stamp = NextStamp();
  s.InUse = 1;
  return *e;
}

void CacheStore(int32_t cs, uint32_t offset, int page, int32_t readOnly) {
  if (!Manager.CacheOn) return;
  int32_t* entry = CacheIndexEntry(cs, offset);
  if (!entry) return;
  if (Manager.RecencyCounter > kRenumberThreshold) Renumber();
  if (*entry >= 0) {
    CacheSlot& s = Manager.Slots[*entry];
    s.UseCount++;
    s.Stamp = NextStamp();
    return;
  }
  int32_t victim = -1;
  for (int32_t i = 0; i < kSlotCount; ++i) {
    const CacheSlot& s = Manager.Slots[i];
    if (s.State == kSlotFree) {
      victim = i;
      break;
    }
    if (!s.InUse && (victim < 0 || s.Stamp < Manager.Slots[victim].Stamp)) victim = i;
  }
  if (victim < 0) return;
  CacheSlot& v = Manager.Slots[victim];
  if (v.State == kSlotHolds)
    WriteBackSlot(victim);
  else
    v.InUse = 0;
  if (!Manager.HostMemory) return;
  v.ChipSelect = cs;
  v.Offset = static_cast<int32_t>(offset);
  v.State = kSlotHolds;
  v.UseCount = 1;
  v.Stamp = NextStamp();
  v.ReadOnly = readOnly != 0;
  v.FlashProc = Manager.Access[cs].FlashProc;
  std::memcpy(SlotData(victim), Manager.HostMemory + static_cast<uint32_t>(page) * kPageSize,
              kPageSize);
  *entry = victim;
}

void CacheRelease(int32_t slot, int pageWithOwnData) {
  if (slot < 0 || slot >= kSlotCount) return;
  if (pageWithOwnData >= 0)
    std::memcpy(SlotData(slot),
                Manager.HostMemory + static_cast<uint32_t>(pageWithOwnData) * kPageSize, kPageSize);
  Manager.Slots[slot].InUse = 0;
}

void CacheFlush() {
  for (int32_t i = 0; i < kSlotCount; ++i) {
    if (!Manager.HostMemory) return;
    CacheSlot& s = Manager.Slots[i];
    if (Manager.CacheOn && s.State == kSlotHolds) WriteBackSlot(i);
    s.State = kSlotFree;
    s.ChipSelect = -1;
    s.InUse = 0;
  }
}

void CacheWriteBack() {
  for (int32_t i = 0; i < kSlotCount && Manager.HostMemory; ++i)
    if (Manager.CacheOn && Manager.Slots[i].State == kSlotHolds) PutSlot(i);
}

// ---------------------------------------------------------------------------
// VRAM window: the LCD controller's video memory as offsets in HostMemory,
// either one run or split over two pages of the image.

void VramUpdateBounds() {
  VramWindow& w = Manager.Vram;
  if (!w.FirstKnown || !w.LastKnown || (w.Contiguous && w.First > w.Last)) {
    w.Lo = 1;
    w.Hi = 0;
  } else if (w.Contiguous) {
    w.Lo = w.First;
    w.Hi = w.Last;
  } else {
    w.Lo = std::min(w.First, w.Last & ~(kPageSize - 1));
    w.Hi = std::max(w.First | (kPageSize - 1), w.Last);
  }
}

void VramReset() {
  Manager.Vram = VramWindow{0, 0, 1, 0, 0, 1, 0, 0, 0, 0};
  VramUpdateBounds();
}

void WatchVramWrite(uint32_t at, uint8_t value) {
  const VramWindow& w = Manager.Vram;
  if (at < w.Lo || at > w.Hi || !Manager.Callbacks.localWriteVramEx) return;
  if (w.Contiguous) {
    Manager.Callbacks.localWriteVramEx(at - w.First, value);
    return;
  }
  // Split: the first part runs to the end of its page, the second part
  // continues the VRAM offsets from the start of the last byte's page.
  uint32_t firstPageEnd = w.First | (kPageSize - 1);
  uint32_t lastPageStart = w.Last & ~(kPageSize - 1);
  if (at >= w.First && at <= firstPageEnd)
    Manager.Callbacks.localWriteVramEx(at - w.First, value);
  else if (at >= lastPageStart && at <= w.Last)
    Manager.Callbacks.localWriteVramEx(at - lastPageStart + (firstPageEnd + 1 - w.First), value);
}

namespace {

void PushWindow() {
  VramUpdateBounds();
  const VramWindow& w = Manager.Vram;
  if (!w.Contiguous || w.Lo > w.Hi || !Manager.HostMemory) return;
  for (uint32_t at = w.First; at <= w.Last && at < Manager.HostSize; ++at)
    WatchVramWrite(at, Manager.HostMemory[at]);
}

}  // namespace

void VramForgetRegion(uint32_t region) {
  VramWindow& w = Manager.Vram;
  if (w.FirstKnown && w.First - region < kPageSize) w.FirstKnown = 0;
  if (w.LastKnown && w.Last - region < kPageSize) w.LastKnown = 0;
  VramUpdateBounds();
}

void VramTestPage(int p) {
  if (!Manager.HostMemory) return;
  const PageDescriptor& d = Manager.Pages[p];
  VramWindow& w = Manager.Vram;
  int32_t cs = d.ResolvedCs;
  uint32_t start = 0, count = 0;
  int64_t s = -1, e = -1;
  if (Manager.Callbacks.getMemoryTypeEx && cs != kChipSelectUnassigned &&
      Manager.Callbacks.getMemoryTypeEx(cs, d.ResolvedOffset, kPageSize, &start, &count) &&
      count != 0) {
    s = InPage(start, d.PhysBase);
    e = InPage(start + count - 1, d.PhysBase);
  } else if (w.PhysKnown) {
    // Not reported for this page: it may still show an end of the known
    // area that the window lost when that end's page was unmapped.
    start = w.PhysStart;
    count = w.PhysCount;
    if (!w.FirstKnown) s = InPage(start, d.PhysBase);
    if (!w.LastKnown) e = InPage(start + count - 1, d.PhysBase);
  }
  if (s < 0 && e < 0) return;
  uint32_t host = HostOffsetOf(p);
  if (s >= 0) {
    w.First = host + static_cast<uint32_t>(s);
    w.FirstKnown = 1;
  }
  if (e >= 0) {
    w.Last = host + static_cast<uint32_t>(e);
    w.LastKnown = 1;
  }
  w.PhysStart = start;
  w.PhysCount = count;
  w.PhysKnown = 1;
  w.Contiguous = w.Last - w.First + 1 == count && w.First <= w.Last;
  PushWindow();
}

}  // namespace memmgr

using namespace memmgr;

void VramAreaCallback(int32_t startArg, int32_t countArg) {
  if (!Manager.HostMemory || countArg <= 0) return;
  uint32_t start = static_cast<uint32_t>(startArg);
  uint32_t count = static_cast<uint32_t>(countArg);
  uint32_t end = start + count - 1;
  int64_t first = -1, last = -1;
  for (int p = 0; p < kPageCount && (first < 0 || last < 0); ++p) {
    const PageDescriptor& d = Manager.Pages[p];
    if (d.Alias != kAliasLone && d.Alias != p) continue;
    if (d.Chip >= 0) continue;  // routed and plug-in pages hold no image bytes
    uint32_t host = HostOffsetOf(p);
    if (first < 0 && start - d.PhysBase < kPageSize) first = host + (start - d.PhysBase);
    if (last < 0 && end - d.PhysBase < kPageSize) last = host + (end - d.PhysBase);
  }
  VramWindow& w = Manager.Vram;
  if (first < 0 && last < 0) return;
  if (first >= 0 && last >= 0) {
    w.First = static_cast<uint32_t>(first);
    w.Last = static_cast<uint32_t>(last);
    w.Contiguous = w.Last - w.First + 1 == count && w.First <= w.Last;
  } else if (first >= 0) {
    w.First = static_cast<uint32_t>(first);
    w.Last = w.First | (kPageSize - 1);
    w.Contiguous = 1;
  } else {
    w.Last = static_cast<uint32_t>(last);
    w.First = w.Last & ~(kPageSize - 1);
    w.Contiguous = 1;
  }
  w.FirstKnown = w.LastKnown = 1;
  w.PhysStart = start;
  w.PhysCount = count;
  w.PhysKnown = 1;
  PushWindow();
}
