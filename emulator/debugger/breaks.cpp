#include "breaks.h"

#include <cstring>

BreakEntry BreakTables[kBreakKinds][kMaxBreakEntries];
int32_t BreakCounts[kBreakKinds];

namespace {

int FindEntry(int kind, const TBreakPointList* item) {
  for (int i = 0; i < BreakCounts[kind]; ++i)
    if (BreakTables[kind][i].Item == item) return i;
  return -1;
}

bool ValidKind(int32_t kind) {
  return kind >= bkProgram && kind <= bkMemWrite;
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
  if (kind == bkProgram) {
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
  for (int k = BreakCounts[kind]; k < kMaxBreakEntries; ++k) BreakTables[kind][k] = BreakEntry{};
  SortBreakTable(kind);
}

void SetBreakEntryEnabled(TBreakPointList* item, bool enabled) {
  if (!ValidKind(item->Kind)) return;
  const int i = FindEntry(item->Kind, item);
  if (i >= 0) BreakTables[item->Kind][i].Enabled = enabled ? 1 : 0;
}

void ClearBreakTables() {
  std::memset(BreakTables, 0, sizeof BreakTables);
  std::memset(BreakCounts, 0, sizeof BreakCounts);
}
