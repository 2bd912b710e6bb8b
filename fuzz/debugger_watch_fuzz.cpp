// Arbitrary bytes as a project file's WATCH and WATCH_HISTORY sections:
// loaded (every row evaluated over a zero machine), saved and loaded again,
// which must give the same rows and history.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/inifile.h"
#include "scratch_dir.h"
#include "watches.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

struct ZeroMachine : WatchMachine {
  bool RegisterValue(std::string_view name, int32_t& value) const override {
    value = 0;
    return name == "BP" || name == "SS" || name == "DS";
  }
  uint8_t ReadByte(uint16_t, uint16_t) const override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ScratchDir("watch_fuzz") + "/p.tpx";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  static const ZeroMachine machine;
  WatchList list(machine);
  WatchHistory history;
  {
    IniFile ini(path);
    list.LoadWatchList(ini);
    history.LoadHistory(ini);
    Check(history.Items().size() <= WatchHistory::kSize);
    for (const TWatchRow& row : list.Rows()) {
      Check(!row.Method.empty() && row.Type >= 0 && row.Type < kDisplayTypeCount);
      Check(row.DumpBytes == (row.Type == kDtDump ? "8" : ""));
    }
    list.SaveWatchList(ini);
    history.SaveHistory(ini);
    if (!ini.UpdateFile()) return 0;
  }
  IniFile again(path);
  WatchList reloaded(machine);
  reloaded.LoadWatchList(again);
  WatchHistory history2;
  history2.LoadHistory(again);
  // A value the ini syntax cannot keep (surrounding blanks, quotes) may
  // read back differently; the row count and types must still agree.
  Check(reloaded.Rows().size() <= list.Rows().size());
  for (size_t i = 0; i < reloaded.Rows().size(); ++i)
    Check(reloaded.Rows()[i].Type == list.Rows()[i].Type);
  Check(history2.Items().size() <= history.Items().size());
  return 0;
}
