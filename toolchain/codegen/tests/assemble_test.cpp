// The golden assembler texts assemble with tas86 without a diagnostic: a
// check that the text format fits the assembler, which a golden file alone
// would only freeze. Skipped while tas86 is not built in this tree.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(Assemble, GoldenTextsAssembleCleanly) {
  fs::path tas86 = fs::path(KIT_BIN_DIR) / "tas86";
  if (!fs::exists(tas86)) GTEST_SKIP() << "tas86 is not built";
  fs::path dir = gen86test::ScratchDir("assemble");
  int n = 0;
  for (const auto& e :
       fs::directory_iterator(fs::path(KIT_TEST_SOURCE_DIR) / "tests" / "fixtures")) {
    if (e.path().extension() != ".a86") continue;
    ++n;
    fs::path src = dir / e.path().filename();
    fs::copy_file(e.path(), src, fs::copy_options::overwrite_existing);
    gen86test::CommandResult r = gen86test::RunCommand(
        tas86.string() + " -g -o " + (dir / "out.obj").string() + " " + src.string());
    EXPECT_EQ(r.status, 0) << e.path() << "\n" << r.out;
    EXPECT_EQ(r.out, "") << e.path();
  }
  EXPECT_GE(n, 4);
}

}  // namespace
