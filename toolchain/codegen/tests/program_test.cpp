// The gen86 program: files, usage text and exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using Result = gen86test::CommandResult;

Result Gen86(const std::string& args) {
  return gen86test::RunCommand(std::string(KIT_BIN_DIR) + "/gen86 " + args);
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = gen86test::ScratchDir("program"); }
  std::string Write(const std::string& name, const std::string& text) {
    return gen86test::WriteFile(dir_ / name, text);
  }
  fs::path dir_;
};

TEST_F(Program, UsageTextOnBadCommandLines) {
  for (const char* args : {"", "a.t", "a b c", "-mx a b", "-k a b"}) {
    Result r = Gen86(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.out.find("\n\tusage: gen86 [-vqgs -ms -mp] input output\n"), std::string::npos)
        << r.out;
  }
}

TEST_F(Program, StatusesAndOutputFile) {
  std::string out = (dir_ / "o.a86").string();
  Result r = Gen86(Write("ok.t", "Gx I2\n") + " " + out);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::exists(out));
  r = Gen86(Write("warn.t", "$P foo\n") + " " + out);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Warning: unknown pragma: foo\n");
  // A fatal stop leaves no output, and never a half-written one.
  fs::remove(out);
  r = Gen86(Write("bad.t", "Gx I2\nQ\n") + " " + out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\nbad .t file\n");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()),
            3);  // no temporaries
  r = Gen86((dir_ / "missing.t").string() + " " + out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("gen: can't open: "), std::string::npos);
  r = Gen86(Write("ok2.t", "Gx I2\n") + " " + (dir_ / "no" / "such" / "dir.a86").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("gen: can't open: "), std::string::npos);
}

// A link named as the output stays a link to the new text; a pipe is
// written in place, never replaced by a file; a directory is refused
// before the pass.
TEST_F(Program, OutputThroughLinksPipesAndDirectories) {
  std::string in = Write("ok.t", "Gx I2\n");
  std::string real = Write("real.a86", "old\n");
  fs::create_symlink("real.a86", dir_ / "link.a86");
  Result r = Gen86(in + " " + (dir_ / "link.a86").string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.a86"));
  std::ifstream f(real);
  std::stringstream got;
  got << f.rdbuf();
  EXPECT_NE(got.str().find("x_:\tRS\t2\n"), std::string::npos) << got.str();

  std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string copy = (dir_ / "from_pipe").string();
  r = Gen86("-v " + in + " " + fifo + " & timeout 20 cat " + fifo + " > " + copy + "; wait");
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  EXPECT_GT(fs::file_size(copy), 0u);

  fs::create_directory(dir_ / "dir.a86");
  r = Gen86(in + " " + (dir_ / "dir.a86").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("gen: can't open: "), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_directory(dir_ / "dir.a86"));
}

}  // namespace
