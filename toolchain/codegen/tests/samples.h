// The sample tree files of TREES.md (its ```tfile blocks), which the tests
// use as fixtures.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace gen86 {

inline std::vector<std::string> TreeSamples() {
  std::ifstream f(KIT_TEST_SOURCE_DIR "/TREES.md");
  std::vector<std::string> out;
  std::string line, block;
  bool in = false;
  while (std::getline(f, line)) {
    if (!in && line == "```tfile") {
      in = true;
      block.clear();
    } else if (in && line == "```") {
      in = false;
      out.push_back(block);
    } else if (in) {
      block += line + "\n";
    }
  }
  return out;
}

}  // namespace gen86
