/*
 * Checks the path helpers, the segment:offset arithmetic and the shared-state defaults against
 * tables of inputs and expected results. The path and SegOfs functions change their arguments in
 * place, so the loops run them on fresh copies and then compare the copies. PathPolicy selects the
 * rules for a path: in the kWindows cases letter case is ignored and the separator is a backslash,
 * in the kHost cases case counts and it is a slash.
 */
#include "core/helpers.h"

#include <gtest/gtest.h>

#include "core/shared_state.h"

TEST(AddTrailingBackslash, AppendsOnlyWhenMissing) {
  struct Case {
    const char* in;
    PathPolicy policy;
    const char* out;
  };
  // An empty path stays empty under both policies; a separator added to it would name the root
  // directory.
  const Case cases[] = {
      {"", PathPolicy::kHost, ""},
      {"/", PathPolicy::kHost, "/"},
      {"/a", PathPolicy::kHost, "/a/"},
      {"/a/", PathPolicy::kHost, "/a/"},
      {"/home/u/\xE8\xA1\xA8", PathPolicy::kHost,
       "/home/u/\xE8\xA1\xA8/"},  // ends in a 3-byte character
      {"C:\\TEMP", PathPolicy::kWindows, "C:\\TEMP\\"},
      {"C:\\", PathPolicy::kWindows, "C:\\"},
      {"", PathPolicy::kWindows, ""},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    AddTrailingBackslash(s, c.policy);
    EXPECT_EQ(s, c.out) << "input '" << c.in << "'";
  }
}

TEST(MakeRelativePath, StripsTheBaseDirectoryOnly) {
  struct Case {
    const char* base;
    const char* path;
    PathPolicy policy;
    bool ok;
    const char* out;
  };
  // A match must end at a separator. "c:\proj" is a textual prefix of "C:\PROJECT\A.BIN", but an E
  // follows it, so the call fails and the path stays as it was. A path equal to the base fails
  // too, as nothing would be left of it.
  const Case cases[] = {
      {"c:\\proj", "C:\\PROJ\\ROM\\A.BIN", PathPolicy::kWindows, true, "ROM\\A.BIN"},
      {"c:\\proj", "C:\\PROJECT\\A.BIN", PathPolicy::kWindows, false, "C:\\PROJECT\\A.BIN"},
      {"c:\\proj\\", "c:\\proj\\x", PathPolicy::kWindows, true, "x"},
      {"/home/u/proj", "/home/u/proj/rom/a.bin", PathPolicy::kHost, true, "rom/a.bin"},
      {"/home/u/proj", "/home/u/PROJ/rom/a.bin", PathPolicy::kHost, false,
       "/home/u/PROJ/rom/a.bin"},
      {"/home/u/proj", "/home/u/project/a.bin", PathPolicy::kHost, false, "/home/u/project/a.bin"},
      {"/home/u/proj", "/home/u/proj", PathPolicy::kHost, false, "/home/u/proj"},
      {"", "/a/b", PathPolicy::kHost, false, "/a/b"},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(MakeRelativePath(c.base, path, c.policy), c.ok) << c.base << " " << c.path;
    EXPECT_EQ(path, c.out);
  }
  // A long rest stays whole.
  std::string path = "/p/" + std::string(2000, 'x');
  ASSERT_TRUE(MakeRelativePath("/p", path));
  EXPECT_EQ(path.size(), 2000u);
}

TEST(SegOfs, NormalFormAndComparison) {
  struct Case {
    uint16_t seg, off, nseg, noff;
  };
  // The normal form keeps the top four of the 20 address bits in the segment and the rest in the
  // offset: 1234:5678 is 12340 + 5678 = 179B8, hence 1000:79B8.
  const Case cases[] = {
      {0x1234, 0x5678, 0x1000, 0x79B8},
      {0xFFFF, 0x0010, 0x0000, 0x0000},  // 1 MB wraps to the bottom
      {0xFFFF, 0xFFFF, 0x0000, 0xFFEF},
      {0x0000, 0x0000, 0x0000, 0x0000},
      {0xF000, 0xFFFF, 0xF000, 0xFFFF},
  };
  for (const Case& c : cases) {
    uint16_t s = c.seg, o = c.off;
    NormalizeSegOfs(s, o);
    EXPECT_EQ(s, c.nseg) << std::hex << c.seg << ":" << c.off;
    EXPECT_EQ(o, c.noff) << std::hex << c.seg << ":" << c.off;
  }
  // Both sides are linear 12345: 12340 + 0005 and 10000 + 2345.
  EXPECT_TRUE(SameSegOfs(0x1234, 0x0005, 0x1000, 0x2345));
  EXPECT_TRUE(SameSegOfs(0xFFFF, 0x0010, 0x0000, 0x0000));
  EXPECT_FALSE(SameSegOfs(0x1234, 0x0005, 0x1000, 0x2346));
  // The linear form does not wrap.
  EXPECT_EQ(LinearAddress(0xFFFF, 0x0010), 0x100000u);
  EXPECT_EQ(LinearAddress(0x0FFF, 0x0010), LinearAddress(0x1000, 0x0000));
}

TEST(SharedState, WindowTagsAndDefaults) {
  const char* expected[] = {"MAINFORM", "UNASM",   "DUMP",   "REGS",   "STACK",
                            "BREAK",    "EMSBANK", "SYMBOL", "SOURCE", "WATCH"};
  // The loop indexes expected by tag, so a new window tag needs its name added there in the same
  // position.
  for (int tag = 0; tag < kWindowTagCount; ++tag) EXPECT_STREQ(WindowKeyPrefix(tag), expected[tag]);
  EXPECT_EQ(WindowKeyPrefix(-1), nullptr);
  EXPECT_EQ(WindowKeyPrefix(10), nullptr);

  // Values other than the defaults go in first, so that the reset has something to overwrite.
  ProjectSettingsRecord s;
  s.ProjectName = "p";
  s.SymbolFileName = "m.map";
  s.CLOCK = 33;
  s.TABCOLUMNS = 8;
  ResetProjectSettings(s);
  EXPECT_TRUE(s.ProjectName.empty() && s.CurrentDir.empty() && s.KeyConfig.empty() &&
              s.ProjectFileName.empty() && s.DispConfig.empty() && s.BackgroundFile.empty() &&
              s.SourceDir.empty() && s.SymbolFileName.empty());
  EXPECT_EQ(s.CLOCK, 10);
  EXPECT_EQ(s.LCDC_FREQ, 70);
  EXPECT_EQ(s.TABCOLUMNS, 4);
}
