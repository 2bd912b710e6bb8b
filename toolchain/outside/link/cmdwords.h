// The words of the other tools' command lines, as link and masm read them:
// '\' separates directories, names may stand in double quotes, options
// begin with '/'.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace outside::cmdwords {

// A lone "--help" asks for the usage text, as with the kit's other tools.
bool IsHelp(const std::vector<std::string>& args);
// '\' turned into '/'.
std::string Slashes(std::string s);
// Without the white space at either end.
std::string Trim(const std::string& s);
// The first of `stops` outside double quotes, from `from` on; npos if none.
size_t FindUnquoted(const std::string& s, const char* stops, size_t from = 0);
// Without its double quotes.
std::string Unquoted(const std::string& s);
// A '.' in the last part of the path.
bool HasExtension(const std::string& path);
// Anything there but a directory (a directory is never a word's file).
bool NamesAFile(const std::string& path);
// An option word: '/' and letters, digits or ':' ("/noi", "/stack:4096").
bool IsOptionWord(const std::string& word);
// An output written in place as it is named (/dev/null, /dev/stdout, a
// pipe): no extension is added to its name.
bool IsDeviceOrDescriptor(const std::string& path);

}  // namespace outside::cmdwords
