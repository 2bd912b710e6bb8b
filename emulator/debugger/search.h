// The search dialog's pattern and the source window's text search. The
// dialog is shared by the memory dump window (byte patterns and texts) and
// the source window (texts, line by line).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SearchPattern {
  std::vector<uint8_t> bytes;  // at most the capacity
  size_t length = 0;           // bytes of a hexadecimal pattern, else the text's length
  bool exact = false;          // compare case-sensitively
};

// The entry as a byte pattern: with `hexaCode`, pairs of hexadecimal digits
// (either case, no blanks), at most `capacity` bytes; otherwise the text,
// which with its terminating zero must fit `capacity`. `letterType` is the
// "Check Letter Type" box. False for an invalid pattern.
bool GetSearchWords(std::string_view entry, bool hexaCode, bool letterType, size_t capacity,
                    SearchPattern& pattern);

// The first line after `start` (forward) or before it (backward) that holds
// `text`, compared upper-cased unless `exact`; -1 when none.
int SearchWords(const std::vector<std::string>& lines, std::string_view text, int start, bool exact,
                bool forward);
