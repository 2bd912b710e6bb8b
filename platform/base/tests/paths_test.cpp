/*
 * Checks the path helpers that let names stored with Windows separators and loose letter case find
 * files on a case-sensitive system. The first test compares pure text results and touches no
 * files. The second builds a small tree and looks names up in it, ending with ResolveStoredName,
 * which combines joining and lookup.
 */
#include "platform/base/paths.h"

#include "tempdir.h"

#include <gtest/gtest.h>

namespace {

TEST(Paths, JoinAndSeparators) {
  struct {
    const char *base, *name, *joined;
  } cases[] = {
      {"/proj", "rom/a.bin", "/proj/rom/a.bin"},
      {"/proj/", "rom/a.bin", "/proj/rom/a.bin"},
      {"/proj", "ROM\\A.BIN", "/proj/ROM/A.BIN"},  // written on Windows
      {"/proj", "/abs/a.bin", "/abs/a.bin"},       // absolute stays absolute
      {"/proj", "\\abs\\a.bin", "/abs/a.bin"},
      {"/proj", "", "/proj"},
      {"", "rel/a.bin", "rel/a.bin"},
      {"proj", "a.bin", "proj/a.bin"},
      {"/", "a.bin", "/a.bin"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinPath(c.base, c.name), c.joined) << c.base << " + " << c.name;

  EXPECT_EQ(ToHostSeparators("a\\b/c\\"), "a/b/c/");
  EXPECT_EQ(AddTrailingSeparator("/tmp"), "/tmp/");
  EXPECT_EQ(AddTrailingSeparator("/tmp/"), "/tmp/");
  EXPECT_EQ(AddTrailingSeparator("/"), "/");
  // Empty text stays empty; a separator added to it would name the root directory.
  EXPECT_EQ(AddTrailingSeparator(""), "");

  EXPECT_EQ(DirectoryOf("/proj/rom/a.bin"), "/proj/rom");
  EXPECT_EQ(DirectoryOf("rom/a.bin"), "rom");
  // A bare name gives "." and a file in the root gives "/", so the result always names a
  // directory, never an empty string.
  EXPECT_EQ(DirectoryOf("a.bin"), ".");
  EXPECT_EQ(DirectoryOf("/a.bin"), "/");
}

TEST(Paths, ResolveCaseInsensitively) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Proj/ROM");
  WriteText(dir / "Proj/ROM/Sys.bin", "");
  WriteText(dir / "Proj/key.ini", "");
  WriteText(dir / "Proj/KEY.INI", "");  // two spellings: the exact one wins

  EXPECT_EQ(ResolveCaseInsensitive(dir / "PROJ/rom/SYS.BIN"), dir / "Proj/ROM/Sys.bin");
  EXPECT_EQ(ResolveCaseInsensitive(dir / "Proj/ROM/Sys.bin"), dir / "Proj/ROM/Sys.bin");
  EXPECT_EQ(ResolveCaseInsensitive(dir / "proj/KEY.INI"), dir / "Proj/KEY.INI");
  // Neither spelling is exact, so the first in byte order wins: 'K' (0x4B) sorts before 'k'
  // (0x6B).
  EXPECT_EQ(ResolveCaseInsensitive(dir / "proj/Key.Ini"), dir / "Proj/KEY.INI");  // byte order
  // "." and ".." are kept, not folded away; just the names around them are corrected.
  EXPECT_EQ(ResolveCaseInsensitive(dir / "proj/./rom/../ROM/sys.bin"),
            dir / "Proj/./ROM/../ROM/Sys.bin");
  // Nothing matches: the name comes back as written, for the error message.
  EXPECT_EQ(ResolveCaseInsensitive(dir / "proj/rom/none.bin"), dir / "proj/rom/none.bin");
  EXPECT_EQ(ResolveCaseInsensitive(dir / "nodir/Sys.bin"), dir / "nodir/Sys.bin");

  EXPECT_EQ(ResolveStoredName(dir / "Proj", "rom\\sys.bin"), dir / "Proj/ROM/Sys.bin");
  EXPECT_EQ(ResolveStoredName(dir / "Proj", dir / "PROJ/KEY.INI"), dir / "Proj/KEY.INI");
}

}  // namespace
