/*
 * Runs real child programs and shells to check start errors, exit codes, captured streams,
 * arguments, folders, environment and the choice of shell. Each test gets its own scratch folder,
 * where it writes the scripts and files it needs. COMSPEC is process-wide state that decides which
 * shell RunShell uses, so it is cleared after each test.
 */
#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using platform::ProcessOptions;
using platform::RunProcess;
using platform::RunShell;

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("process_test_" + std::to_string(getpid()));
    fs::create_directories(dir_ / "sub");
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    fs::remove_all(dir_);
  }
  // The temporary stream closes at the end of its statement, so the script is complete before it
  // is run. Without the execute bits FindProgram would refuse it with EACCES.
  void WriteScript(const fs::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body;
    chmod(p.c_str(), 0755);
  }
  fs::path dir_;
};

// In the shell $$ is its own process id, so the signal ends the very child that RunProcess waits
// for. The code is then 128 plus the signal: 143 for TERM and 137 for KILL.
TEST_F(ProcessTest, ExitCodesAndSignals) {
  struct Case {
    std::string line;
    bool signalled;
    int code;
  } cases[] = {
      {"exit 0", false, 0},
      {"exit 3", false, 3},
      {"exit 255", false, 255},
      {"kill -TERM $$", true, 128 + 15},
      {"kill -KILL $$", true, 128 + 9},
  };
  for (const Case& c : cases) {
    auto r = RunShell(c.line);
    EXPECT_TRUE(r.started) << c.line;
    EXPECT_EQ(r.signalled, c.signalled) << c.line;
    EXPECT_EQ(r.exitCode, c.code) << c.line;
    EXPECT_EQ(r.Succeeded(), c.code == 0) << c.line;
  }
}

TEST_F(ProcessTest, MissingOrUnrunnableProgramIsNotStarted) {
  auto r = RunProcess({"no-such-program-anywhere-xyz"});
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, ENOENT);
  EXPECT_FALSE(r.Succeeded());

  // A new file has no execute bit, so the access check fails and nothing is spawned. The name
  // holds a '/', so PATH plays no part.
  std::ofstream(dir_ / "plain") << "not executable\n";
  r = RunProcess({(dir_ / "plain").string()});
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, EACCES);

  r = RunProcess({(dir_ / "sub").string()});  // a folder is no program
  EXPECT_FALSE(r.started);
}

TEST_F(ProcessTest, CapturesJoinsAndSeparatesStreams) {
  ProcessOptions separate;
  separate.captureOutput = true;
  separate.captureError = true;
  auto r = RunShell("echo out; echo err >&2; echo out2", separate);
  EXPECT_EQ(r.output, "out\nout2\n");
  EXPECT_EQ(r.errorOutput, "err\n");

  ProcessOptions joined;
  joined.captureOutput = true;
  joined.joinStderr = true;
  // Standard error is duplicated from the child's standard output after that has become the pipe.
  // Both streams share one pipe, which keeps the lines in the order they were written.
  r = RunShell("echo one; echo two >&2; echo three", joined);
  EXPECT_EQ(r.output, "one\ntwo\nthree\n");
  EXPECT_EQ(r.errorOutput, "");

  // More than a pipe holds on both streams at once must not dead-lock.
  r = RunShell("head -c 200000 /dev/zero; head -c 200000 /dev/zero >&2", separate);
  // Drain reads at most 8192 bytes at a time, so each stream needs at least 25 reads.
  EXPECT_EQ(r.output.size(), 200000u);
  EXPECT_EQ(r.errorOutput.size(), 200000u);
}

TEST_F(ProcessTest, ArgumentsPassUnchanged) {
  ProcessOptions o;
  o.captureOutput = true;
  // No shell is involved, so $HOME and * stay literal and the empty argument survives. printf
  // repeats its format for each argument, which puts every one in its own brackets.
  auto r = RunProcess({"printf", "[%s]", "a b", "", "$HOME", "*"}, o);
  EXPECT_EQ(r.output, "[a b][][$HOME][*]");
}

TEST_F(ProcessTest, WorkingDirectoryAndRelativeNames) {
  WriteScript(dir_ / "sub" / "where", "pwd\n");
  ProcessOptions o;
  o.captureOutput = true;
  o.workingDirectory = (dir_ / "sub").string();
  auto r = RunProcess({"./where"}, o);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.output, (dir_ / "sub").string() + "\n");
  // FindProgram joins the texts as they are, giving "sub/./where" at the end, so the path is
  // normalised before comparing.
  EXPECT_EQ(fs::path(platform::FindProgram("./where", o.workingDirectory)).lexically_normal(),
            dir_ / "sub" / "where");
  // Without a working folder the name is looked up from the test's current folder, which must not
  // hold such a program.
  EXPECT_EQ(platform::FindProgram("./where"), "");
  EXPECT_NE(platform::FindProgram("sh"), "");
}

TEST_F(ProcessTest, EnvironmentCanBeGiven) {
  ProcessOptions o;
  o.captureOutput = true;
  o.environment = std::vector<std::string>{"ONLY=here"};
  // The given list replaces the caller's environment instead of adding to it. env is started
  // directly because a shell could add variables of its own.
  auto r = RunProcess({"/usr/bin/env"}, o);
  EXPECT_EQ(r.output, "ONLY=here\n");
}

TEST_F(ProcessTest, ComspecNamesTheShell) {
  EXPECT_EQ(platform::ShellProgram(), "/bin/sh");
  WriteScript(dir_ / "myshell", "echo \"myshell $1 $2\"\n");
  setenv("COMSPEC", (dir_ / "myshell").c_str(), 1);
  EXPECT_EQ(platform::ShellProgram(), (dir_ / "myshell").string());
  ProcessOptions o;
  o.captureOutput = true;
  // The script sees "-c" as $1 and the command line as $2, which shows the order RunShell passes
  // them in.
  EXPECT_EQ(RunShell("dir", o).output, "myshell -c dir\n");
  // A relative COMSPEC names the shell from the caller's folder, also for a
  // command line that runs in another folder.
  std::string relative = fs::relative(dir_ / "myshell", fs::current_path()).string();
  // An absolute path here would make the checks below pass without testing the relative case.
  ASSERT_FALSE(relative.starts_with('/'));
  setenv("COMSPEC", relative.c_str(), 1);
  o.workingDirectory = (dir_ / "sub").string();
  auto r = RunShell("dir", o);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.output, "myshell -c dir\n");
  // A COMSPEC that names nothing runnable falls back to /bin/sh.
  setenv("COMSPEC", (dir_ / "missing").c_str(), 1);
  EXPECT_EQ(platform::ShellProgram(), "/bin/sh");
}

}  // namespace
