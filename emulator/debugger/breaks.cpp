/*
 * Maintains one sorted table per breakpoint kind together with the summaries that let the run loop
 * skip most scans: the armed range, the page-offset bits and the mask of armed kinds. Changes to
 * entries end in UpdateArmedRange, which rebuilds the summaries of that kind and marks the window
 * cache stale. Code that alters a table by another path has to do the same, or the filters would
 * miss an armed entry.
 */
#include "breaks.h"

#include <algorithm>
#include <cstring>

BreakEntry BreakTables[kBreakKinds][kMaxBreakEntries];
int32_t BreakCounts[kBreakKinds];
uint32_t BreakArmedLow[kBreakKinds] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
uint32_t BreakArmedHigh[kBreakKinds];
uint64_t BreakOffsetBits[kBreakKinds][kBreakPageOffsets / 64];
uint8_t BreakArmedKinds;
// Worked out at the first look.
BreakWindowCache BreakWindows;

void InvalidateBreakWindows() {
  BreakWindows.Spoiled = 1;
}

namespace {

int FindEntry(int kind, const TBreakPointList* item) {
  for (int i = 0; i < BreakCounts[kind]; ++i)
    if (BreakTables[kind][i].Item == item) return i;
  return -1;
}

// Guards the array index: Kind may come straight from a project file.
bool ValidKind(int32_t kind) {
  return kind >= kBkProgram && kind <= kBkMemWrite;
}

// Rebuilt from nothing because several entries can share one bit, so disabling one of them cannot
// simply clear it.
void UpdateArmedRange(int kind) {
  uint32_t low = UINT32_MAX, high = 0;
  uint64_t* bits = BreakOffsetBits[kind];
  std::memset(bits, 0, sizeof BreakOffsetBits[kind]);
  for (int i = 0; i < BreakCounts[kind]; ++i) {
    const BreakEntry& e = BreakTables[kind][i];
    if (!e.Enabled) continue;
    low = std::min(low, e.Physical);
    high = std::max(high, e.Physical);
    const bool linear = kind == kBkProgram && e.Logical;
    if (!linear && e.Physical == 0) {
      std::memset(bits, 0xFF, sizeof BreakOffsetBits[kind]);
      continue;
    }
    // Linear 12350 hexadecimal keeps 2350 as its page offset, which is bit 16 of word 141.
    const uint32_t k = (linear ? e.Linear : e.Physical) & (kBreakPageOffsets - 1);
    bits[k >> 6] |= uint64_t{1} << (k & 63);
  }
  BreakArmedLow[kind] = low;
  BreakArmedHigh[kind] = high;
  // One armed entry is enough for low <= high; a logical program entry, whose Physical is 0, gives
  // the range 0 to 0.
  if (low <= high) {
    BreakArmedKinds = static_cast<uint8_t>(BreakArmedKinds | 1u << kind);
  } else {
    BreakArmedKinds = static_cast<uint8_t>(BreakArmedKinds & ~(1u << kind));
  }
  InvalidateBreakWindows();
}

}  // namespace

bool AddBreakEntry(TBreakPointList* item) {
  if (!ValidKind(item->Kind)) return false;
  const int kind = item->Kind;
  if (BreakCounts[kind] >= kMaxBreakEntries) return false;
  BreakEntry& e = BreakTables[kind][BreakCounts[kind]];
  e = BreakEntry{};
  e.Enabled = item->Enabled ? 1 : 0;
  e.Logical = item->Logical ? 1 : 0;
  const uint32_t linear = uint32_t{item->Segment} * 16u + item->Offset;
  // Physical 0 sorts logical entries to the front, where CheckProgramBreak reaches them before it
  // stops at the first larger physical address.
  if (kind == kBkProgram) {
    e.Physical = e.Logical ? 0 : item->Physical;
    e.Linear = linear;
  } else {
    e.Physical = item->Physical;
    e.Linear = e.Logical ? linear : 0;
  }
  e.Segment = item->Segment;
  e.Offset = item->Offset;
  e.Item = item;
  std::strncpy(e.Comment, item->Comment.c_str(), sizeof e.Comment - 1);
  e.Comment[sizeof e.Comment - 1] = '\0';
  ++BreakCounts[kind];
  SortBreakTable(kind);
  return true;
}

// Ascending physical order; an exchange that would put two logical entries
// out of linear order is undone, so the logical program entries (physical 0)
// stay first in the order they were added.
void SortBreakTable(int kind) {
  UpdateArmedRange(kind);
  BreakEntry* t = BreakTables[kind];
  for (int last = BreakCounts[kind] - 1; last > 0; --last) {
    for (int i = 0; i < last; ++i) {
      if (t[i].Physical <= t[i + 1].Physical) continue;
      std::swap(t[i], t[i + 1]);
      if (t[i].Logical && t[i + 1].Logical && t[i].Linear > t[i + 1].Linear)
        std::swap(t[i], t[i + 1]);
    }
  }
}

void RemoveBreakEntry(TBreakPointList* item) {
  if (!ValidKind(item->Kind)) return;
  const int kind = item->Kind;
  const int i = FindEntry(kind, item);
  if (i < 0) return;
  for (int k = i; k + 1 < BreakCounts[kind]; ++k) BreakTables[kind][k] = BreakTables[kind][k + 1];
  --BreakCounts[kind];
  // Vacated slots are zeroed so that no pointer to the removed item stays behind.
  for (int k = BreakCounts[kind]; k < kMaxBreakEntries; ++k) BreakTables[kind][k] = BreakEntry{};
  SortBreakTable(kind);
}

void SetBreakEntryEnabled(TBreakPointList* item, bool enabled) {
  if (!ValidKind(item->Kind)) return;
  const int i = FindEntry(item->Kind, item);
  if (i >= 0) BreakTables[item->Kind][i].Enabled = enabled ? 1 : 0;
  // The order does not depend on Enabled, so the summaries are renewed without sorting.
  UpdateArmedRange(item->Kind);
}

void ClearBreakTables() {
  std::memset(BreakTables, 0, sizeof BreakTables);
  std::memset(BreakCounts, 0, sizeof BreakCounts);
  for (int kind = 0; kind < kBreakKinds; ++kind) UpdateArmedRange(kind);
}
