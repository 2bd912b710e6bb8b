// The golden assembler texts assemble with tas86 without a diagnostic: a
// check that the text format fits the assembler, which a golden file alone
// would only freeze. Skipped while tas86 is not built in this tree.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(Assemble, GoldenTextsAssembleCleanly) {
  fs::path tas86 = fs::path(KIT_BIN_DIR) / "tas86";
  if (!fs::exists(tas86)) GTEST_SKIP() << "tas86 is not built";
  fs::path dir = fs::path(::testing::TempDir()) / ("gen86_asm_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  int n = 0;
  for (const auto& e :
       fs::directory_iterator(fs::path(KIT_TEST_SOURCE_DIR) / "tests" / "fixtures")) {
    if (e.path().extension() != ".a86") continue;
    ++n;
    fs::path src = dir / e.path().filename();
    fs::copy_file(e.path(), src, fs::copy_options::overwrite_existing);
    std::string cmd =
        tas86.string() + " -g -o " + (dir / "out.obj").string() + " " + src.string() + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) out.append(buf, k);
    int st = pclose(p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << e.path() << "\n" << out;
    EXPECT_EQ(out, "") << e.path();
  }
  EXPECT_GE(n, 4);
  fs::remove_all(dir);
}

}  // namespace
