/*
 * Checks the file helpers shared by the image tools: deriving and finding file names, replacing a
 * file as a whole, and telling whether two paths mean the same file. Tests that touch the disk
 * work in their own temporary directory. Several of them need a file system that distinguishes
 * case, since they treat names such as a.hex and a.HEX as two files.
 */
#include "imagetools/shared/toolfiles.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

using imagetools::ReplaceExtension;

// Only the last dot of the last path component starts an extension: "a.b.c" keeps "a.b", and the
// dots in "../dir" and ".cache" are left alone.
TEST(ReplaceExtension, OnlyTheFileName) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"prog.hex", "prog.HEX"},
      {"prog", "prog.HEX"},
      {"a.b.c", "a.b.HEX"},
      {"../dir/prog", "../dir/prog.HEX"},
      {".cache/prog", ".cache/prog.HEX"},
      {"/x.y/z.bmp", "/x.y/z.HEX"},
  };
  for (auto c : cases) EXPECT_EQ(ReplaceExtension(c.in, ".HEX"), c.out) << c.in;
}

TEST(FindFileIgnoringCase, PrefersTheNameAsGiven) {
  testutil::TempDir dir;
  testutil::WriteFile(dir / "prog.hex", "x");
  // Only prog.hex exists here, so the search falls back to the other spelling; once prog.HEX
  // exists as well, the exact name wins.
  EXPECT_EQ(imagetools::FindFileIgnoringCase(dir / "prog.HEX"), dir / "prog.hex");
  testutil::WriteFile(dir / "prog.HEX", "y");
  EXPECT_EQ(imagetools::FindFileIgnoringCase(dir / "prog.HEX"), dir / "prog.HEX");
  // With no match in either case the name comes back as given.
  EXPECT_EQ(imagetools::FindFileIgnoringCase(dir / "none.HEX"), dir / "none.HEX");
}

// An existing file is taken as typed. Otherwise the extension is replaced and looked up ignoring
// case: "b" becomes b.HEX and finds b.hex. For "d.hex" nothing exists, so the result is the name
// with the tool's extension.
TEST(FindWithExtension, TheNameAsTypedThenTheToolsExtension) {
  testutil::TempDir dir;
  testutil::WriteFile(dir / "a.hex", "x");
  testutil::WriteFile(dir / "a.HEX", "y");
  testutil::WriteFile(dir / "b.hex", "z");
  testutil::WriteFile(dir / "c.HEX", "w");
  struct Case {
    const char* given;
    const char* found;
  } cases[] = {
      {"a.hex", "a.hex"}, {"a.HEX", "a.HEX"}, {"a", "a.HEX"},     {"a.x", "a.HEX"},
      {"b", "b.hex"},     {"b.Hex", "b.hex"}, {"c.hex", "c.HEX"}, {"d.hex", "d.HEX"},
  };
  for (auto c : cases)
    EXPECT_EQ(imagetools::FindWithExtension(dir / c.given, ".HEX"), dir / c.found) << c.given;
}

TEST(ReplaceFile, ReplacesWholeAndKeepsPermissions) {
  testutil::TempDir dir;
  const std::string target = dir / "out.hex";
  testutil::WriteFile(target, "old contents");
  ::chmod(target.c_str(), 0640);
  std::string why;
  ASSERT_TRUE(imagetools::ReplaceFile(target, "new", why)) << why;
  EXPECT_EQ(testutil::ReadFile(target), "new");
  struct stat st {};
  ::stat(target.c_str(), &st);
  // The mask removes the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only the target is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ReplaceFile, FailureLeavesNothingBehind) {
  testutil::TempDir dir;
  std::string why;
  EXPECT_FALSE(imagetools::ReplaceFile(dir / "missing/out.hex", "x", why));
  // The reason must name the path that failed.
  EXPECT_NE(why.find("missing"), std::string::npos);
  // A directory is not replaced, and nothing is left beside it.
  std::filesystem::create_directory(dir / "sub");
  testutil::WriteFile(dir / "sub/f", "keep");
  EXPECT_FALSE(imagetools::ReplaceFile(dir / "sub", "x", why));
  // The iterator does not descend, so "sub" is the one entry counted.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SameFile, ThroughDifferentSpellings) {
  testutil::TempDir dir;
  testutil::WriteFile(dir / "a.hex", "x");
  EXPECT_TRUE(imagetools::SameFile(dir / "a.hex", dir.path() + "/./a.hex"));
  EXPECT_FALSE(imagetools::SameFile(dir / "a.hex", dir / "a.HEX"));
  // Neither path exists yet; both must still be recognised as one file, here through the parent
  // directory and back.
  EXPECT_TRUE(imagetools::SameFile(
      dir / "new.HEX",
      dir.path() + "/../" + std::filesystem::path(dir.path()).filename().string() + "/new.HEX"));
}

TEST(SameFileIgnoringCase, NamesThatDifferOnlyInCase) {
  testutil::TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  testutil::WriteFile(dir / "a.hex", "x");
  EXPECT_TRUE(imagetools::SameFileIgnoringCase(dir / "a.hex", dir / "a.HEX"));
  EXPECT_TRUE(imagetools::SameFileIgnoringCase(dir / "A.HEX", dir.path() + "/sub/../a.hex"));
  EXPECT_FALSE(imagetools::SameFileIgnoringCase(dir / "a.hex", dir / "sub/a.hex"));
  EXPECT_FALSE(imagetools::SameFileIgnoringCase(dir / "a.hex", dir / "b.hex"));
}

}  // namespace
