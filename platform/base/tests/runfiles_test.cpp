#include "platform/base/runfiles.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

// Each output name against an input a.c: the same file by another path is
// refused, another file passes.
TEST(RunFiles, AnOutputThatIsAnInputByAnyPathIsRefused) {
  TempDir dir;
  WriteText(dir / "a.c", "int x;\n");
  WriteText(dir / "b.c", "int y;\n");
  std::filesystem::create_symlink("a.c", dir / "link.c");
  std::filesystem::create_hard_link(dir / "a.c", dir / "hard.c");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink("../link.c", dir / "sub/chain.c");
  const struct {
    std::string output;
    bool refused;
  } cases[] = {
      {dir / "a.c", true},    {dir.path() + "/./a.c", true}, {dir / "link.c", true},
      {dir / "hard.c", true}, {dir / "sub/../a.c", true},    {dir / "sub/chain.c", true},
      {dir / "b.c", false},   {dir / "new.s", false},        {"/dev/null", false},
  };
  for (const auto& c : cases) {
    RunFiles run("cpp");
    ASSERT_TRUE(run.Input(dir / "a.c"));
    EXPECT_EQ(!run.Output(c.output), c.refused) << c.output;
    if (c.refused) {
      EXPECT_EQ(run.Error(), "cpp: " + c.output + ": output would overwrite an input");
    }
  }
}

// An input named after the outputs (a file the run found on its way, an
// included header) is checked against them as well.
TEST(RunFiles, AnInputNamedLaterMeetsTheOutputs) {
  TempDir dir;
  WriteText(dir / "inc.h", "#define X 1\n");
  RunFiles run("cpp");
  ASSERT_TRUE(run.Output(dir / "inc.h"));
  EXPECT_FALSE(run.Input(dir.path() + "/./inc.h"));
  EXPECT_EQ(run.Error(), "cpp: " + (dir / "inc.h") + ": output would overwrite an input");
  RunFiles other("cpp");
  ASSERT_TRUE(other.Input(dir / "inc.h"));
  EXPECT_TRUE(other.IsInput(dir.path() + "/./inc.h"));
}

TEST(RunFiles, TwoOutputsOfOneFileAreRefused) {
  TempDir dir;
  WriteText(dir / "x.MAP", "");
  std::filesystem::create_symlink("new.t", dir / "to-new.t");
  const struct {
    std::string first, second;
    bool refused;
  } cases[] = {
      {dir / "x.MAP", dir.path() + "/./x.MAP", true},
      {dir / "out.t", dir / "out.t", true},     // neither exists yet
      {dir / "new.t", dir / "to-new.t", true},  // a link to a name not made yet
      {dir / "out.t", dir.path() + "//out.t", true},
      {dir / "out.t", dir / "out.s", false},
      {"/dev/null", "/dev/null", false},      // a device takes both
      {"/dev/stdout", "/dev/stdout", false},  // the caller's descriptor, in turn
  };
  for (const auto& c : cases) {
    RunFiles run("fend");
    ASSERT_TRUE(run.Output(c.first)) << run.Error();
    EXPECT_EQ(!run.Output(c.second), c.refused) << c.first << " " << c.second;
    if (c.refused) {
      EXPECT_EQ(run.Error(), "fend: " + c.second + ": output would overwrite another output");
    }
  }
}

TEST(RunFiles, ADirectoryIsNoInputAndNoOutput) {
  TempDir dir;
  std::filesystem::create_directory(dir / "dd");
  RunFiles run("srcmerge");
  EXPECT_FALSE(run.Input(dir / "dd"));
  EXPECT_EQ(run.Error(), "srcmerge: " + (dir / "dd") + ": Is a directory");
  EXPECT_FALSE(run.Output(dir / "dd"));
  EXPECT_EQ(run.Error(), "srcmerge: " + (dir / "dd") + ": Is a directory");
  EXPECT_TRUE(run.Input(dir / "missing.s")) << "reading it is the program's to report";
}

// The shell's file behind /dev/stdout is compared with the inputs:
// "prog -o /dev/stdout a.c >> a.c" would append to what it reads.
TEST(RunFiles, StandardOutputOnAnInputIsRefused) {
  TempDir dir;
  WriteText(dir / "a.c", "int x;\n");
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  const int fd = open((dir / "a.c").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  std::fflush(stdout);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  RunFiles run("cpp");
  ASSERT_TRUE(run.Input(dir / "a.c"));
  const bool refused = !run.Output("/dev/stdout");
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_TRUE(refused);
  EXPECT_EQ(ReadText(dir / "a.c"), "int x;\n");
}

// A failing run leaves a file that was there before as it was, and no
// temporary beside it.
TEST(OutputFile, AbandonedOrFailedLeavesTheOldFile) {
  TempDir dir;
  WriteText(dir / "m.obj", "old");
  {
    OutputFile out("bindr", dir / "m.obj");
    ASSERT_TRUE(out.Open()) << out.Error();
    ASSERT_TRUE(out.Write("half"));
    EXPECT_EQ(ReadText(dir / "m.obj"), "old");
  }
  EXPECT_EQ(ReadText(dir / "m.obj"), "old");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
  OutputFile out("bindr", dir / "m.obj");
  ASSERT_TRUE(out.Open());
  ASSERT_TRUE(out.Write("new"));
  ASSERT_TRUE(out.Commit()) << out.Error();
  EXPECT_EQ(ReadText(dir / "m.obj"), "new");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// A device, or a link to one, is written into and never replaced or
// removed; its write error fails the output with a message.
TEST(OutputFile, ADeviceIsWrittenInPlaceAndKept) {
  TempDir dir;
  std::filesystem::create_symlink("/dev/full", dir / "out.a86");
  for (const std::string& name : {std::string("/dev/full"), dir / "out.a86"}) {
    OutputFile out("nvc86", name);
    ASSERT_TRUE(out.Open()) << out.Error();
    EXPECT_TRUE(out.InPlace());
    const bool wrote = out.Write("text\n") && out.Commit();
    EXPECT_FALSE(wrote) << name;
    EXPECT_EQ(out.Error(), "nvc86: " + name + ": No space left on device");
    out.Abandon();
  }
  struct stat st;
  ASSERT_EQ(lstat((dir / "out.a86").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(OutputFile, AFolderThatCannotTakeTheTemporaryFails) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(WriteOutputFile("oar", dir / "no/such/lib.l", "x", error));
  EXPECT_EQ(error, "oar: " + (dir / "no/such/lib.l") + ": No such file or directory");
}

// "-" is the standard output only where the program says so; /dev/stdout
// always is.
TEST(OutputFile, DashAndDevStdout) {
  TempDir dir;
  const int saved = dup(STDOUT_FILENO);
  const int fd = open((dir / "captured").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::fflush(stdout);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  std::string error;
  const bool dash = WriteOutputFile("srcmerge", "-", "one\n", error, true);
  const bool dev = WriteOutputFile("srcmerge", "/dev/stdout", "two\n", error);
  OutputFile plain("srcmerge", "-");
  const bool isStdout = plain.IsStandardOutput();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_TRUE(dash);
  EXPECT_TRUE(dev);
  EXPECT_FALSE(isStdout) << "a file named - where the program takes no -";
  EXPECT_EQ(ReadText(dir / "captured"), "one\ntwo\n");
}

// Standard output on /dev/full: what was printed is lost, and the run says
// so.
TEST(FlushStandardOutput, AWriteErrorIsReported) {
  const int saved = dup(STDOUT_FILENO);
  const int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  std::fflush(stdout);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  std::printf("lost\n");
  std::string error;
  const bool ok = FlushStandardOutput("oar", error);
  std::clearerr(stdout);
  std::cout.clear();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "oar: standard output: No space left on device");
  std::string none;
  EXPECT_TRUE(FlushStandardOutput("oar", none));
}

}  // namespace
