// link's command text and bindr's words (one a line, no response files) from
// arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "linkcmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  outside::BindrRequest a;
  if (outside::ParseLinkCommand(text, a).empty()) (void)outside::OutputNames(a);
  std::vector<std::string> words;
  std::string w;
  for (char c : text) {
    if (c == '\n') {
      if (!w.empty() && w[0] != '@') words.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  outside::BindrRequest b;
  if (outside::ParseBindrArgs(words, b).empty()) (void)outside::OutputNames(b);
  return 0;
}
