// cntins: the block-start cases as a table of small texts, and gen86
// output instrumented, then assembled by tas86 with the counter table read
// back from the object.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "cntins.h"
#include "tallyrep.h"
#include "workdir.h"

namespace fs = std::filesystem;

namespace {

// The tail Instrument appends after the copied text. The size word counts the name, its 0 byte,
// the counter count and four bytes per counter: "a.c" with one counter gives 3 + 3 + 4 = 10.
// dbName is the name as spelled in the DB string; the size still comes from name, because a
// doubled quote assembles to a single byte.
std::string Table(const std::string& name, unsigned counters, const std::string& dbName = "") {
  std::string t = "\n;Counters\nTEXT\tCSEG\nXXXcounters:\n\tDB\t'" +
                  (dbName.empty() ? name : dbName) + "',0\n\tDW\t" + std::to_string(counters) +
                  "\n";
  for (unsigned i = 0; i < counters; ++i) t += "XXX" + std::to_string(i) + ":\tDW\t0,0\n";
  return t + "COUNT\tDSEG\tBYTE\n\tDW\t" + std::to_string(name.size() + 3 + 4 * counters) +
         ",XXXcounters,SEG XXXcounters\nEND\n";
}

// The increment expected for counter n: the carry out of the low word goes into the high word at
// +2.
std::string Count(int n) {
  std::string k = std::to_string(n);
  return "\tADD\tCS:[XXX" + k + "].W,1\n\tADC\tCS:[XXX" + k + "+2].W,0\n";
}

struct Case {
  const char* what;
  std::string input;
  bool keep;
  std::string text;  // before the table
  std::string map;
  unsigned counters;
};

TEST(Cntins, BlockStarts) {
  const Case cases[] = {
      {"a function without branches gets one counter",
       "DGROUP\tGROUP\tDATA,BSS\nTEXT\tCSEG\n%3 \"a.c\"\nmain_::\n\tMOV\tAX,1\n\tRET\n\tEND\n"
       "ignored after END\n",
       false,
       "DGROUP\tGROUP\tDATA,COUNT,BSS\nTEXT\tCSEG\nmain_::\n" + Count(0) + "\tMOV\tAX,1\n\tRET\n",
       "!a.c\n{main\t0\n#3\t0\n", 1},
      {"after a jump only where a marker comes first",
       "TEXT\tCSEG\nf_:\n\tCMP\tAX,0\n\tJE\t_2\n%5\n\tINC\tAX\n_2:\n%6\n\tRET\n"
       "\tMOV\tAX,1\n%7\n\tNOP\n\n\tEND\n",
       false,
       "TEXT\tCSEG\nf_:\n" + Count(0) + "\tCMP\tAX,0\n\tJE\t_2\n" + Count(1) + "\tINC\tAX\n_2:\n" +
           Count(2) + "\tRET\n\tMOV\tAX,1\n\tNOP\n\n",
       "{f\t0\n#0\t0\n#5\t1\n#6\t2\n", 3},
      {"-g keeps the markers", "TEXT\tCSEG\n%3 \"a.c\"\nf_:\n\tRET\n", true,
       "TEXT\tCSEG\n%3 \"a.c\"\nf_:\n" + Count(0) + "\tRET\n", "!a.c\n{f\t0\n#3\t0\n", 1},
      {"no function", "TEXT\tCSEG\nDATA\tDSEG\nx_:\tDW\t1\n\tEND\n", false,
       "TEXT\tCSEG\nDATA\tDSEG\nx_:\tDW\t1\n", "", 0},
      {"far data labels get none",
       "TEXT\tCSEG\nf_:\n%2\n\tRET\nFD\tDSEG\t'FAR_DATA'\nfd_:\tDW\t1\n%9\n\tDW\t2\n", false,
       "TEXT\tCSEG\nf_:\n" + Count(0) + "\tRET\nFD\tDSEG\t'FAR_DATA'\nfd_:\tDW\t1\n\tDW\t2\n",
       "{f\t0\n#0\t0\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cntins::Result r = cntins::Instrument(c.input, "a.c", c.keep);
    EXPECT_EQ(r.text, c.text + Table("a.c", c.counters));
    EXPECT_EQ(r.map, c.map);
    EXPECT_EQ(r.counters, c.counters);
  }
  // A quote in the source name is doubled inside the string.
  EXPECT_EQ(cntins::Instrument("TEXT\tCSEG\n", "it's.c", false).text,
            "TEXT\tCSEG\n" + Table("it's.c", 0, "it''s.c"));
  // The last dot belongs to the directory here, so the extension is appended instead of replacing
  // something.
  EXPECT_EQ(cntins::MapNameOf("dir.x/prog"), "dir.x/prog.sl");
  EXPECT_EQ(cntins::MapNameOf("src/a.c"), "src/a.sl");
}

TEST(Cntins, CommandLine) {
  std::ostringstream err;
  EXPECT_EQ(cntins::CntinsMain({"a", "b"}, err), 2);
  // An unknown option drops the file names collected and stops the scan, so three good names after
  // it still give the usage text.
  EXPECT_EQ(cntins::CntinsMain({"-x", "a", "b", "c"}, err), 2);
  EXPECT_EQ(err.str(),
            "Usage: cntins inputfile outputfile sourcefile\n"
            "Usage: cntins inputfile outputfile sourcefile\n");
  std::ostringstream err2;
  EXPECT_EQ(cntins::CntinsMain({"/no/such.a86", "out", "a.c"}, err2), 1);
  EXPECT_EQ(err2.str(), "cntins: /no/such.a86: No such file or directory\n");
}

// A run that cannot finish, or whose output would replace an input (the C
// source too) or its own counter map: status 1, every file as it was.
TEST(Cntins, FailuresChangeNothing) {
  WorkDir dir;
  const std::string text = "TEXT\tCSEG\nf_:\n\tRET\n\tEND\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } const cases[] = {
      {"the map's directory is missing",
       {"p.a86", "o.a86", "nodir/sub/q.c"},
       "cntins: nodir/sub/q.sl: No such file or directory\n"},
      {"the output is the C source",
       {"p.a86", "p.c", "p.c"},
       "cntins: p.c: output would overwrite an input\n"},
      {"the output is the input",
       {"p.a86", "./p.a86", "q.c"},
       "cntins: ./p.a86: output would overwrite an input\n"},
      {"the output is a link to the C source",
       {"p.a86", "link.c", "p.c"},
       "cntins: link.c: output would overwrite an input\n"},
      {"the map is the input",
       {"p.sl", "o.a86", "p.c"},
       "cntins: p.sl: output would overwrite an input\n"},
      {"the output is the map",
       {"p.a86", "p.sl", "p.c"},
       "cntins: p.sl: output would overwrite the counter map\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All files are written anew for every case, so that no case depends on what an earlier one
    // left. The map case uses p.sl as its input, which is why it holds assembler text too.
    std::ofstream("p.a86") << text;
    std::ofstream("p.sl") << text;
    std::ofstream("p.c") << "int x;\n";
    std::ofstream("o.a86") << "keep\n";
    std::ofstream("q.sl") << "old map\n";
    // create_symlink fails on an existing name, so the link of the previous round has to go first.
    fs::remove("link.c");
    fs::create_symlink("p.c", "link.c");
    std::ostringstream err;
    EXPECT_EQ(cntins::CntinsMain(c.args, err), 1);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(ReadText("p.a86"), text);
    EXPECT_EQ(ReadText("p.sl"), text);
    EXPECT_EQ(ReadText("p.c"), "int x;\n");
    EXPECT_EQ(ReadText("o.a86"), "keep\n");
    EXPECT_EQ(ReadText("q.sl"), "old map\n");
    // The five files above and the link make six; a temporary file left behind by a failed run
    // would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 6);
  }
}

// gen86's text for a fixture with two functions and a jump, instrumented and
// assembled: tas86 takes it without a word, and the object holds the
// counter table as the profile data file lays it out.
TEST(Cntins, Gen86OutputAssembles) {
  const std::string bin = KIT_BIN_DIR;
  if (!fs::exists(bin + "/gen86") || !fs::exists(bin + "/tas86")) GTEST_SKIP();
  // Relative names: the table's name stays short enough for one data record.
  WorkDir dir;
  std::string tree = std::string(KIT_SOURCE_DIR) + "/toolchain/codegen/tests/fixtures/frames.t";
  ASSERT_EQ(std::system((bin + "/gen86 -s -g " + tree + " f.a86").c_str()), 0);
  std::ostringstream err;
  ASSERT_EQ(cntins::CntinsMain({"f.a86", "p.a86", "frames.c"}, err), 0) << err.str();
  // Both output streams go to diag, so the next check also catches a warning that leaves the exit
  // status at 0.
  EXPECT_EQ(std::system((bin + "/tas86 -o p.obj p.a86 > diag 2>&1").c_str()), 0);
  EXPECT_EQ(ReadText("diag"), "");
  std::ifstream obj("p.obj", std::ios::binary);
  std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(obj), {});
  std::string name = "frames.c";
  // The search takes the first occurrence of the name. Without -g the line markers, which also
  // name the source, are dropped from p.a86, so the hit is meant to be the table's DB string.
  auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
  ASSERT_NE(at, bytes.end());
  std::vector<uint8_t> table(at, bytes.end());
  // The bytes from the name onwards have the layout of a profile data block, so tallyrep's own
  // reader can check them. Whatever follows the table in the object may or may not parse as
  // further modules, so only the first one is compared.
  std::vector<tallyrep::Module> m = tallyrep::ReadProfileData(table);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m[0].source, name);
  EXPECT_EQ(m[0].counters, std::vector<uint32_t>(2, 0));
  EXPECT_EQ(ReadText("frames.sl"), "!frames.c\n{g\t0\n#1\t0\n{h\t1\n#1\t1\n");
}

}  // namespace
