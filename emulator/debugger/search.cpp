/*
 * Turns the search dialog's entry into a byte pattern and finds a text in a list of lines. The two
 * functions share no state: GetSearchWords fills the caller's pattern, while SearchWords takes the
 * text itself.
 */
#include "search.h"

#include <algorithm>
#include <cctype>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative values, so bytes from 128 up must pass through unsigned
  // char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool GetSearchWords(std::string_view entry, bool hexaCode, bool letterType, size_t capacity,
                    SearchPattern& pattern) {
  pattern.bytes.clear();
  pattern.length = 0;
  if (hexaCode) {
    pattern.exact = true;
    // Each byte needs two digits, so "0A1" fails. On any failure here length stays 0, even if some
    // bytes were already stored.
    if (entry.size() % 2 != 0) return false;
    for (size_t i = 0; i < entry.size(); i += 2) {
      const int high = HexValue(entry[i]), low = HexValue(entry[i + 1]);
      if (high < 0 || low < 0) return false;
      if (pattern.bytes.size() >= capacity) return false;
      pattern.bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    pattern.length = pattern.bytes.size();
    return true;
  }
  pattern.exact = letterType;
  // The copy is cut to the capacity but length keeps the full size. With capacity 4, "ABC"
  // succeeds, while "ABCD" stores four bytes and returns false, having no room for the zero.
  const std::string_view copied = entry.substr(0, capacity);
  pattern.bytes.assign(copied.begin(), copied.end());
  pattern.length = entry.size();
  return entry.size() + 1 <= capacity;
}

int SearchWords(const std::vector<std::string>& lines, std::string_view text, int start, bool exact,
                bool forward) {
  if (lines.empty()) return -1;
  const std::string pattern = exact ? std::string(text) : Upper(text);
  auto holds = [&](int line) {
    const std::string& l = lines[static_cast<size_t>(line)];
    return (exact ? l : Upper(l)).find(pattern) != std::string::npos;
  };
  const int count = static_cast<int>(lines.size());
  if (forward) {
    // The start line itself is skipped, so repeating a search moves on. The max and min let a
    // start outside the list begin at its nearest end.
    for (int line = std::max(start + 1, 0); line < count; ++line)
      if (holds(line)) return line;
  } else {
    for (int line = std::min(start - 1, count - 1); line >= 0; --line)
      if (holds(line)) return line;
  }
  return -1;
}
