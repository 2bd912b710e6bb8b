// The gen86 program: files, usage text and exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "input.h"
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
    EXPECT_NE(r.out.find("\n\tusage: gen86 [-vqgs -ms -mp -nSOURCE] input output\n"),
              std::string::npos)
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
  EXPECT_NE(r.out.find("gen86: can't open: "), std::string::npos);
  r = Gen86(Write("ok2.t", "Gx I2\n") + " " + (dir_ / "no" / "such" / "dir.a86").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("gen86: can't open: "), std::string::npos);
}

// A file that cannot be opened: its name and the reason, on standard error
// alone.
TEST_F(Program, CantOpenNamesTheFileAndTheReason) {
  const std::string in = Write("ok.t", "Gx I2\n");
  const std::string missing = (dir_ / "missing.t").string();
  const std::string nodir = (dir_ / "no" / "out.a86").string();
  fs::create_directory(dir_ / "dir.t");
  const std::string dir = (dir_ / "dir.t").string();
  struct Case {
    std::string args, err;
  } const cases[] = {
      {missing + " " + (dir_ / "o.a86").string(),
       "gen86: can't open: " + missing + ": No such file or directory\n"},
      {in + " " + nodir, "gen86: can't open: " + nodir + ": No such file or directory\n"},
      {dir + " " + (dir_ / "o.a86").string(), "gen86: can't open: " + dir + ": Is a directory\n"},
      {in + " " + in, "gen86: can't open: " + in + ": it is the input file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Standard output goes; what is left is standard error.
    Result r = gen86test::RunCommand("{ " + std::string(KIT_BIN_DIR) + "/gen86 " + c.args +
                                     " >/dev/null; }");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.err);
  }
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
  EXPECT_NE(r.out.find("gen86: can't open: "), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_directory(dir_ / "dir.a86"));
}

// The output named by a descriptor of ours that the shell pointed at a file
// (">>" behind /dev/stdout): the text is appended, and a failing pass
// leaves the file and what was in it.
TEST_F(Program, OutputThroughStandardOutputAppends) {
  const std::string log = (dir_ / "k.txt").string();
  auto read = [&] {
    std::ifstream f(log);
    std::stringstream got;
    got << f.rdbuf();
    return got.str();
  };
  Write("k.txt", "keep\n");
  Result r = Gen86(Write("bad.t", "Gx I2\nQ\n") + " /dev/stdout >> " + log);
  EXPECT_EQ(r.status, 1);
  ASSERT_TRUE(fs::exists(log));
  EXPECT_EQ(read().substr(0, 5), "keep\n");
  const std::string afterFailure = read();
  r = Gen86(Write("ok.t", "Gx I2\n") + " /dev/stdout >> " + log);
  EXPECT_EQ(r.status, 0);
  const std::string text = read();
  EXPECT_EQ(text.substr(0, afterFailure.size()), afterFailure);
  EXPECT_NE(text.find("x_:\tRS\t2\n", afterFailure.size()), std::string::npos) << text;
}

}  // namespace

namespace {

// The bytes and modification time of a file, to show it untouched.
struct FileState {
  bool exists = false;
  std::string bytes;
  fs::file_time_type time;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& p) {
  FileState s;
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return s;
  s.exists = true;
  std::ifstream f(p, std::ios::binary);
  std::stringstream b;
  b << f.rdbuf();
  s.bytes = b.str();
  s.time = fs::last_write_time(p);
  return s;
}

}  // namespace

// Input that must never be replaced, input that is no tree file, and a
// pass with errors: exit 1, the tool's message, and no file changed or
// left behind.
TEST_F(Program, RefusesWhatWouldLoseOrFalsifyAFile) {
  const std::string kTree = "Gx I2\n";
  struct Case {
    const char* name;
    // Makes the files of the case in `d`; gives the arguments.
    std::function<std::string(const fs::path& d)> setup;
    const char* message;            // a part of the output
    const char* output;             // the output's name in `d`: it must not exist afterwards
    std::vector<const char*> kept;  // files that must stay as they were
  };
  const std::string longLine(gen86::kMaxTreeLineLength + 1, 'x');
  const Case cases[] = {
      {"output is the input",
       [&](const fs::path& d) {
         gen86test::WriteFile(d / "d.t", kTree);
         return "-g3 " + (d / "d.t").string() + " " + (d / "d.t").string();
       },
       "gen86: can't open: ",
       nullptr,
       {"d.t"}},
      {"output is a link to the input",
       [&](const fs::path& d) {
         gen86test::WriteFile(d / "d.t", kTree);
         fs::create_symlink("d.t", d / "o.a86");
         return (d / "d.t").string() + " " + (d / "o.a86").string();
       },
       "gen86: can't open: ",
       nullptr,
       {"d.t"}},
      {"output is a hard link to the input",
       [&](const fs::path& d) {
         gen86test::WriteFile(d / "d.t", kTree);
         fs::create_hard_link(d / "d.t", d / "o.a86");
         return (d / "d.t").string() + " " + (d / "o.a86").string();
       },
       "gen86: can't open: ",
       nullptr,
       {"d.t", "o.a86"}},
      {"input is a directory",
       [&](const fs::path& d) {
         fs::create_directory(d / "in.t");
         return (d / "in.t").string() + " " + (d / "o.a86").string();
       },
       "gen86: can't open: ",
       "o.a86",
       {}},
      {"input is a link to a directory",
       [&](const fs::path& d) {
         fs::create_directory(d / "dir");
         fs::create_directory_symlink("dir", d / "in.t");
         return (d / "in.t").string() + " " + (d / "o.a86").string();
       },
       "gen86: can't open: ",
       "o.a86",
       {}},
      {"errors leave no output",
       [&](const fs::path& d) {
         gen86test::WriteFile(d / "e.t", "Gx{\nI / #6 #0\n}\n");
         return (d / "e.t").string() + " " + (d / "o.a86").string();
       },
       "divide by 0\n",
       "o.a86",
       {"e.t"}},
      {"errors leave an old output as it was",
       [&](const fs::path& d) {
         gen86test::WriteFile(d / "e.t", "Gx{\nI / #6 #0\n}\n");
         gen86test::WriteFile(d / "o.a86", "; an older text\n");
         return (d / "e.t").string() + " " + (d / "o.a86").string();
       },
       "divide by 0\n",
       nullptr,
       {"e.t", "o.a86"}},
      {"a line past the reader's limit",
       [&](const fs::path& d) {
         gen86test::WriteFile(d / "l.t", kTree + longLine);
         return (d / "l.t").string() + " " + (d / "o.a86").string();
       },
       "l.t 2: bad .t file\n",
       "o.a86",
       {"l.t"}},
      {"endless input",
       [&](const fs::path& d) { return "/dev/zero " + (d / "o.a86").string(); },
       "/dev/zero 1: bad .t file\n",
       "o.a86",
       {}},
  };
  for (const Case& c : cases) {
    const fs::path d = gen86test::ScratchDir("refuses");
    const std::string args = c.setup(d);
    std::vector<FileState> before;
    for (const char* k : c.kept) before.push_back(StateOf(d / k));
    Result r = Gen86(args);
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << "\n" << r.out;
    for (std::size_t i = 0; i < c.kept.size(); ++i)
      EXPECT_TRUE(StateOf(d / c.kept[i]) == before[i]) << c.name << ": " << c.kept[i];
    if (c.output) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(d / c.output))) << c.name;
    }
    // no temporaries
    for (const auto& e : fs::directory_iterator(d))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << c.name;
  }
  // A line just at the limit is still read.
  const fs::path d = gen86test::ScratchDir("refuses");
  std::string atLimit = gen86test::WriteFile(
      d / "a.t", "D" + std::string(gen86::kMaxTreeLineLength - 1, 'a') + "\n" + kTree);
  Result r = Gen86(atLimit + " " + (d / "o.a86").string());
  EXPECT_EQ(r.status, 0) << r.out;
}
