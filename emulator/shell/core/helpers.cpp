/*
 * Makes path prefixes and segment:offset pairs comparable by first bringing both sides to one
 * form: a closing separator and folded case for paths, a 0x1000-aligned segment for addresses.
 */
#include "core/helpers.h"

#include <cstddef>

namespace {

char Separator(PathPolicy policy) {
  return policy == PathPolicy::kWindows ? '\\' : '/';
}

char FoldCase(char c, PathPolicy policy) {
  if (policy == PathPolicy::kWindows && c >= 'a' && c <= 'z')
    return static_cast<char>(c - 'a' + 'A');
  return c;
}

}  // namespace

void AddTrailingBackslash(std::string& text, PathPolicy policy) {
  const char sep = Separator(policy);
  if (!text.empty() && text.back() != sep) text.push_back(sep);
}

bool MakeRelativePath(std::string_view base, std::string& path, PathPolicy policy) {
  std::string dir(base);
  // With base "/a/b" the closing separator keeps "/a/bc/x" from matching.
  AddTrailingBackslash(dir, policy);
  if (dir.empty() || path.size() < dir.size()) return false;
  for (size_t i = 0; i < dir.size(); ++i) {
    if (FoldCase(path[i], policy) != FoldCase(dir[i], policy)) return false;
  }
  path.erase(0, dir.size());
  return true;
}

void NormalizeSegOfs(uint16_t& segment, uint16_t& offset) {
  // 1234:5678 is linear 0x179B8 and becomes 1000:79B8; FFFF:0010 is 0x100000, whose bit 20 the
  // segment mask drops, giving 0000:0000.
  const uint32_t linear = (LinearAddress(segment, offset)) & 0x1FFFFF;
  segment = static_cast<uint16_t>((linear & 0xF0000) >> 4);
  offset = static_cast<uint16_t>(linear & 0xFFFF);
}

bool SameSegOfs(uint16_t segment1, uint16_t offset1, uint16_t segment2, uint16_t offset2) {
  NormalizeSegOfs(segment1, offset1);
  NormalizeSegOfs(segment2, offset2);
  return segment1 == segment2 && offset1 == offset2;
}
