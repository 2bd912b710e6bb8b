// The driver's texts, option checks and failure paths, run in-process over a
// host whose passes only record their command lines (nothing is started),
// and its configuration files through the real program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/tests/tempdir.h"
#include "rig.h"
#include "toolchain/driver/driver.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "Usage: nvc86 [-afile][-c][-cn][-c[su]][-cv][-Dname[=value]][-gN][-h]\n"
    "           [-Idir][-jN][-k linkopt][-llibrary][-Ldir][-m][-m[sp]][-mslink]\n"
    "           [-nX][-noconf][-nomslink][-o output][-O][-p][-P][-S[C]][-Tdir]\n"
    "           [-vN][-wN][-Xdir][-yN][-z]  sourcefile...\n"
    "\n"
    "sourcefile: one of: *.c *.a86 *.asm *.obj *.lib\n";

// A host with a fixed process id whose passes succeed (or return the status
// set for their name) without running anything.
struct FakeHost {
  // The temporaries' names must stay within nvc86's limit wherever the
  // checkout lies, so the -T directory is a short one of the test's own.
  ShortTempDir tmp;
  fs::path dir;
  std::ostringstream err;
  std::vector<std::vector<std::string>> calls;
  std::map<std::string, int> status;
  std::map<std::string, std::string> env;

  FakeHost() : dir(tmp.path()) {}

  int Run(std::vector<std::string> args) {
    nvc86::Host h;
    h.getenv = [this](const std::string& n) -> const char* {
      auto it = env.find(n);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    h.run = [this](const std::vector<std::string>& argv, const std::string& name) {
      calls.push_back(argv);
      auto it = status.find(name);
      if (it == status.end()) return 0;
      if (it->second < 0) errno = ENOENT;
      return it->second;
    };
    h.err = &err;
    h.processId = 0x12ABCDEF;
    args.insert(args.begin(), {"-noconf", "-T" + dir.string()});
    return nvc86::DriverMain(args, h);
  }
  std::string Err() const {
    std::string t = err.str();
    for (std::size_t at; (at = t.find(dir.string())) != std::string::npos;)
      t.replace(at, dir.string().size(), "$T");
    return t;
  }
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(DriverMessages, EchoOnlyRunsNothingAndMakesNoFile) {
  FakeHost h;
  EXPECT_EQ(h.Run({"-z", "-c", "a.c"}), 0);
  EXPECT_EQ(h.Err(),
            "cpp -o $T/nvABCDEF.0 a.c\n"
            "fend -chct $T/nvABCDEF.0 $T/nvABCDEF.1 $T/nvABCDEF.2\n"
            "gen86 $T/nvABCDEF.1 $T/nvABCDEF.3\n"
            "tas86 -o a.obj -m a.c -q $T/nvABCDEF.3\n");
  EXPECT_TRUE(h.calls.empty());
  EXPECT_TRUE(h.Left().empty());
}

TEST(DriverMessages, PassesRunFromTheProgramDirectory) {
  FakeHost h;
  EXPECT_EQ(h.Run({"-X/opt/kit", "-c", "d.a86"}), 0);
  ASSERT_EQ(h.calls.size(), 2u);
  EXPECT_EQ(h.calls[0][0], "/opt/kit/cpp");
  EXPECT_EQ(h.calls[1][0], "/opt/kit/tas86");
  EXPECT_TRUE(h.Left().empty());
}

TEST(DriverMessages, PlantedNamesAreSkippedNotFollowed) {
  FakeHost h;
  fs::path victim = h.dir / "victim";
  std::ofstream(victim) << "keep\n";
  fs::create_symlink(victim, h.dir / "nvABCDEF.0");
  std::ofstream(h.dir / "nvABCDEF.1") << "someone else's\n";
  EXPECT_EQ(h.Run({"-z", "-c", "a.c"}), 0);
  EXPECT_EQ(h.Err().substr(0, h.Err().find('\n')), "cpp -o $T/nvABCDEF.2 a.c");
  std::ifstream v(victim);
  std::string line;
  std::getline(v, line);
  EXPECT_EQ(line, "keep");
  EXPECT_TRUE(fs::is_symlink(h.dir / "nvABCDEF.0"));
}

struct MessageCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string err;
  std::size_t calls;
  bool cppMissing = false;
};

TEST(DriverMessages, OptionsAndSourcesTable) {
  const std::string bad = std::string("nvc86: Bad option: ");
  const MessageCase cases[] = {
      {"-i warns and acts as -I",
       {"-z", "-E", "-iinc", "a.c"},
       0,
       "nvc86: Warning: Option -iinc is obsolete; use -I\ncpp -Iinc a.c\n",
       0},
      {"-s becomes -S", {"-z", "-s", "-ST", "a.c"}, 0, "", 0},
      {"-b becomes -L",
       {"-z", "-blib", "b.obj"},
       0,
       "nvc86: Warning: Option -blib is obsolete; use -L\nbindr @$T/nvABCDEF.0\n",
       0},
      {"-q stops", {"-q", "a.c"}, 1, "nvc86: Option -q is obsolete; use -O0\n", 0},
      {"-Q stops", {"-Q", "a.c"}, 1, "nvc86: Option -q is obsolete; use -O0\n", 0},
      {"an unknown letter", {"-e", "a.c"}, 1, bad + "-e\n" + kUsage, 0},
      {"-S with another letter", {"-SX", "a.c"}, 1, bad + "-SX\n" + kUsage, 0},
      {"-m with another letter", {"-mq", "a.c"}, 1, bad + "-mq\n" + kUsage, 0},
      {"a lone dash", {"-", "a.c"}, 1, bad + "-\n" + kUsage, 0},
      // The whole command line is read before the first pass starts.
      {"-o at the end", {"a.c", "-o"}, 1, bad + "-o\n" + kUsage, 0},
      {"a bad option after a source", {"-c", "a.c", "-e"}, 1, bad + "-e\n" + kUsage, 0},
      {"no source", {"-c"}, 1, "nvc86: no sourcefile\n", 0},
      {"a source it cannot handle",
       {"-c", "a.txt"},
       1,
       "nvc86: can't handle: a.txt\nnvc86: no sourcefile\n",
       0},
      {"-vx echoes at level 1",
       {"-vx", "-c", "d.a86"},
       0,
       "cpp -o $T/nvABCDEF.0 d.a86\ntas86 -o d.obj -m d.a86 -q $T/nvABCDEF.0\n",
       2},
      {"a name of 100 characters",
       {"-o", std::string(100, 'n'), "a.c"},
       1,
       "fatal: too long filename\n",
       0},
      {"a pass that cannot be started",
       {"-Xbin", "-c", "e.p86", "a.asm"},
       1,
       "nvc86: can't exec: bin/cpp: No such file or directory\n",
       2,
       true},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost h;
    if (c.cppMissing) h.status["cpp"] = -1;
    EXPECT_EQ(h.Run(c.args), c.status);
    if (std::string(c.what) == "-s becomes -S") {
      EXPECT_EQ(h.Err().substr(0, h.Err().find('\n')),
                "nvc86: Warning: Option -s is obsolete; use -S");
    } else {
      EXPECT_EQ(h.Err(), c.err);
    }
    EXPECT_EQ(h.calls.size(), c.calls);
  }
}

TEST(DriverMessages, NoArgumentsGiveBannerAndUsage) {
  FakeHost h;
  std::ostringstream err;
  nvc86::Host host;
  host.err = &err;
  EXPECT_EQ(nvc86::DriverMain({}, host), 1);
  std::string text = err.str();
  EXPECT_EQ(text.substr(0, 6), "nvc86 ");
  EXPECT_EQ(text.substr(text.find('\n') + 1), kUsage);
}

// Through the real program: the configuration file is looked for in the
// current directory and then along PATH.
TEST(DriverConfig, FilesAndResponseFiles) {
  nvtest::Rig rig;
  rig.Write("a.c", "int a;\n");
  const std::string x = "-X" + rig.Bin();
  // '&' places the command line between -O0 and -g: a.c is compiled
  // before -g and without -O0's opposite.
  rig.Write("_nvc86", x + " -c -O0 & -g # the rest is a comment -S\n");
  nvtest::Outcome o = rig.Run({"a.c"});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.log,
            "cpp -o T0 a.c\nfend -chct T0 T1 T2\ngen86 T1 T3\ntas86 -o a.obj -m a.c -q T3\n");

  // Without '&' the command line follows the file's words.
  rig.Write("_nvc86", x + " -c -g\n");
  o = rig.Run({"-O", "a.c"});
  EXPECT_EQ(o.log,
            "cpp -o T0 a.c\nfend -chct T0 T1 T2\ngen86 -g T1 T3\ntas86 -o a.obj -m a.c T3\n");

  // -noconf first: the file is not read.
  rig.Write("_nvc86", "-eek\n");
  o = rig.Run({"-noconf", x, "-c", "a.c"});
  EXPECT_EQ(o.status, 0) << o.output;
  o = rig.Run({x, "-c", "a.c"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.output.substr(0, o.output.find('\n')), "nvc86: Bad option: -eek");

  // _nvc along PATH, with variables set and unset.
  fs::remove(rig.Work() / "_nvc86");
  std::ofstream(rig.root() / "path" / "_nvc")
      << x + " -z -E -D$DEF -I${INC}x -Dq$UNSET \"-Dsp ace\"\n";
  o = rig.Run({"a.c"}, {{"DEF", "ONE=1"}, {"INC", "/usr/"}});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.output, "cpp -DONE=1 -I/usr/x -Dq -Dsp ace a.c\n");

  // A response file, quotes kept together; '&' is an ordinary character.
  fs::remove(rig.root() / "path" / "_nvc");
  rig.Write("resp", "-z -E 'a&b.c'\n");
  o = rig.Run({"-noconf", x, "@resp"});
  EXPECT_EQ(o.output, "cpp a&b.c\n");
  o = rig.Run({"-noconf", x, "@missing"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.output, "nvc86: missing: No such file or directory\n");
}

TEST(DriverConfig, LinkFileIsNeverOverwritten) {
  nvtest::Rig rig;
  rig.Write("b.obj", "o\n");
  rig.Write("link.i", "mine\n");
  nvtest::Outcome o = rig.Run({"-noconf", "-X" + rig.Bin(), "-mslink", "b.obj"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.output, "nvc86: link.i: File exists\n");
  EXPECT_EQ(rig.Read("link.i"), "mine\n");
  EXPECT_EQ(o.log, "");
}

TEST(DriverConfig, EchoOnlyLeavesNothingForTheNextRun) {
  // Neither the temporaries nor the link response file of a -z run may be
  // left: a stale link.i would stop the next real -mslink run.
  for (const char* linker : {"-mslink", "-nomslink"}) {
    SCOPED_TRACE(linker);
    nvtest::Rig rig;
    rig.Write("main.c", "int main;\n");
    rig.Write("helper.c", "int helper;\n");
    const std::string x = "-X" + rig.Bin();
    nvtest::Outcome o =
        rig.Run({"-noconf", x, linker, "-z", "-o", "out/prog.hex", "main.c", "helper.c"});
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(o.log, "");
    EXPECT_EQ(o.files, (std::vector<std::string>{"work/helper.c", "work/main.c"}));
    o = rig.Run({"-noconf", x, linker, "-o", "out/prog.hex", "main.c", "helper.c"});
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.log.find(std::string(linker) == "-mslink" ? "link @link.i" : "bindr @"),
              std::string::npos)
        << o.log;
  }
}

// A pass that reads one of the driver's temporaries names the user's source
// in its messages, with the source line where the temporary has markers.
TEST(DriverConfig, MessagesAboutATemporaryNameTheSource) {
  struct Case {
    const char* what;
    const char* source;
    const char* pass;      // the pass before the assembler: gen86 or cpp
    const char* text;      // what it writes into its temporary
    const char* expected;  // what the user reads of the assembler's messages
    // The assembler's position: its line 5, and (as tas86 writes it after
    // a marker naming a file) the marker's own position.
    const char* position = "$in 5";
  } const cases[] = {
      {"gen86's markers", "a.c", "gen86", "%1 \"a.c\"\n\tCSEG\n%7\n\tnop\n\tnop\n",
       "a.c 7: segment exceeds 64k\na.c: no end\nend of a.c\n"},
      {"no markers", "a.c", "gen86", "\tCSEG\n\tnop\n\tnop\n\tnop\n\tnop\n",
       "a.c: segment exceeds 64k\na.c: no end\nend of a.c\n"},
      {"cpp's markers, counted on, naming an included file", "d.a86", "cpp",
       "# 1 \"d.a86\"\n\tCSEG\n# 10 \"inc.h\"\n\tnop\n\tnop\n",
       "inc.h 11: segment exceeds 64k\nd.a86: no end\nend of d.a86\n"},
      {"the marker's position that the assembler gives stands alone", "a.c", "gen86",
       "%1 \"a.c\"\n\tCSEG\n%7\n\tnop\n\tnop\n",
       "a.c 4525: segment exceeds 64k\na.c: no end\nend of a.c\n", "$in 30103 (a.c 4525)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nvtest::Rig rig;
    rig.Write(c.source, "int a;\n");
    auto script = [&](const std::string& name, const std::string& body) {
      rig.Remove(name);
      const fs::path path = fs::path(rig.Bin()) / name;
      // Built-ins only: the run's PATH holds nothing.
      std::ofstream(path) << "#!/bin/sh\ncopy() { while IFS= read -r l; do printf '%s\\n' \"$l\"; "
                             "done; }\n"
                          << body;
      fs::permissions(path, fs::perms::owner_all);
    };
    // gen86 writes its last argument, cpp the one after -o; tas86 complains
    // about its last one.
    script(c.pass, std::string(c.pass) == "cpp"
                       ? "while [ \"$1\" != -o ]; do shift; done\ncopy > \"$2\" <<'END'\n" +
                             std::string(c.text) + "END\n"
                       : "for a; do out=$a; done\ncopy > \"$out\" <<'END'\n" + std::string(c.text) +
                             "END\n");
    script("tas86", "for a; do in=$a; done\necho \"" + std::string(c.position) +
                        ": segment exceeds 64k\"\n"
                        "echo \"$in: no end\"\necho \"end of $in\"\nexit 1\n");
    nvtest::Outcome o = rig.Run({"-noconf", "-X" + rig.Bin(), "-c", c.source});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.output, c.expected);
  }
}

TEST(DriverConfig, PassKilledBySignalFails) {
  nvtest::Rig rig;
  rig.Write("a.c", "int a;\n");
  // A pass ended by a signal has the status 128 + signal.
  nvtest::Outcome o =
      rig.Run({"-noconf", "-X" + rig.Bin(), "-c", "a.c"}, {{"NVREC_STATUS_fend", "-9"}});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.log, "cpp -o T0 a.c\nfend -chct T0 T1 T2\n");
  EXPECT_EQ(o.files, (std::vector<std::string>{"work/a.c"}));
}

}  // namespace
