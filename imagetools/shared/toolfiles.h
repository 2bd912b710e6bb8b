// File handling the image tools share: whole-file reads, replacing a file
// through a temporary beside it (platform/base/replacefile.h), and the upper-case extensions the
// tools add to names on a case-sensitive file system.
#pragma once
#include <string>
#include <string_view>

namespace imagetools {

// Reads the whole file; false (errno set) when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);

// Writes `data` to a temporary beside `path` and renames it over `path`
// (a ReplacementFile: a link is followed, a device or pipe written in place,
// a directory or a write-protected file refused). On failure `path` is as it
// was, no temporary is left, and `error` says what failed.
bool ReplaceFile(const std::string& path, std::string_view data, std::string& error);

// `path` with the extension of its file name (from the last '.') replaced
// by `ext`, or `ext` appended when the name has none. Directories are left
// alone: "../a/b" becomes "../a/b.HEX".
std::string ReplaceExtension(const std::string& path, std::string_view ext);

// The path as given when it exists; otherwise the one file in the same
// directory whose name differs only in letter case (the first in name
// order when several do); otherwise the path as given.
std::string FindFileIgnoringCase(const std::string& path);

// The file a tool opens for a name to which it gives the extension `ext`:
// the name as typed when it already has that extension in some letter case
// and exists; otherwise what FindFileIgnoringCase finds for the name with
// `ext`.
std::string FindWithExtension(const std::string& given, std::string_view ext);

// Whether two paths name the same file: the same inode when both exist,
// otherwise the same absolute, normalised path.
bool SameFile(const std::string& a, const std::string& b);

// Whether two paths name the same file or would where letter case does not
// count: the same file, or names that differ only in case in one directory.
bool SameFileIgnoringCase(const std::string& a, const std::string& b);

}  // namespace imagetools
