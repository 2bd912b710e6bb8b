// libgen with the pass recorder as its compiler and the real oar (or lib).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libgen.h"
#include "workdir.h"

namespace fs = std::filesystem;

namespace {

// The working directory, with the recorder as nvc86 and its log in a
// directory of their own beside it.
class Scratch : public WorkDir {
 public:
  // The old PATH is saved before the body changes it, and the destructor puts it back for the next
  // test.
  Scratch() : oldPath_(getenv("PATH") ? getenv("PATH") : "") {
    fs::create_symlink(NVREC, tools_ / "nvc86");
    // oar and lib from the build, the recorder as nvc86.
    setenv("PATH", (std::string(KIT_BIN_DIR) + ":" + oldPath_).c_str(), 1);
    setenv("NVREC_LOG", (tools_ / "log").c_str(), 1);
    // A status inherited from the environment would make the recorder fail where a test expects
    // success.
    unsetenv("NVREC_STATUS_nvc86");
  }
  ~Scratch() {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("NVREC_LOG");
  }
  // The constructor does not add tools_ to PATH, so a run meant to reach the recorder passes this
  // path with -x.
  std::string Compiler() const { return tools_ / "nvc86"; }
  std::string Log() const { return ReadText(tools_ / "log"); }
  // Sorted because directory iteration has no fixed order and the tests compare whole lists.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  // Must be declared before tools_, whose initialiser calls path() on it.
  TempDir toolDir_;
  fs::path tools_ = toolDir_.path();
  std::string oldPath_;
};

struct Result {
  int status;
  std::string out, err;
};

// Calls libgen in this process but with the real runner, so the tools are started as child
// processes. The strings hold only what libgen itself writes.
Result Libgen(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = libgen::LibgenMain(args, libgen::SystemRunner(), out, err);
  return {status, out.str(), err.str()};
}

const char kSource[] =
    "ignored before the first part\n"
    "--\n"
    "#include \"h.h\"\n"
    "int shared;\n"
    "-a.c\n"
    "int a(void) { return 1; }\n"
    "- b.c  trailing words\n"
    "int b(void) { return 2; }\n";

// Asks oar itself for the members, one per line. The name goes into a shell command unquoted, so
// it must hold no blanks or special characters.
std::string Listing(const std::string& lib) {
  std::string cmd = std::string(KIT_BIN_DIR) + "/oar t " + lib;
  std::string text;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  pclose(p);
  return text;
}

TEST(Libgen, MembersCompiledAndArchived) {
  Scratch s;
  std::ofstream("x.l") << kSource;
  // libgen does not know -O, so it passes it on to the compiler ahead of -c.
  Result r = Libgen({"-X", "-x", s.Compiler(), "-O", "-o", "my.lib", "x.l"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string cc = s.Compiler();
  EXPECT_EQ(r.out,
            ":::: a.c ::::\n"
            "#line 3 \"x.l\"\n#include \"h.h\"\nint shared;\n#line 6 \"x.l\"\n"
            "int a(void) { return 1; }\n" +
                cc +
                " -O -c a.c\noar qc my.lib a.obj\n"
                ":::: b.c ::::\n"
                "#line 3 \"x.l\"\n#include \"h.h\"\nint shared;\n#line 8 \"x.l\"\n"
                "int b(void) { return 2; }\n" +
                cc + " -O -c b.c\noar qc my.lib b.obj\n");
  // The recorder logs only the last part of the path it was called by, hence "nvc86" here and the
  // full path in r.out.
  EXPECT_EQ(s.Log(), "nvc86 -O -c a.c\nnvc86 -O -c b.c\n");
  EXPECT_EQ(Listing("my.lib"), "a.obj\nb.obj\n");
  // Also shows that the member sources, the objects and the directory the library was built in are
  // gone.
  EXPECT_EQ(s.Files(), (std::vector<std::string>{"my.lib", "x.l"}));

  // The outside librarian's road gives the same library.
  Result l = Libgen({"-s", "-l", "-x", s.Compiler(), "-o", "lib.lib", "x.l"});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.out, "");
  EXPECT_EQ(ReadText("lib.lib"), ReadText("my.lib"));
}

TEST(Libgen, FailuresAndDryRun) {
  Scratch s;
  std::ofstream("x.l") << "-a.c\nint a;\n-b.c\nint b;\n-c.c\nint c;\n";
  // The recorder picks the status by counting its calls in the log: a.c gets 0, b.c gets 3, and
  // c.c is never reached.
  setenv("NVREC_STATUS_nvc86", "0,3", 1);
  Result r = Libgen({"-s", "-x", s.Compiler(), "x.l"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "libgen: " + s.Compiler() + " error: code = 3\n");
  EXPECT_EQ(Listing("libgen.out"), "a.obj\n");  // the member before stays
  EXPECT_EQ(s.Files(), (std::vector<std::string>{"libgen.out", "x.l"}));
  unsetenv("NVREC_STATUS_nvc86");

  // -n: both commands per member, nothing run, the member files gone again
  // and the library there before left as it was.
  r = Libgen({"-n", "x.l"});
  EXPECT_EQ(r.status, 0);
  // Without -x and -o the default names appear.
  EXPECT_EQ(r.out,
            "nvc86 -c a.c\noar qc libgen.out a.obj\nnvc86 -c b.c\noar qc libgen.out b.obj\n"
            "nvc86 -c c.c\noar qc libgen.out c.obj\n");
  EXPECT_EQ(s.Files(), (std::vector<std::string>{"libgen.out", "x.l"}));
  EXPECT_EQ(Listing("libgen.out"), "a.obj\n");
  // With a library already there, the failing run below would leave it alone instead of keeping
  // its own partial one.
  fs::remove("libgen.out");

  // A file of the user's under a member's name is kept.
  std::ofstream("b.c") << "mine\n";
  r = Libgen({"-s", "-x", s.Compiler(), "x.l"});
  EXPECT_EQ(r.status, 1);
  // The member's source is created exclusively, so an existing b.c stops the run, and it is not on
  // the list of files to delete.
  EXPECT_EQ(r.err, "libgen: b.c: File exists\n");
  EXPECT_EQ(ReadText("b.c"), "mine\n");
  EXPECT_EQ(Listing("libgen.out"), "a.obj\n");  // the member before stays
  fs::remove("b.c");
  fs::remove("libgen.out");

  // The newline counts towards the header, making 10001 characters against a limit of 10000.
  std::ofstream("big.l") << "--\n" << std::string(10000, 'h') << "\n-a.c\n";
  struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"x.l", "-o"}, 1, "Usage: libgen [-o outputfile] [-s] [-l] [-n] [-x nvcname] input.l\n"},
      {{"-o"}, 1, "libgen: missing filename after -o\n"},
      {{"-x"}, 1, "libgen: missing filename after -x\n"},
      {{"a.l", "b.l"}, 1, "Usage: libgen [-o outputfile] [-s] [-l] [-n] [-x nvcname] input.l\n"},
      {{"none.l"}, 1, "can't open: none.l\n"},
      {{"-s", "big.l"}, 1, "too long header\n"},
      {{"-s", "-x", "/no/such/cc", "x.l"},
       2,
       "libgen: Can't exec: /no/such/cc: No such file or directory\n"},
  };
  // In the first row "x.l" ends the options, so "-o" counts as a second input and gives the usage
  // text, not the missing filename message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    Result e = Libgen(c.args);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.err, c.err);
  }
  // No row got as far as archiving a member, so no libgen.out was written.
  EXPECT_EQ(s.Files(), (std::vector<std::string>{"big.l", "x.l"}));
}

}  // namespace
