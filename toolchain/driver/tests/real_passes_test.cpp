// nvc86 over the kit's real gen86, srcmerge and tas86 (the recorder stands in
// for the outside preprocessor and front end: as fend it hands on a tree
// file fixture named after the source).
#include <gtest/gtest.h>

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

}  // namespace
