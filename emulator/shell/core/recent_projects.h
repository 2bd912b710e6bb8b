// What corvium keeps between runs in the per-user settings store
// (kSettingsKey): the main window's bounds and the recently opened projects.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class SettingsStore;

inline constexpr const char* kSettingsKey = "Software\\TAVRO\\CORVIUM";

// -1 for a value never saved: the window keeps its design value.
struct WindowBounds {
  int32_t top = -1, left = -1, width = -1, height = -1;
};
WindowBounds LoadWindowBounds(const SettingsStore& store);
void SaveWindowBounds(SettingsStore& store, const WindowBounds& bounds);

// The recent projects, most recent first. Unlimited while the program runs;
// the first five come back at the next start.
class RecentProjects {
 public:
  static constexpr int kReadBack = 5;
  // Values "0".."4" of "RecentFiles": none when "0" is empty, gaps skipped.
  void Load(const SettingsStore& store);
  // "RecentFiles" rewritten as "0", "1", ... in list order.
  void Save(SettingsStore& store) const;
  // A project opened: to the top, replacing an entry for the same file.
  void Add(const std::string& path);
  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
};

// Two names for one file: the same absolute path once "." and ".." and
// links are resolved as far as the file exists. Case counts (Linux).
bool SameProjectFile(const std::string& a, const std::string& b);

// The menu caption of entry n: "&n path", with each "&" of the path doubled
// so that it shows as itself and not as a mnemonic.
std::string RecentCaption(size_t n, const std::string& path);
