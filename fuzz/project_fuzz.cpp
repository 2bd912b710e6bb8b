// Arbitrary bytes as a project file: the shell's "GENERAL" keys are read
// with every other owner stubbed; the numbers must land in their ranges and
// a failed load must leave no project file name.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/prompts.h"
#include "project_file.h"

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string d = std::string(base) + "/project_fuzz.XXXXXX";
    if (!mkdtemp(d.data())) abort();
    return d;
  }();
  return dir;
}

struct Stubs : ProjectHooks {
  bool LoadConfigFile(IniFile&) override { return true; }
  bool StartKeyPlugin(const std::string&) override { return true; }
  void ClockSettingsRead() override {}
  void LoadTabletConfig(IniFile&) override {}
  bool InitViewMemPlugin(const std::string&) override { return true; }
  void TabColumnsRead() override {}
  void LoadFontConfig(IniFile&) override {}
  void LoadHistories(IniFile&) override {}
  void MemifReset() override {}
  void CloseKeyPlugin() override {}
  void DestroyViewMemPlugin() override {}
  void ClearAllChipData() override {}
  bool SaveConfigFile(IniFile&) override { return true; }
  void SaveWindows(IniFile&) override {}
  void SaveFontConfig(IniFile&) override {}
  void SaveTabletConfig(IniFile&) override {}
  void SaveHistories(IniFile&) override {}
};

struct Silent : Prompts {
  PromptAnswer Show(PromptKind, const std::string&, const std::string&, PromptButtons) override {
    return PromptAnswer::Ok;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = Dir() + "/p.tpx";
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  ProjectSettingsRecord s;
  Stubs hooks;
  Silent prompts;
  const bool ok = LoadProjectFile(file, s, hooks, prompts, {Dir(), Dir()});
  if (s.CLOCK < kClockMin || s.CLOCK > kClockMax) abort();
  if (s.LCDC_FREQ < kLcdcFreqMin || s.LCDC_FREQ > kLcdcFreqMax) abort();
  if (s.TABCOLUMNS < kTabColumnsMin || s.TABCOLUMNS > kTabColumnsMax) abort();
  if (ok != !s.ProjectFileName.empty()) abort();
  if (ok) SaveProjectFile(Dir() + "/saved.tpx", s, hooks, prompts, true);
  return 0;
}
