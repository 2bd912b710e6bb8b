// A module in the shape gen86 writes: group lines before their segments,
// far data with a class, line markers with nesting levels, debug symbols in
// both forms, run-time names ending in "##".
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "harness.h"

namespace {

// Binary mode keeps the bytes as stored. A file that does not open yields an empty string, and
// empty source still assembles with status 0, so the content checks have to catch that.
std::string Golden(const char* name) {
  std::ifstream in(std::string(KIT_TEST_SOURCE_DIR) + "/tests/golden/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Gen86Text, AssemblesToACompleteModule) {
  tastest::Outcome r = tastest::Assemble(Golden("gen86.a86"), false, true);
  ASSERT_EQ(r.result.diagnostics, "");
  ASSERT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.passes, 3);
  const omftest::Module& m = r.module;
  // Assemble only records a framing error and carries on; this stops the test before anything is
  // indexed.
  ASSERT_EQ(m.error, "");

  std::vector<std::string> segs;
  for (const auto& s : m.segdefs) segs.push_back(s.name + "/" + s.className);
  // Order matters: later segment numbers are 1-based positions in this list, so BSS is 3. The far
  // segment, 4, appears in neither group below.
  EXPECT_EQ(segs, (std::vector<std::string>{"TEXT/CODE", "DATA/DATA", "BSS/DATA",
                                            "test_1_DATA/FAR_DATA"}));
  ASSERT_EQ(m.groups.size(), 2u);
  EXPECT_EQ(m.groups[0].first, "CGROUP");
  EXPECT_EQ(m.groups[0].second, std::vector<int>{1});
  EXPECT_EQ(m.groups[1].first, "DGROUP");
  EXPECT_EQ(m.groups[1].second, (std::vector<int>{2, 3}));
  EXPECT_EQ(m.externs, (std::vector<std::string>{"_printf", "_ECMP"}));

  // Publics follow the symbol table's bucket order, not source order, hence the set.
  std::set<std::string> publics;
  for (const auto& p : m.publics) publics.insert(p.name);
  EXPECT_EQ(publics,
            (std::set<std::string>{"_table", "_buf@@S@test$2Ec@@4@0@BSS", "_far", "_main"}));
  for (const auto& p : m.publics) {
    if (p.name == "_buf@@S@test$2Ec@@4@0@BSS") {
      EXPECT_EQ(p.group, 2);
      EXPECT_EQ(p.segment, 3);
    }
  }

  std::vector<std::pair<int, int>> lines;
  for (const auto& l : m.lines) lines.emplace_back(l.segment, l.line);
  EXPECT_EQ(lines,
            (std::vector<std::pair<int, int>>{{2, 3}, {3, 4}, {1, 6}, {1, 7}, {1, 8}, {1, 9}}));

  std::vector<std::string> comments;
  for (const auto& c : m.comments) comments.emplace_back(c.data.begin(), c.data.end());
  ASSERT_EQ(comments.size(), 6u);
  EXPECT_EQ(comments[0], ";table@@G@test$2Ec@@3@0@DATA=0");
  EXPECT_EQ(comments[1], ":i@A@test$2Ec@main@6@1=-2");
  EXPECT_EQ(comments[2], ";main@@test$2Ec@TEXT=0");
  EXPECT_EQ(comments[3], std::string(".\x01\x02\x03", 4));
  // The explicit length keeps the embedded zero bytes. FF introduces a name, 06 00 is its length,
  // and the last six bytes are nesting levels, one for each line entry above.
  EXPECT_EQ(comments[4], std::string("#\xFF\x06\x00test.c\x00\x00\x01\x01\x02\x01", 16));
  EXPECT_EQ(comments[5][0], '!');
  EXPECT_EQ(comments[5][1], 1);

  // The far segment is reached through the ES override, the near table
  // through DS without a prefix; the loop's jumps are short.
  const std::string code = tastest::HexOf(m.SegmentBytes(1));
  // Searching for substrings leaves the instructions free to move. 26 is the ES prefix; 7D is a
  // jump with a one-byte displacement.
  EXPECT_NE(code.find("26 A0 00 00"), std::string::npos) << code;
  EXPECT_NE(code.find("8B 87 00 00"), std::string::npos) << code;
  EXPECT_NE(code.find("7D "), std::string::npos) << code;
}

// Line numbers do not depend on the debug flag, so all six remain.
TEST(Gen86Text, WithoutGTheDebugTextStaysOut) {
  tastest::Outcome r = tastest::Assemble(Golden("gen86.a86"));
  ASSERT_EQ(r.result.status, 0);
  EXPECT_TRUE(r.module.comments.empty());
  EXPECT_EQ(r.module.lines.size(), 6u);
}

}  // namespace
