/*
 * Finds files on the host from names stored with Windows habits. ResolveStoredName joins the name
 * to its base with backslashes turned into slashes, then ResolveCaseInsensitive walks the path one
 * component at a time, asking Present for an exact entry and MatchInDirectory for one in another
 * letter case. The remaining functions work on the text alone and touch no file.
 */
#include "platform/base/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <cctype>

#include <vector>

namespace {

bool Present(const std::string& path) {
  // lstat does not follow links, so a dangling link counts as present.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to ASCII case,
// or empty.
std::string MatchInDirectory(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name))
      best = e->d_name;
  }
  closedir(d);
  return best;
}

}  // namespace

std::string ToHostSeparators(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string JoinPath(std::string_view base, std::string_view name) {
  std::string n = ToHostSeparators(name);
  // Tested after the conversion, so "\dir" counts as absolute too.
  if (base.empty() || (!n.empty() && n[0] == '/')) return n;
  if (n.empty()) return std::string(base);
  return AddTrailingSeparator(base) + n;
}

std::string AddTrailingSeparator(std::string_view dir) {
  std::string s(dir);
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string ResolveCaseInsensitive(std::string_view path) {
  const std::string original(path);
  if (original.empty() || Present(original)) return original;

  std::string resolved = original[0] == '/' ? "/" : "";
  size_t pos = 0;
  while (pos < original.size()) {
    size_t end = original.find('/', pos);
    if (end == std::string::npos) end = original.size();
    std::string part = original.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    if (part != "." && part != ".." && !Present(resolved + part)) {
      // resolved already holds the parents as spelled on disk, so the search opens a directory
      // that was found; while it is empty, the current directory is searched.
      part = MatchInDirectory(resolved, part);
      if (part.empty()) return original;
    }
    resolved += part;
    // The slash is copied only where the original has one, so a trailing slash survives, while
    // doubled slashes shrink to one.
    if (end < original.size()) resolved += '/';
  }
  return resolved;
}

std::string ResolveStoredName(std::string_view base, std::string_view name) {
  return ResolveCaseInsensitive(JoinPath(base, name));
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
