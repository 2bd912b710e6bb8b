// Loadable add-in fixtures for tests, written by common/tests/mkloadaddin.py
// (python3, CRC by binascii.crc_hqx) so the kit's check is judged by an
// independent writer. One python run writes a whole table of files.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/tests/testutil.h"

namespace testutil {

struct AddinFixture {
  std::string path;  // written by MakeLoadableAddins
  std::string args;  // the script's options for this file
};

inline void MakeLoadableAddins(std::vector<AddinFixture>& files) {
  std::string lines;
  for (const auto& f : files) lines += Quote(f.path) + " " + f.args + "\n";
  auto r = Run("printf %s " + Quote(lines) +
               " | python3 " KIT_SOURCE_DIR "/common/tests/mkloadaddin.py -");
  ASSERT_EQ(r.status, 0) << r.output;
}

inline std::string MakeLoadableAddin(const std::string& path, const std::string& args) {
  std::vector<AddinFixture> one{{path, args}};
  MakeLoadableAddins(one);
  return path;
}

}  // namespace testutil
