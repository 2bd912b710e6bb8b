// Arbitrary bytes as a project file's BREAKPOINT sections: loaded, the
// tables checked (at most 16 per kind, in their sorted order), saved and
// loaded again, which must give the same rows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bplist.h"
#include "scratch_dir.h"

// Loading takes the stored physical addresses as they are; adding by hand
// (not done here) would translate through the memory map.
uint32_t MemifPhysicalAddress(uint16_t segment, uint16_t offset) {
  return uint32_t{segment} * 16u + offset;
}

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

const std::string& FilePath() {
  static const std::string path = ScratchDir("breakpoint_fuzz") + "/p.prj";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(FilePath().c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  static ScriptedPrompts prompts;
  static BreakPointEvents events;
  BreakPointList list(prompts, events);
  IniFile ini(FilePath());
  list.LoadBreakpoint(ini);
  Check(list.Count() <= kBreakSections);
  for (int kind = 0; kind < kBreakKinds; ++kind) {
    Check(BreakCounts[kind] >= 0 && BreakCounts[kind] <= kMaxBreakEntries);
    for (int i = 1; i < BreakCounts[kind]; ++i) {
      const BreakEntry& a = BreakTables[kind][i - 1];
      const BreakEntry& b = BreakTables[kind][i];
      Check(a.Physical <= b.Physical || (a.Logical && b.Logical));
    }
  }
  if (!list.SaveBreakpoint(ini)) return 0;
  // The rows as saved, kind by kind in table order (a new list clears the tables).
  std::vector<TBreakPointList> before;
  for (int kind = 0; kind < kBreakKinds; ++kind)
    for (int i = 0; i < BreakCounts[kind]; ++i) before.push_back(*BreakTables[kind][i].Item);
  BreakPointList again(prompts, events);
  again.LoadBreakpoint(IniFile(FilePath()));
  Check(again.Count() == static_cast<int>(before.size()));
  for (int i = 0; i < again.Count(); ++i) {
    const TBreakPointList& a = again.Row(i);
    const TBreakPointList& b = before[static_cast<size_t>(i)];
    Check(a.Segment == b.Segment && a.Offset == b.Offset && a.Physical == b.Physical &&
          a.Kind == b.Kind && a.Enabled == b.Enabled && a.Logical == b.Logical);
  }
  return 0;
}
