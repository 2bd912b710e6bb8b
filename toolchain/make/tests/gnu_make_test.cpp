// The same makefile run by buildx and by GNU make with its built-in rules
// and variables off (make -r -R, as buildx has none), each in its own copy
// of the same dated tree. Compared are effects: what the commands wrote to
// the file "log", the command lines echoed (buildx echoes to standard
// error, GNU make to standard output), the files left, and success or
// failure. Messages are not compared; they differ by design.
//
// Where buildx differs on purpose (each pinned by a case in
// buildx_table_test.cpp or by DeliberateDifferences below):
// - A target with commands and no dependencies is remade on every run; GNU
//   make remakes it only when its file is missing. A makefile's "clean" or
//   "install" has no file, and buildx keeps the older rule.
// - A second command list for a target ("command redefined") is fatal; GNU
//   make warns and uses the last. Two command lists are almost always a
//   mistake that would build with the wrong commands.
// - "::" marks a default rule: made with the first ':' target when no
//   target is named, and its command list is still one list. In GNU make
//   each "::" rule is independent.
// - A circular dependency is fatal ("'%s' is defined recursively"); GNU
//   make drops the link and goes on.
// - No "already made" mark: a target reached through two dependents is
//   visited twice, and a target that is always out of date runs twice.
// - The exit status is the OR of the failing commands' codes (a tool's own
//   status reaches the caller); GNU make exits with 2.
// - Commands are echoed to standard error, and the messages are buildx's
//   own ("%s is up to date.", "\a**** Error %d").
// - ${NAME} is a macro reference only after .MACRO; otherwise ${text}
//   writes make.i like $[text]. $>, $&, $#, $:c and $[text] exist only in
//   buildx; $* in an explicit rule is the target without its extension.
// - Automatic macros outside command lines are errors (GNU make: empty).
// - A leading '+' runs the line through the shell (GNU make: runs it even
//   with -n).
// - Backslash-newline joins lines as they are (GNU make puts one blank and
//   drops the next line's leading blanks); values lose trailing blanks.
// - "A B = v" assigns both; a word with ':' not followed by a blank
//   (c:\src\a.c) is one word.
// - VPATH serves only the source search for targets without commands.
// - The makefile is "makefile.win" or "makefile", never "Makefile".
// - $(MAKE) holds the options and NAME=value arguments too, so that a
//   recursive run gets them (there is no MAKEFLAGS in the environment).
// - -t prints nothing for the files it touches (GNU make: "touch x").
// - $^ lists dependencies in the order the rules gave them; GNU make puts
//   those of the rule with the commands first.
#include "run_fixture.h"

#include <algorithm>

namespace buildx_test {
namespace {

const char* const kGnuMake = "/usr/bin/make";

struct Case {
  const char* name;
  std::string makefile;
  std::vector<File> files;
  std::vector<std::string> args = {};
  std::vector<std::string> env = {};
};

// The lines of `text` that are echoed commands, not messages of either
// program, with the programs' names made equal.
std::vector<std::string> CommandLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("make: ") || line.starts_with("make[") || line.starts_with("\a****") ||
        line.starts_with("(Target ") || line.ends_with(" is up to date.") ||
        line.ends_with(" no commands") || line.starts_with("/bin/sh: ") ||
        line.starts_with("touch "))
      continue;
    for (const std::string& prog : {BuildxProgram(), std::string(kGnuMake)})
      for (size_t p; (p = line.find(prog)) != std::string::npos;)
        line.replace(p, prog.size(), "MAKE");
    // buildx's MAKE also holds the options it was given.
    for (size_t p; (p = line.find("MAKE -n")) != std::string::npos;) line.replace(p, 7, "MAKE");
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Outcome {
  Output out;
  std::string log;
  std::vector<std::string> files;
};

Outcome RunIn(const Case& c, const std::vector<std::string>& program) {
  TempFolder dir;
  dir.Write("makefile", c.makefile);
  for (const File& f : c.files) dir.Add(f);
  std::vector<std::string> argv = program;
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  Outcome o;
  o.out = dir.Run(argv, c.env);
  o.log = dir.Read("log");
  o.files = Listing(dir.path());
  return o;
}

void Compare(const Case& c) {
  SCOPED_TRACE(c.name);
  Outcome ours = RunIn(c, {BuildxProgram()});
  Outcome gnu = RunIn(c, {kGnuMake, "-r", "-R"});
  EXPECT_EQ(ours.log, gnu.log);
  EXPECT_EQ(CommandLines(ours.out.err), CommandLines(gnu.out.out)) << "buildx:\n"
                                                                   << ours.out.err << "GNU make:\n"
                                                                   << gnu.out.out;
  EXPECT_EQ(ours.files, gnu.files);
  EXPECT_EQ(ours.out.exitCode == 0, gnu.out.exitCode == 0)
      << "buildx " << ours.out.exitCode << ": " << ours.out.err << "GNU make " << gnu.out.exitCode
      << ": " << gnu.out.err;
}

const Case kSame[] = {
    {"ifdef of empty and of environment-only names",
     "E =\nifdef E\nx = 1\nelse\nx = 0\nendif\nifdef ENVONLY\ny = 1\nendif\nifndef ENVONLY\ny = "
     "2\nendif\n"
     "all: ; echo x=$(x) y=$(y) >> log\n",
     {},
     {},
     {"ENVONLY=here"}},
    {"values are expanded when used", "A = $(B)\nB = late\nall: ; echo $(A) >> log\n", {}},
    {"command line beats makefile, makefile beats environment, environment fills in",
     "X = mk\nOVER = mk\nall: ; echo $(X) $(OVER) $(FROMENV) >> log\n",
     {},
     {"X=cmd"},
     {"OVER=env", "FROMENV=env"}},
    {"names differing only in case",
     "cc = lower\nCC = upper\nall: ; echo $(cc) $(CC) >> log\n",
     {}},
    {"+= appends", "F = -O\nF += -g\nF += -w\nall: ; echo $(F) >> log\n", {}},
    {"nested macros", "A = $(B)$(B)\nB = $(C)\nC = c\nall: ; echo $(A) >> log\n", {}},
    {"dollar signs and automatic macros in explicit rules",
     "N = n\nall: t\nt: d1 d2\n\techo '$$' $(N) $N $@ $< $^ $? >> log\n",
     {{"t", 10}, {"d1", 5}, {"d2", 20}}},
    {"$* in a suffix rule",
     ".SUFFIXES: .c .obj\n.c.obj:\n\techo $* $< $@ >> log\nall: x.obj y.obj\n",
     {{"x.c"}, {"y.c"}}},
    {"rules with ';', TAB lines, merged dependencies, several targets",
     "all: a b\na: only-a ; echo a $^ >> log\n\techo second >> log\na b: common\nb:\n\techo b $^ "
     ">> log\n",
     {{"common"}, {"only-a"}}},
    {"strictly newer dependency remakes, equal times do not",
     "all: newer equal\nnewer: src1 ; echo newer >> log\nequal: src2 ; echo equal >> log\n",
     {{"newer", 10}, {"src1", 11}, {"equal", 10}, {"src2", 10}}},
    {"a chain is remade from the changed file up",
     "app: a.o b.o ; echo link >> log\na.o: a.c ; echo cc a >> log\nb.o: b.c ; echo cc b >> log\n",
     {{"app", 10}, {"a.o", 8}, {"b.o", 8}, {"a.c", 5}, {"b.c", 9}}},
    {"a file without a rule is fine, a missing one fails",
     "all: here\n\techo ok >> log\nbad: gone\n\techo never >> log\n",
     {{"here", 1}}},
    {"a missing file with no rule fails", "all: gone\n\techo never >> log\n", {}},
    {"include",
     "include inc.mk\nall: ; echo $(FROMINC) >> log\n",
     {{"inc.mk", 0, "FROMINC = yes\n"}}},
    {"a missing include fails", "include gone.mk\nall: ; echo never >> log\n", {}},
    {"comments and a continued comment",
     "# first \\\nall: ; echo wrong >> log\nreal: ; echo right >> log # not a comment in "
     "commands\n",
     {}},
    {"prefixes '-' and '@'", "all:\n\t-false\n\t@echo quiet >> log\n\techo loud >> log\n", {}},
    {"a failure stops the target and the run", "all: a b\na: ; false\nb: ; echo b >> log\n", {}},
    {"-k goes on with other dependencies",
     "all: a b\na: ; false\nb: ; echo b >> log\n",
     {},
     {"-k"}},
    {"-i ignores failures", "all:\n\tfalse\n\techo after >> log\n", {}, {"-i"}},
    {"-s", "all:\n\techo silent >> log\n", {}, {"-s"}},
    {"-n prints, runs only lines using MAKE",
     "all: dep\n\techo $(MAKE) > /dev/null; echo ran >> log\n\techo printed-only >> log\ndep: ; "
     "echo dep >> log\n",
     {},
     {"-n"}},
    {"-t touches out-of-date targets",
     "all: t1 t2\n\techo never >> log\nt1: s ; echo never >> log\nt2: s ; echo never >> log\n",
     {{"s", 5}, {"t2", 1}},
     {"-t", "t1", "t2"}},
    {"-f names the makefile",
     "all: ; echo wrong >> log\n",
     {{"other.mk", 0, "all: ; echo other >> log\n"}},
     {"-f", "other.mk"}},
    {"cd in a line and back",
     "all:\n\tcd sub; cat mark >> ../log\n\tcat mark >> log\n",
     {{"mark", 0, "top\n"}, {"sub/mark", 0, "sub\n"}}},
    {"the default goal is the first ':' target",
     "first: ; echo first >> log\nsecond: ; echo second >> log\n",
     {}},
    {"named targets in order",
     "a: ; echo a >> log\nb: ; echo b >> log\nc: ; echo c >> log\n",
     {},
     {"c", "a"}},
};

TEST(GnuMakeDifferential, SameEffects) {
  if (!fs::exists(kGnuMake)) GTEST_SKIP() << "GNU make is not installed";
  for (const Case& c : kSame) Compare(c);
}

// A few of the deliberate differences, run on both so that the test shows
// each program's side.
TEST(GnuMakeDifferential, DeliberateDifferences) {
  if (!fs::exists(kGnuMake)) GTEST_SKIP() << "GNU make is not installed";
  {
    SCOPED_TRACE("a target with commands and no dependencies, its file present");
    Case c{"", "t: ; echo made >> log\n", {{"t", 1}}};
    EXPECT_EQ(RunIn(c, {BuildxProgram()}).log, "made\n");
    EXPECT_EQ(RunIn(c, {kGnuMake, "-r", "-R"}).log, "");
  }
  {
    SCOPED_TRACE("no made mark: a shared always-out-of-date target runs per dependent");
    Case c{"", "all: a b\na: p\nb: p\np: ; echo p >> log\n", {}};
    EXPECT_EQ(RunIn(c, {BuildxProgram()}).log, "p\np\n");
    EXPECT_EQ(RunIn(c, {kGnuMake, "-r", "-R"}).log, "p\n");
  }
  {
    SCOPED_TRACE("exit status: the OR of the failing codes");
    Case c{"", "a: ; exit 1\nb: ; exit 2\n", {}, {"a", "b"}};
    EXPECT_EQ(RunIn(c, {BuildxProgram()}).out.exitCode, 3);
    EXPECT_EQ(RunIn(c, {kGnuMake, "-r", "-R", "-k"}).out.exitCode, 2);
  }
  {
    SCOPED_TRACE("a second command list");
    Case c{"", "a: ; echo 1 >> log\na: ; echo 2 >> log\n", {}};
    Outcome ours = RunIn(c, {BuildxProgram()});
    EXPECT_EQ(ours.out.exitCode, 1);
    EXPECT_EQ(ours.log, "");
    EXPECT_EQ(RunIn(c, {kGnuMake, "-r", "-R"}).log, "2\n");
  }
}

}  // namespace
}  // namespace buildx_test
