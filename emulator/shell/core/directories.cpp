/*
 * Validates directory settings through one existence test, whose error code turns a failed lookup
 * into false rather than an exception.
 */
#include "core/directories.h"

#include <filesystem>

#include "core/helpers.h"

bool IsExistingDirectory(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

std::string BrowseStart(const std::string& edit, const std::string& cwd) {
  std::string start = IsExistingDirectory(edit) ? edit : cwd;
  AddTrailingBackslash(start);
  // The root "/" has size 1 and keeps its separator; an empty `cwd` stays empty.
  if (start.size() > 1) start.pop_back();
  return start;
}

DirectoryCheck CheckDirectories(const std::string& currentDir, const std::string& sourceDir) {
  if (!IsExistingDirectory(currentDir)) return DirectoryCheck::kBadCurrentDir;
  if (!IsExistingDirectory(sourceDir)) return DirectoryCheck::kBadSourceDir;
  return DirectoryCheck::kOk;
}
