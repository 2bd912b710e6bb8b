/*
 * Checks the retitle tool on synthetic add-in files kept in a temporary directory. Most tests call
 * RunRetitle in the test's own process through the fixture, which catches its messages in a
 * string; the last one starts the built program to see its real exit status and output. AddinFile
 * builds an image that passes the add-in check, and the refusal tests then damage one property of
 * it at a time. Successful runs are judged by the bytes of the file, refused runs by the exact
 * message and by files that stay unchanged.
 */
#include "imagetools/retitle/retitle.h"

#include "common/addin.h"
#include "common/chrconv.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using testutil::Quote;

// Printed ahead of each outcome, usage and errors included, so the expected outputs below begin
// with it.
const std::string kBanner = "Addin program configration utility\nfor NotebookMate\n\n";

// Builds the smallest content that counts as an add-in: six magic bytes at offset 2 and the file's
// own size, low byte first, at offset 36. For size 700 (0x2BC) the size field holds BC 02 00 00.
// Sizes below 40 would write past the end of the string.
std::string AddinFile(size_t size) {
  std::string f(size, '\0');
  // A varying filler rather than zeros, so that a byte moved or overwritten by mistake is likely
  // to differ from its neighbours. The magic and the size must be written after it.
  for (size_t i = 0; i < size; ++i) f[i] = static_cast<char>(i * 31 + 5);
  const char magic[] = "TAVRO\x03";
  std::copy(magic, magic + 6, f.begin() + 2);
  for (int i = 0; i < 4; ++i) f[36 + i] = static_cast<char>(size >> (8 * i));
  return f;
}

class Retitle : public ::testing::Test {
 protected:
  // Replaces `output` on each call, so a test sees only the messages of its latest run.
  int Rename(std::vector<std::string> args) {
    std::ostringstream out;
    int status = retitle::RunRetitle(args, out);
    output = out.str();
    return status;
  }
  // Offsets (from 0) of the bytes that differ between the two files, as `cmp -l` lists them.
  std::vector<int> Changed(const std::string& a, const std::string& b) {
    auto r = testutil::Run("cmp -l " + Quote(a) + " " + Quote(b));
    std::vector<int> offsets;
    std::istringstream in(r.output);
    // Each line of `cmp -l` starts with a decimal offset counted from 1; std::stoi stops after
    // that number and ignores the two byte values behind it.
    for (std::string line; std::getline(in, line);) offsets.push_back(std::stoi(line) - 1);
    return offsets;
  }
  testutil::TempDir dir;
  std::string output;
};

// The name field is the 16 bytes at offsets 20 to 35: at most 15 device characters, a terminating
// zero, then 0xFF up to the end. The 20 letters of the first case are therefore cut after "O",
// while "abc" leaves 12 filler bytes.
TEST_F(Retitle, WritesTheNameAndNothingElse) {
  struct Case {
    std::string name;
    std::string field;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRST", std::string("ABCDEFGHIJKLMNO") + '\0'},
      {"abc", std::string("abc") + '\0' + std::string(12, '\xFF')},
      {"Caf\xC3\xA9",
       std::string("Caf\x91") + '\0' + std::string(11, '\xFF')},  // one device code for U+00E9
      {"a\tb\xE4\xB8\x80"
       "c",
       std::string("abc") + '\0' + std::string(12, '\xFF')},  // dropped, not spaces
  };
  for (auto& c : cases) {
    // Both files are written afresh for each case, so a name left by the previous case cannot hide
    // a missing write.
    const std::string before = AddinFile(700);
    testutil::WriteFile(dir / "orig.adi", before);
    testutil::WriteFile(dir / "prog.adi", before);
    ASSERT_EQ(Rename({dir / "prog.adi", c.name}), 0) << output;
    EXPECT_EQ(output, kBanner + "OK: rewriting header successful!\n");
    std::string after = testutil::ReadFile(dir / "prog.adi");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(20, 16), c.field);
    // The comparison above covers the field itself; this loop shows that no byte outside offsets
    // 20 to 35 changed.
    for (int off : Changed(dir / "orig.adi", dir / "prog.adi")) {
      EXPECT_GE(off, 20) << c.name;
      EXPECT_LT(off, 36) << c.name;
    }
  }
}

TEST_F(Retitle, NonAsciiNameRoundTrips) {
  testutil::WriteFile(dir / "prog.adi", AddinFile(256));
  const std::string name =
      "\xC3\x9C"
      "ber \xE2\x82\xAC"
      "5 \xC3\xB1";  // "Über €5 ñ"
  ASSERT_EQ(Rename({dir / "prog.adi", name}), 0) << output;
  std::string f = testutil::ReadFile(dir / "prog.adi");
  common::AddinHeader h({reinterpret_cast<const uint8_t*>(f.data()), f.size()});
  EXPECT_EQ(common::DeviceToUtf8(h.Name()), name);
  EXPECT_TRUE(common::IsAddinFile({reinterpret_cast<const uint8_t*>(f.data()), f.size()}));
}

TEST_F(Retitle, Refusals) {
  std::string sizeOneLess = AddinFile(400);
  // 400 is 0x190, so the low size byte goes from 0x90 to 0x8F and the header claims 399 bytes for
  // a file of 400.
  sizeOneLess[36] = static_cast<char>(sizeOneLess[36] - 1);
  std::string badMagic = AddinFile(400);
  // Offset 6 is the "O" of the magic, which starts at offset 2.
  badMagic[6] = 'X';
  testutil::WriteFile(dir / "one-less.adi", sizeOneLess);
  testutil::WriteFile(dir / "magic.adi", badMagic);
  // The opposite mismatch: the header claims 256 bytes, but only 255 are there.
  testutil::WriteFile(dir / "short.adi", AddinFile(256).substr(0, 255));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "usage : retitle [targetfile] [\"PROGRAM NAME\"]\n"},
      {{"--help"}, "usage : retitle [targetfile] [\"PROGRAM NAME\"]\n"},
      {{dir / "one-less.adi"}, "illegal parameter setting.\n"},
      {{dir / "one-less.adi", "a", "b"}, "illegal parameter setting.\n"},
      // The name is checked before the file is looked at.
      {{dir / "missing.adi", "\xE4\xB8\x80\t"}, "ERROR: selected name is illegal.\n"},
      {{dir / "missing.adi", "NAME"},
       "ERROR: targetfile is not found :" + dir / "missing.adi" + "\n"},
      {{dir / "one-less.adi", "NAME"}, "ERROR: selected file is not addin file.\n"},
      {{dir / "magic.adi", "NAME"}, "ERROR: selected file is not addin file.\n"},
      {{dir / "short.adi", "NAME"}, "ERROR: selected file is not addin file.\n"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Rename(c.args), 1) << c.message;
    EXPECT_EQ(output, kBanner + c.message);
  }
  // A refused file must keep its bytes.
  EXPECT_EQ(testutil::ReadFile(dir / "one-less.adi"), sizeOneLess);
}

// Input past the largest add-in (the 1 MB address space), endless input
// among it: refused before it fills the memory, no file changed.
TEST_F(Retitle, RefusesInputLargerThanAnAddin) {
  testutil::WriteFile(dir / "big.adi", AddinFile((size_t{1} << 20) + 256));
  std::filesystem::create_symlink("/dev/zero", dir / "zero.adi");
  const std::string tooLarge = ": more than 1048576 bytes, larger than any file of its kind\n";
  for (const char* name : {"big.adi", "zero.adi"}) {
    // The snapshot is taken inside the loop, right before the run, so it covers the directory as
    // this one call finds it.
    auto before = testutil::Snapshot(dir.path());
    EXPECT_EQ(Rename({dir / name, "NAME"}), 1) << name;
    EXPECT_EQ(output, kBanner + "ERROR: selected file is not addin file.\nretitle: " + dir / name +
                          tooLarge);
    EXPECT_EQ(testutil::Snapshot(dir.path()), before) << name;
  }
}

TEST_F(Retitle, ProgramExitStatus) {
  const std::string tool = std::string(KIT_BIN_DIR) + "/retitle";
  auto r = testutil::Run(tool);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, kBanner + "usage : retitle [targetfile] [\"PROGRAM NAME\"]\n");
  testutil::WriteFile(dir / "p.adi", AddinFile(300));
  r = testutil::Run(tool + " " + Quote(dir / "p.adi") + " 'My Prog'");
  EXPECT_EQ(r.status, 0) << r.output;
  // Seven characters and the terminating zero make the 8 bytes compared.
  EXPECT_EQ(testutil::ReadFile(dir / "p.adi").substr(20, 8), std::string("My Prog") + '\0');
}

}  // namespace
