// nvc86 over the kit's real gen86, srcmerge and tas86 (the recorder stands in
// for the outside preprocessor and front end: as fend it hands on a tree
// file fixture named after the source).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "omf_walker.h"
#include "rig.h"

namespace fs = std::filesystem;

namespace {

const std::string kFixtures = std::string(KIT_SOURCE_DIR) + "/toolchain/codegen/tests/fixtures";

TEST(DriverRealPasses, TreeFileToObject) {
  nvtest::Rig rig;
  if (!rig.Real("gen86") || !rig.Real("tas86")) GTEST_SKIP() << "gen86 or tas86 not built";
  rig.Write("plain.c", "int x;\nint y = 7;\nvoid f(void) {}\n");
  nvtest::Outcome o = rig.Run({"-noconf", "-X" + rig.Bin(), "-h", "-c", "plain.c"},
                              {{"NVREC_FIXTURES", kFixtures}});
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.log, "cpp -o T0 plain.c\nfend -chct T0 T1 T2\n");
  EXPECT_EQ(o.files, (std::vector<std::string>{"work/plain.c", "work/plain.obj"}));

  std::ifstream f(rig.Work() / "plain.obj", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  omftest::Module m = omftest::ReadModule(bytes);
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(m.name, "plain.c");  // tas86 -m names the module after the source
  std::vector<std::string> publics;
  for (const omftest::Public& p : m.publics) publics.push_back(p.name);
  std::sort(publics.begin(), publics.end());
  EXPECT_EQ(publics, (std::vector<std::string>{"f_"}));  // "f_::" is the public one
  EXPECT_NE(std::find(m.externs.begin(), m.externs.end(), "ext_"), m.externs.end());
}

TEST(DriverRealPasses, MergedAssemblerText) {
  nvtest::Rig rig;
  if (!rig.Real("gen86") || !rig.Real("srcmerge")) GTEST_SKIP() << "gen86 or srcmerge not built";
  // The fixture's markers name these sources.
  rig.Write("markers.c", "");
  rig.Write("a.c", "int x;\nint y = 7;\n/* a3 */\n/* a4 */\n");
  rig.Write("b.c", "/* b1 */\n");
  rig.Write("c.h", "/* c1 */\n");
  rig.Write("big.c", "char z;\n");
  nvtest::Outcome o =
      rig.Run({"-noconf", "-X" + rig.Bin(), "-SC", "markers.c"}, {{"NVREC_FIXTURES", kFixtures}});
  ASSERT_EQ(o.status, 0) << o.output;
  std::string text = rig.Read("markers.a86");
  EXPECT_NE(text.find(";int x;\n;int y = 7;\n;/* a3 */\n\tEVEN\nx_:"), std::string::npos) << text;
  EXPECT_EQ(text.find('%'), std::string::npos);  // every marker was replaced
  EXPECT_EQ(o.files.size(), 6u);                 // the sources and markers.a86
}

// The whole road for an assembler source: the cpp wrapper over the
// system's preprocessor, tas86 and bindr (no start-up object with -a).
TEST(DriverRealPasses, AssemblerSourceToHexImage) {
  nvtest::Rig rig;
  if (!rig.Real("cpp") || !rig.Real("tas86") || !rig.Real("bindr"))
    GTEST_SKIP() << "the cpp wrapper, tas86 or bindr not built";
  rig.Write("prog.a86",
            "#define VALUE 42\n\tPUBLIC\tstart_\n\tCSEG\nstart_:\tMOV\tAX,VALUE\n\tRET\n\tEND\n");
  nvtest::Outcome o = rig.Run({"-noconf", "-X" + rig.Bin(), "-a", "prog.a86"});
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.output, "");
  // The single source's object went with the link; the image stays.
  EXPECT_EQ(o.files, (std::vector<std::string>{"work/prog.HEX", "work/prog.a86"}));
  std::string hex = rig.Read("prog.HEX");
  EXPECT_NE(hex.find(":04000000B82A00C357"), std::string::npos) << hex;  // MOV AX,42 / RET
  if (std::system("which srec_info >/dev/null 2>&1") == 0) {
    std::string cmd = "srec_info " + (rig.Work() / "prog.HEX").string() + " -intel >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

// Names with blanks reach bindr whole through its response file.
TEST(DriverRealPasses, NamesWithBlanksLinked) {
  nvtest::Rig rig;
  if (!rig.Real("cpp") || !rig.Real("tas86") || !rig.Real("bindr"))
    GTEST_SKIP() << "the cpp wrapper, tas86 or bindr not built";
  rig.Write("my main.a86", "\tEXTRN\tvalue_\n\tCSEG\nstart_:\tMOV\tAX,value_\n\tRET\n\tEND\n");
  rig.Write("hel per.a86", "\tPUBLIC\tvalue_\n\tCSEG\nvalue_:\tRET\n\tEND\n");
  nvtest::Outcome o = rig.Run(
      {"-noconf", "-X" + rig.Bin(), "-a", "-o", "my prog.hex", "my main.a86", "hel per.a86"});
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.output, "");
  EXPECT_EQ(o.files,
            (std::vector<std::string>{"work/hel per.a86", "work/hel per.obj", "work/my main.a86",
                                      "work/my main.obj", "work/my prog.hex"}));
}

TEST(DriverRealPasses, ProfiledObject) {
  nvtest::Rig rig;
  if (!rig.Real("gen86") || !rig.Real("cntins") || !rig.Real("tas86"))
    GTEST_SKIP() << "gen86, cntins or tas86 not built";
  rig.Write("frames.c", "");
  nvtest::Outcome o = rig.Run({"-noconf", "-X" + rig.Bin(), "-p", "-h", "-c", "frames.c"},
                              {{"NVREC_FIXTURES", kFixtures}});
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.files,
            (std::vector<std::string>{"work/frames.c", "work/frames.obj", "work/frames.sl"}));
  std::ifstream f(rig.Work() / "frames.obj", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  omftest::Module m = omftest::ReadModule(bytes);
  EXPECT_EQ(m.error, "");
  std::vector<std::string> segments;
  for (const omftest::SegDef& s : m.segdefs) segments.push_back(s.name);
  EXPECT_NE(std::find(segments.begin(), segments.end(), "COUNT"), segments.end());
  EXPECT_EQ(rig.Read("frames.sl"), "!frames.c\n{g\t0\n#1\t0\n{h\t1\n#1\t1\n");
}

}  // namespace
