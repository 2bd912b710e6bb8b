/*
 * Moves a project's settings between a record and one INI section, calling hooks in a fixed order
 * for the parts owned elsewhere. Loading advances step by step and notes which parts have begun,
 * so that a failure leaves through one lambda that undoes just those. Fields already read and the
 * changed working directory stay as they are after a failure. Saving hands over the keys first and
 * calls UpdateFile last.
 */
#include "core/project_file.h"

#include <algorithm>
#include <filesystem>

#include "core/helpers.h"
#include "platform/base/inifile.h"
#include "platform/base/prompts.h"

namespace {

constexpr const char* kGeneral = "GENERAL";

// An existing directory as it stands, else the fallback with its separator.
std::string DirectoryOr(const std::string& value, std::string fallback) {
  std::error_code ec;
  if (!value.empty() && std::filesystem::is_directory(value, ec)) return value;
  AddTrailingBackslash(fallback);
  return fallback;
}

bool IsFile(const std::string& path) {
  // With an error_code the query returns false for a path it cannot examine instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string InProjectDir(const std::string& currentDir, const std::string& name) {
  // An empty name stays empty and IsFile then refuses it, so a project without KeyConfig or
  // DispConfig fails to load.
  if (name.empty() || name.front() == '/') return name;
  std::string dir = currentDir;
  AddTrailingBackslash(dir);
  return dir + name;
}

bool LoadProjectFile(const std::string& fileName, ProjectSettingsRecord& s, ProjectHooks& hooks,
                     Prompts& prompts, const ProjectPlaces& places) {
  bool keyStarted = false, viewStarted = false, configRead = false;
  // `missing`: the name of the file that does not exist, as written.
  auto fail = [&](const std::string* missing) {
    if (missing) prompts.Error(kFileNotFoundText + *missing);
    if (viewStarted) hooks.DestroyViewMemPlugin();
    if (keyStarted) hooks.CloseKeyPlugin();
    if (configRead) hooks.ClearAllChipData();
    s.ProjectFileName.clear();
    prompts.Error(kFailLoadingText);
    return false;
  };
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) return fail(nullptr);
  IniFile ini(fileName);
  s.ProjectName = ini.ReadString(kGeneral, "ProjectName", "NO NAME");
  s.CurrentDir = DirectoryOr(ini.ReadString(kGeneral, "CurrentDir", ""), places.programDir);
  std::filesystem::current_path(s.CurrentDir, ec);
  s.SourceDir = DirectoryOr(ini.ReadString(kGeneral, "SourceDir", ""), places.homeDir);
  configRead = true;  // a reader that fails half-way may leave entries behind
  if (!hooks.LoadConfigFile(ini)) return fail(nullptr);
  const std::string key = ini.ReadString(kGeneral, "KeyConfig", "");
  if (!IsFile(InProjectDir(s.CurrentDir, key))) return fail(&key);
  s.KeyConfig = key;
  // Set before the call, so a key plug-in whose start fails is closed as well; viewStarted follows
  // the same rule.
  keyStarted = true;
  if (!hooks.StartKeyPlugin(InProjectDir(s.CurrentDir, key))) return fail(nullptr);
  // Out-of-range entries are pulled to the nearest limit: a CLOCK of 0 becomes 1 and 500 becomes
  // 100.
  s.CLOCK = std::clamp(ini.ReadInteger(kGeneral, "CLOCK", 10), kClockMin, kClockMax);
  s.LCDC_FREQ = std::clamp(ini.ReadInteger(kGeneral, "LCDC_FREQ", 70), kLcdcFreqMin, kLcdcFreqMax);
  hooks.ClockSettingsRead();
  const std::string disp = ini.ReadString(kGeneral, "DispConfig", "");
  if (!IsFile(InProjectDir(s.CurrentDir, disp))) return fail(&disp);
  s.DispConfig = disp;
  // Set before the remaining hooks run; a later failure clears it again.
  s.ProjectFileName = fileName;
  hooks.LoadTabletConfig(ini);
  viewStarted = true;
  if (!hooks.InitViewMemPlugin(InProjectDir(s.CurrentDir, disp))) return fail(nullptr);
  s.TABCOLUMNS =
      std::clamp(ini.ReadInteger(kGeneral, "TABCOLUMNS", 4), kTabColumnsMin, kTabColumnsMax);
  hooks.TabColumnsRead();
  hooks.LoadFontConfig(ini);
  hooks.LoadHistories(ini);
  hooks.MemifReset();
  return true;
}

bool SaveProjectFile(const std::string& fileName, const ProjectSettingsRecord& s,
                     ProjectHooks& hooks, Prompts& prompts, bool hasWindows) {
  // An empty name gives false with no message and no key written.
  if (fileName.empty()) return false;
  IniFile ini(fileName);
  ini.WriteString(kGeneral, "ProjectName", s.ProjectName);
  ini.WriteString(kGeneral, "CurrentDir", s.CurrentDir);
  ini.WriteString(kGeneral, "SourceDir", s.SourceDir);
  bool ok = hooks.SaveConfigFile(ini);
  ini.WriteString(kGeneral, "KeyConfig", s.KeyConfig);
  ini.WriteString(kGeneral, "DispConfig", s.DispConfig);
  if (hasWindows) hooks.SaveWindows(ini);
  hooks.SaveFontConfig(ini);
  ini.WriteInteger(kGeneral, "CLOCK", s.CLOCK);
  ini.WriteInteger(kGeneral, "LCDC_FREQ", s.LCDC_FREQ);
  ini.WriteInteger(kGeneral, "TABCOLUMNS", s.TABCOLUMNS);
  hooks.SaveTabletConfig(ini);
  hooks.SaveHistories(ini);
  // A failed SaveConfigFile does not stop the later writes, but UpdateFile is then skipped and the
  // failure is shown.
  if (ok) ok = ini.UpdateFile();
  if (!ok) prompts.Error(kFailSavingText);
  return ok;
}
