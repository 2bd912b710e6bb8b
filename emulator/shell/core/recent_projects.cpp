/*
 * Copies the window bounds and the recent project list to and from the settings store. Between
 * Load and Save the list lives in memory, where Add compares resolved paths to drop other names of
 * the file it puts on top.
 */
#include "core/recent_projects.h"

#include <filesystem>

#include "platform/base/settingsstore.h"

namespace {

constexpr const char* kGeneral = "General";
constexpr const char* kRecentFiles = "RecentFiles";

std::filesystem::path Resolved(const std::string& name) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(name, ec);
  // Without a canonical path, dots are removed by text alone and links are not followed.
  if (ec) p = std::filesystem::absolute(name, ec).lexically_normal();
  return p;
}

}  // namespace

WindowBounds LoadWindowBounds(const SettingsStore& store) {
  return {store.ReadInteger(kGeneral, "WinTop", -1), store.ReadInteger(kGeneral, "WinLeft", -1),
          store.ReadInteger(kGeneral, "WinWidth", -1),
          store.ReadInteger(kGeneral, "WinHeight", -1)};
}

void SaveWindowBounds(SettingsStore& store, const WindowBounds& b) {
  store.WriteInteger(kGeneral, "WinTop", b.top);
  store.WriteInteger(kGeneral, "WinLeft", b.left);
  store.WriteInteger(kGeneral, "WinWidth", b.width);
  store.WriteInteger(kGeneral, "WinHeight", b.height);
}

void RecentProjects::Load(const SettingsStore& store) {
  paths_.clear();
  for (int n = 0; n < kReadBack; ++n) {
    std::string path = store.ReadString(kRecentFiles, std::to_string(n), "");
    if (path.empty()) {
      if (n == 0) return;
      continue;
    }
    paths_.push_back(std::move(path));
  }
}

void RecentProjects::Save(SettingsStore& store) const {
  // Load closes gaps, so entries read from "0", "2" and "4" are saved as "0" to "2"; an old "4"
  // left behind would come back as a duplicate.
  store.EraseSection(kRecentFiles);
  for (size_t n = 0; n < paths_.size(); ++n)
    store.WriteString(kRecentFiles, std::to_string(n), paths_[n]);
}

void RecentProjects::Add(const std::string& path) {
  // `path` may be an entry of paths_ itself: it is copied first, and an entry equal to it is never
  // moved from.
  std::vector<std::string> kept{path};
  for (std::string& p : paths_)
    if (!SameProjectFile(p, path)) kept.push_back(std::move(p));
  paths_ = std::move(kept);
}

bool SameProjectFile(const std::string& a, const std::string& b) {
  return a == b || Resolved(a) == Resolved(b);
}

std::string RecentCaption(size_t n, const std::string& path) {
  std::string caption = "&" + std::to_string(n) + " ";
  for (char c : path) {
    // Entry 3 with path "/a&b" gives "&3 /a&&b".
    if (c == '&') caption += '&';
    caption += c;
  }
  return caption;
}
