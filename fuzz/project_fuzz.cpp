// Arbitrary bytes as a project file: the shell's "GENERAL" keys are read
// with every other owner stubbed; the numbers must land in their ranges and
// a failed load must leave no project file name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/project_file.h"
#include "platform/base/prompts.h"
#include "scratch_dir.h"

namespace {

const std::string& Dir() {
  return ScratchDir("project_fuzz");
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
    return PromptAnswer::kOk;
  }
};

// Opening a project moves the process into the project's directory; the
// fuzzer reads its inputs by the names it was given, so each run goes back.
const std::filesystem::path& StartDir() {
  static const std::filesystem::path dir = std::filesystem::current_path();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartDir();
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
  std::filesystem::current_path(StartDir());
  return 0;
}
