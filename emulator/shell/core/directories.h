// The rules of the directory settings dialog: where the folder browser
// starts and whether the two directories may be stored.
#pragma once
#include <string>

// The edit's directory when it exists, else `cwd`; with its trailing
// separator dropped unless it is the root.
std::string BrowseStart(const std::string& edit, const std::string& cwd);

enum class DirectoryCheck { kOk, kBadCurrentDir, kBadSourceDir };
inline constexpr const char* kBadCurrentDirText = "Selected Current Directory is Illegal";
inline constexpr const char* kBadSourceDirText = "Selected C Source Base Directory is Illegal";
// The project directory first, then the source directory: each non-empty
// and an existing directory.
DirectoryCheck CheckDirectories(const std::string& currentDir, const std::string& sourceDir);

bool IsExistingDirectory(const std::string& path);
