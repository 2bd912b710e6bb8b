// Arbitrary bytes as a source line: the first byte picks the tab width, the
// second the horizontal scroll. The row shown holds no control byte, is at
// least the padded width and is exactly the expansion from that column on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "source_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int tab = data[0] % 17;  // 0 counts as 1
  const int h = data[1];
  const std::string_view line(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string expanded = ExpandTabs(line, tab);
  const std::string row = StoreVramFix(line, tab, h);
  if (row.size() < 510) abort();
  for (char c : row)
    if (static_cast<unsigned char>(c) < 32) abort();
  const std::string visible = expanded.size() < static_cast<size_t>(h) ? "" : expanded.substr(h);
  if (row.compare(0, visible.size(), visible) != 0) abort();
  for (size_t i = visible.size(); i < row.size(); ++i)
    if (row[i] != ' ') abort();
  return 0;
}
