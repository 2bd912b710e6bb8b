// Linked into every test binary: each test starts in the working directory
// the binary started in, whatever the test before it did. Opening a project
// moves the process into the project's directory, and a test's temporary
// directory is gone once the test ends; a later test must not inherit it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

class KeepWorkDir : public testing::EmptyTestEventListener {
 public:
  KeepWorkDir() {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) start_ = buf;
  }
  void OnTestEnd(const testing::TestInfo&) override {
    if (!start_.empty() && chdir(start_.c_str()) != 0) perror(start_.c_str());
  }

 private:
  std::string start_;
};

const bool kRegistered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new KeepWorkDir);
  return true;
}();

}  // namespace
