// File names as the kit's stored files hold them. Project and configuration
// files were often written on Windows: "\" separates directories there, and
// the file system ignored case. Names we write use "/".
#pragma once
#include <string>
#include <string_view>

// The name with every "\" read as "/".
std::string ToHostSeparators(std::string_view name);

// Joins a base directory and a stored name: an absolute name stays as it is,
// a relative one (or an empty base) is taken from the base. Reads "\" in the
// name as a separator.
std::string JoinPath(std::string_view base, std::string_view name);

// Appends "/" unless the text is empty or already ends in one.
std::string AddTrailingSeparator(std::string_view dir);

// The directory that holds `path`, to open or to make a file in beside it:
// the text before the last "/", "." for a bare name, "/" for a name in the
// root.
std::string DirectoryOf(const std::string& path);

// The path itself when it exists; otherwise the path whose components match
// existing entries with ASCII case ignored (an exact entry first, else the
// first in byte order). A path no component match can complete comes back
// unchanged, so the caller reports the name as written.
std::string ResolveCaseInsensitive(std::string_view path);

// JoinPath, then ResolveCaseInsensitive: where a stored name is found.
std::string ResolveStoredName(std::string_view base, std::string_view name);

// Two names equal but for ASCII letter case (source names as users type them).
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
