// The tas86 program: command line, file names, exit statuses and the files
// it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace {

using tastest::Shell;
using tastest::TempDir;

const char kUsage[] =
    "tas86 8086 assembler version 1.14\n"
    "Usage: tas86 [options] filename\n"
    "options:\n"
    "\t-o X\twrites object on X\n"
    "\t-p X\twrites assembly listing on X\n"
    "\t-m X\tnames module X\n"
    "\t-q\tdisables jump optimization\n";

int Tas86(const TempDir& d, const std::string& args, std::string* out) {
  return Shell("cd '" + d.path() + "' && '" + tastest::Tas86Path() + "' " + args, out);
}

const char kGood[] = "\tcseg\nmain::\tjmp\tl\nl:\tret\n\tend\tmain\n";

TEST(Cli, DefaultNames) {
  TempDir d;
  d.Write("prog.a86", kGood);
  std::string out;
  EXPECT_EQ(Tas86(d, "prog", &out), 0);
  EXPECT_EQ(out, "");
  omftest::Module m = omftest::ReadModule(d.Read("prog.obj"));
  EXPECT_EQ(m.error, "");
  EXPECT_EQ(m.name, "prog");
  EXPECT_TRUE(m.hasStart);
}

TEST(Cli, ObjectNameAndModuleName) {
  TempDir d;
  Shell("mkdir -p '" + d.File("out") + "' '" + d.File("dir") + "'");
  d.Write("dir/prog.s", kGood);
  std::string out;
  EXPECT_EQ(Tas86(d, "-o out/x.o dir/prog.s", &out), 0) << out;
  EXPECT_EQ(omftest::ReadModule(d.Read("out/x.o")).name, "x");
  EXPECT_FALSE(d.Exists("dir/prog.obj"));
  EXPECT_EQ(Tas86(d, "-m Named -o out/y.o dir/prog.s", &out), 0) << out;
  EXPECT_EQ(omftest::ReadModule(d.Read("out/y.o")).name, "Named");
  // Value options in one argument take their values in letter order.
  EXPECT_EQ(Tas86(d, "-om out/z.o Mod dir/prog.s", &out), 0) << out;
  EXPECT_EQ(omftest::ReadModule(d.Read("out/z.o")).name, "Mod");
}

TEST(Cli, ExtensionRulesLookAtTheLastComponent) {
  TempDir d;
  Shell("mkdir -p '" + d.File("dir.x") + "'");
  d.Write("dir.x/prog.a86", kGood);
  d.Write("local.a86", kGood);
  std::string out;
  EXPECT_EQ(Tas86(d, "dir.x/prog", &out), 0) << out;
  EXPECT_TRUE(d.Exists("dir.x/prog.obj"));
  EXPECT_EQ(omftest::ReadModule(d.Read("dir.x/prog.obj")).name, "prog");
  EXPECT_EQ(Tas86(d, "./local", &out), 0) << out;
  EXPECT_TRUE(d.Exists("local.obj"));
}

TEST(Cli, CombinedOptionLettersAndListing) {
  TempDir d;
  d.Write("p.a86", "\tcseg\nl:\tjmp l\n\t.debug \"a=l\"\n");
  std::string out;
  EXPECT_EQ(Tas86(d, "-QG -p p.lst p.a86", &out), 0) << out;
  omftest::Module m = omftest::ReadModule(d.Read("p.obj"));
  EXPECT_EQ(tastest::HexOf(m.SegmentBytes(1)), "E9 FD FF");  // -q: the long form
  ASSERT_EQ(m.comments.size(), 2u);                          // -g: ';' and '!'
  EXPECT_EQ(std::string(m.comments[0].data.begin(), m.comments[0].data.end()), ";a=0");
  const tastest::Bytes lst = d.Read("p.lst");
  EXPECT_EQ(std::string(lst.begin(), lst.end()), "     " + std::string(18, ' ') +
                                                     "\t\tcseg\n"
                                                     "0000 E9FDFF" +
                                                     std::string(12, ' ') +
                                                     "\tl:\tjmp l\n"
                                                     "0003" +
                                                     std::string(19, ' ') + "\t\t.debug \"a=l\"\n");
}

TEST(Cli, UsageErrors) {
  TempDir d;
  d.Write("a.a86", kGood);
  for (const char* args : {"", "-z a.a86", "-o", "a.a86 b.a86", "-p", "- a.a86", "a.a86 -q"}) {
    std::string out;
    EXPECT_EQ(Tas86(d, args, &out), 1) << args;
    EXPECT_EQ(out, kUsage) << args;
  }
}

TEST(Cli, MissingSourceAndUnwritableObject) {
  TempDir d;
  std::string out;
  EXPECT_EQ(Tas86(d, "nosuch", &out), 1);
  EXPECT_EQ(out, "tas86: nosuch.a86: No such file or directory\n");
  d.Write("a.a86", kGood);
  EXPECT_EQ(Tas86(d, "-o nodir/a.obj a.a86", &out), 1);
  EXPECT_EQ(out, "tas86: nodir/a.obj: No such file or directory\n");
  EXPECT_EQ(Tas86(d, "-p nodir/a.lst a.a86", &out), 1);
  EXPECT_EQ(out, "tas86: nodir/a.lst: No such file or directory\n");
  EXPECT_FALSE(d.Exists("a.obj"));
}

TEST(Cli, UnreadableSourceAndOutputOverSource) {
  TempDir d;
  Shell("mkdir '" + d.File("dir.x") + "'");
  std::string out;
  EXPECT_EQ(Tas86(d, "dir.x", &out), 1);
  EXPECT_EQ(out, "tas86: dir.x: Is a directory\n");
  d.Write("a.a86", kGood);
  EXPECT_EQ(Tas86(d, "-o a.a86 a.a86", &out), 1);
  EXPECT_EQ(out, "tas86: a.a86: would overwrite the source\n");
  EXPECT_EQ(Tas86(d, "-p ./a.a86 a.a86", &out), 1);
  const tastest::Bytes kept = d.Read("a.a86");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), kGood);
}

// A failed run writes no object: the one there before stays as it was (the
// make utility sees its source newer and runs the assembler again).
TEST(Cli, FailedRunLeavesTheOldObject) {
  TempDir d;
  d.Write("a.a86", kGood);
  std::string out;
  ASSERT_EQ(Tas86(d, "a.a86", &out), 0);
  ASSERT_TRUE(d.Exists("a.obj"));
  const tastest::Bytes old = d.Read("a.obj");
  d.Write("a.a86", "\tcseg\n\tmov ax,nosuch\n");
  EXPECT_EQ(Tas86(d, "-p a.lst a.a86", &out), 1);
  EXPECT_EQ(out, "a.a86 2: undefined symbol nosuch\n");
  EXPECT_EQ(d.Read("a.obj"), old);
  // The listing shows the error.
  const tastest::Bytes lst = d.Read("a.lst");
  EXPECT_NE(std::string(lst.begin(), lst.end()).find("\t*** undefined symbol nosuch\n"),
            std::string::npos);
  // Nothing temporary is left in the directory.
  EXPECT_EQ(Shell("ls '" + d.path() + "'", &out), 0);
  EXPECT_EQ(out, "a.a86\na.lst\na.obj\n");
  // An abort writes none either.
  d.Write("a.a86", "l:\tnop\n");
  EXPECT_EQ(Tas86(d, "a.a86", &out), 1);
  EXPECT_EQ(out, "a.a86 1: abort missing segment directive\n");
  EXPECT_EQ(d.Read("a.obj"), old);
  EXPECT_EQ(Tas86(d, "-o new.obj a.a86", &out), 1);
  EXPECT_FALSE(d.Exists("new.obj"));
}

// Outputs that are not plain files: a pipe (as /dev/stdout or /dev/null
// would be) is written in place, never replaced by a rename or removed; a
// directory given as the object is refused and never removed; a link to the
// object stays a link.
TEST(Cli, OutputsThatAreNotPlainFiles) {
  TempDir d;
  d.Write("a.a86", kGood);
  std::string out;
  ASSERT_EQ(mkfifo(d.File("pipe").c_str(), 0600), 0);
  // A reader on the pipe first, so that tas86's open for writing does not wait.
  const int rd = open(d.File("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  EXPECT_EQ(Tas86(d, "-p pipe a.a86", &out), 0) << out;
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(rd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(rd);
  EXPECT_NE(got.find("\tl:\tret\n"), std::string::npos) << got;
  struct stat st;
  ASSERT_EQ(lstat(d.File("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A failed run with a device or pipe as its object leaves it in place.
  d.Write("bad.a86", "\tcseg\n\tmov ax,nosuch\n");
  const int rd2 = open(d.File("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd2, 0);
  EXPECT_EQ(Tas86(d, "-o pipe bad.a86", &out), 1);
  close(rd2);
  ASSERT_EQ(lstat(d.File("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  Shell("mkdir '" + d.File("objdir") + "'");
  EXPECT_EQ(Tas86(d, "-o objdir bad.a86", &out), 1);
  EXPECT_EQ(out, "tas86: objdir: Is a directory\n");
  EXPECT_EQ(Tas86(d, "-o objdir a.a86", &out), 1);
  EXPECT_EQ(out, "tas86: objdir: Is a directory\n");
  ASSERT_EQ(stat(d.File("objdir").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  Shell("mkdir '" + d.File("real") + "' && : > '" + d.File("real/a.obj") +
        "' && ln -s real/a.obj '" + d.File("link.obj") + "'");
  EXPECT_EQ(Tas86(d, "-o link.obj a.a86", &out), 0) << out;
  ASSERT_EQ(lstat(d.File("link.obj").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(omftest::ReadModule(d.Read("real/a.obj")).error, "");
  // A failed run leaves the link and the object it names as they were.
  const tastest::Bytes linked = d.Read("real/a.obj");
  EXPECT_EQ(Tas86(d, "-o link.obj bad.a86", &out), 1);
  EXPECT_EQ(d.Read("real/a.obj"), linked);
  EXPECT_EQ(lstat(d.File("link.obj").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Shell("ls '" + d.File("real") + "'", &out), 0);
  EXPECT_EQ(out, "a.obj\n");
}

// /dev/stdout with the shell's ">>" behind it: the object is appended to
// the file, and a failed run leaves the file and what was in it.
TEST(Cli, ObjectThroughStandardOutputAppends) {
  TempDir d;
  d.Write("a.a86", kGood);
  d.Write("bad.a86", "\tcseg\n\tmov ax,nosuch\n");
  d.Write("k.txt", "keep\n");
  std::string out;
  EXPECT_EQ(Tas86(d, "-o /dev/stdout bad.a86 >> k.txt", &out), 1);
  ASSERT_TRUE(d.Exists("k.txt"));
  const tastest::Bytes failed = d.Read("k.txt");
  ASSERT_GE(failed.size(), 5u);
  EXPECT_EQ(std::string(failed.begin(), failed.begin() + 5), "keep\n");
  EXPECT_EQ(Tas86(d, "-o /dev/stdout a.a86 >> k.txt", &out), 0) << out;
  const tastest::Bytes appended = d.Read("k.txt");
  ASSERT_GT(appended.size(), failed.size());
  EXPECT_TRUE(std::equal(failed.begin(), failed.end(), appended.begin()));
  const tastest::Bytes object(appended.begin() + static_cast<long>(failed.size()), appended.end());
  EXPECT_EQ(omftest::ReadModule(object).error, "");
}

// A read-only object is refused as a plain open would refuse it, and kept.
TEST(Cli, ReadOnlyObjectIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "every file is writable for root";
  TempDir d;
  d.Write("a.a86", kGood);
  d.Write("a.obj", "kept");
  ASSERT_EQ(chmod(d.File("a.obj").c_str(), 0444), 0);
  std::string out;
  EXPECT_EQ(Tas86(d, "a.a86", &out), 1);
  EXPECT_EQ(out, "tas86: a.obj: Permission denied\n");
  const tastest::Bytes kept = d.Read("a.obj");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "kept");
}

}  // namespace

namespace {

// One name for the object and the listing would leave only the one written
// last: refused before anything is written, whatever was there stays.
TEST(Cli, ObjectAndListingOfOneName) {
  struct Case {
    const char* setup;  // shell commands run in the directory first
    const char* args;
    const char* named;  // the listing name in the message
  } const kCases[] = {
      {"", "-o s.x -p s.x a.a86", "s.x"},
      {"", "-o s.x -p ./s.x a.a86", "./s.x"},
      {"mkdir sub", "-o sub/../s.x -p s.x a.a86", "s.x"},
      {"echo old > s.x", "-o s.x -p s.x a.a86", "s.x"},
      {"echo old > s.x && ln -s s.x l.x", "-o s.x -p l.x a.a86", "l.x"},
      {"ln -s s.x l.x", "-o l.x -p s.x a.a86", "s.x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    TempDir d;
    d.Write("a.a86", kGood);
    if (*c.setup) {
      ASSERT_EQ(Shell("cd '" + d.path() + "' && " + c.setup), 0);
    }
    std::string before, after, out;
    Shell("cd '" + d.path() + "' && ls -l --time-style=full-iso; cat s.x 2>/dev/null", &before);
    EXPECT_EQ(Tas86(d, c.args, &out), 1);
    EXPECT_EQ(out, std::string("tas86: ") + c.named + ": would overwrite the object\n");
    Shell("cd '" + d.path() + "' && ls -l --time-style=full-iso; cat s.x 2>/dev/null", &after);
    EXPECT_EQ(before, after);
  }
  // Two different names, and a device that takes both, still work.
  TempDir d;
  d.Write("a.a86", kGood);
  std::string out;
  EXPECT_EQ(Tas86(d, "-o s.obj -p s.lst a.a86", &out), 0) << out;
  EXPECT_EQ(Tas86(d, "-o /dev/null -p /dev/null a.a86", &out), 0) << out;
}

}  // namespace
