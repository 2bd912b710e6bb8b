// The project file (.tpx) as a whole: the "GENERAL" keys the shell owns and
// the order in which every owner reads and writes its part. The other owners
// (hardware configuration, plug-ins, memory, histories, windows) come in
// through ProjectHooks, so the orders hold whoever fills them.
#pragma once
#include <string>

#include "core/shared_state.h"

class IniFile;
class Prompts;

inline constexpr const char* kFileNotFoundText = "File Not Found : ";
inline constexpr const char* kFailLoadingText = "Fail Loading Project file.";
inline constexpr const char* kFailSavingText = "Fail Saving Project file.";

// The ranges "CLOCK", "LCDC_FREQ" and "TABCOLUMNS" are held to on reading
// (the configuration dialog's ranges; a frame rate of 0 would divide by zero).
inline constexpr int32_t kClockMin = 1, kClockMax = 100;
inline constexpr int32_t kLcdcFreqMin = 1, kLcdcFreqMax = 200;
inline constexpr int32_t kTabColumnsMin = 1, kTabColumnsMax = 16;

class ProjectHooks {
 public:
  virtual ~ProjectHooks() = default;
  // Loading, in the order called. A false result fails the load.
  virtual bool LoadConfigFile(IniFile& file) = 0;              // hardware configuration
  virtual bool StartKeyPlugin(const std::string& keyMap) = 0;  // full path
  virtual void ClockSettingsRead() = 0;              // CLOCK and LCDC_FREQ into the dialog fields
  virtual void LoadTabletConfig(IniFile& file) = 0;  // display settings
  virtual bool InitViewMemPlugin(const std::string& dispConfig) = 0;  // LCD plug-in, memory
  virtual void TabColumnsRead() = 0;
  virtual void LoadFontConfig(IniFile& file) = 0;
  virtual void LoadHistories(IniFile& file) = 0;  // address, search, watch
  virtual void MemifReset() = 0;
  // Undoing a failed load, called in reverse for what had started.
  virtual void CloseKeyPlugin() = 0;
  virtual void DestroyViewMemPlugin() = 0;
  virtual void ClearAllChipData() = 0;
  // Saving, in the order called.
  virtual bool SaveConfigFile(IniFile& file) = 0;
  virtual void SaveWindows(IniFile& file) = 0;  // layout, breakpoints, watches
  virtual void SaveFontConfig(IniFile& file) = 0;
  virtual void SaveTabletConfig(IniFile& file) = 0;
  virtual void SaveHistories(IniFile& file) = 0;
};

struct ProjectPlaces {
  std::string programDir;  // taken when "CurrentDir" names no directory
  std::string homeDir;     // taken when "SourceDir" names no directory
};

// Reads the project into `s`, starting the plug-ins through `hooks`; the
// process's working directory becomes the project directory. Relative key
// map and display configuration names count from that directory. On failure
// what had started is undone, ProjectFileName is emptied and the failure
// shown; false.
bool LoadProjectFile(const std::string& fileName, ProjectSettingsRecord& s, ProjectHooks& hooks,
                     Prompts& prompts, const ProjectPlaces& places);

// Writes the whole file (replacing it at the end); the windows' keys only
// with `hasWindows`. False, with the failure shown, when it cannot be written.
bool SaveProjectFile(const std::string& fileName, const ProjectSettingsRecord& s,
                     ProjectHooks& hooks, Prompts& prompts, bool hasWindows);

// The layout keys' "absent" value (0xFFFF0000); no real coordinate takes it.
inline constexpr int32_t kAbsent = -65536;
// A plug-in window's stored coordinate: below 0 or beyond `limit` (the
// screen less 20) it becomes 0.
constexpr int32_t OnScreen(int32_t value, int32_t limit) {
  return value < 0 || value > limit ? 0 : value;
}

// A relative name against the project directory.
std::string InProjectDir(const std::string& currentDir, const std::string& name);
