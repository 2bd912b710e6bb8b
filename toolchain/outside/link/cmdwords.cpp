#include "cmdwords.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "platform/base/replacefile.h"

namespace outside::cmdwords {

// A lone "--help" asks for the usage text, as with the kit's other tools.
bool IsHelp(const std::vector<std::string>& args) {
  return args.size() == 1 && args[0] == "--help";
}

std::string Slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The first of `stops` outside double quotes, from `from` on; npos if none.
size_t FindUnquoted(const std::string& s, const char* stops, size_t from) {
  bool quoted = false;
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == '"')
      quoted = !quoted;
    else if (!quoted && std::strchr(stops, s[i]))
      return i;
  }
  return std::string::npos;
}

std::string Unquoted(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '"') out += c;
  return out;
}

bool HasExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && path.find('/', dot) == std::string::npos;
}

// Anything there but a directory (a directory is never a word's file).
bool NamesAFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// An option word: '/' and letters, digits or ':' ("/noi", "/stack:4096").
bool IsOptionWord(const std::string& word) {
  if (word.size() < 2 || word[0] != '/') return false;
  for (size_t i = 1; i < word.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(word[i])) && word[i] != ':') return false;
  return true;
}

// An output written in place as it is named (/dev/null, /dev/stdout, a
// pipe): no extension is added to its name.
bool IsDeviceOrDescriptor(const std::string& path) {
  struct stat st;
  return DescriptorNamedBy(path) >= 0 ||
         (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

}  // namespace outside::cmdwords
