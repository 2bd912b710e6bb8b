// Line-by-line reading of the linker's text files: LF or CR LF ends a line
// (the CR goes with the newline), a last line without a newline counts, and a
// line longer than the reader's limit is passed over whole, never split.
#pragma once
#include <cstddef>
#include <string_view>

#include "symbols.h"

template <class Fn>
void ForEachTextLine(std::string_view text, Fn&& fn, size_t maxLength = kMaxLineLength) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
    if (line.size() <= maxLength) fn(line);
    start = next;
  }
}
