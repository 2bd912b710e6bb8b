// A fresh temporary directory that is the current directory while the
// object lives: the toolchain's tests run their tools in it.
#pragma once
#include <filesystem>
#include <string>

#include "platform/base/tests/tempdir.h"

class WorkDir : public TempDir {
 public:
  WorkDir() : old_(std::filesystem::current_path()) { std::filesystem::current_path(path()); }
  ~WorkDir() { std::filesystem::current_path(old_); }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

 private:
  std::filesystem::path old_;
};
