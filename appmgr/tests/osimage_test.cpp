// Loading an OS update file into the 2 MB image: HEX files written by
// srec_cat and objcopy against the binary they came from, the record rules
// of the loader, the identification file and pattern, and the sum (judged
// by python3).
#include "appmgr/os/osimage.h"
#include "appmgr/os/ostexts.h"
#include "appmgr/tests/managerfixture.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

#include <random>

using namespace appmgr;
using Bytes = std::vector<uint8_t>;

namespace {

// Offset and byte count within the image. MakeOsImage does not check them, so at + length must not
// pass kOsImageSize.
struct Region {
  uint32_t at;
  uint32_t length;
};

// A system image: random bytes in the regions, the identification pattern
// at 0xFFF0, 0xFF elsewhere.
Bytes MakeOsImage(const std::vector<Region>& regions, uint32_t seed = 7) {
  Bytes img(kOsImageSize, 0xFF);
  // The fixed seed gives the same image on each run. One generator runs through all regions in
  // turn, so reordering or resizing a region changes the bytes of those after it.
  std::mt19937 random(seed);
  for (const Region& r : regions)
    for (uint32_t i = 0; i < r.length; ++i) img[r.at + i] = static_cast<uint8_t>(random());
  // Copied after the random bytes, so a region that overlaps 0xFFF0 cannot damage the pattern.
  std::copy(kIdPattern.begin(), kIdPattern.end(), img.begin() + kIdPatternAt);
  return img;
}

// Each test gets its own folder, recorder and image, but the cases inside a test share them. A
// load must therefore leave nothing behind for the next one. ui is declared before image because
// image is built from it.
struct OsImageTest : ::testing::Test {
  testutil::TempDir dir;
  managertest::RecordingUi ui;
  OsImage image{ui, nullptr};
  // A fatal failure here makes GoogleTest skip the test body, so no test runs on an image that was
  // not allocated.
  void SetUp() override { ASSERT_TRUE(image.Allocate()); }
  std::string Write(const std::string& name, const std::string& text) {
    testutil::WriteFile(dir / name, text);
    return dir / name;
  }
  // Runs a command and returns its output. It uses EXPECT because ASSERT cannot be used in a
  // function that returns a value, so after a failed command the test goes on and is still marked
  // failed.
  std::string Shell(const std::string& cmd) {
    testutil::RunResult r = testutil::Run(cmd);
    EXPECT_EQ(r.status, 0) << cmd << "\n" << r.output;
    return r.output;
  }
};

TEST_F(OsImageTest, FilesFromOutsideWritersLoadAsTheirBinary) {
  const Bytes img = MakeOsImage(
      {{0, 0x300}, {0x4000, 0x1234}, {0x23450, 0x800}, {0xFFF00, 0x100}, {0x1F0000, 0x10000}});
  const Bytes low = MakeOsImage({{0x100, 0x2000}, {0x30000, 0x4321}, {0x9FF00, 0xF0}});
  testutil::WriteFile(dir / "img.bin", testutil::Bytes(img));
  // Only the first 0xA0000 bytes go to objcopy. The comparison with the whole of low still holds,
  // because everything past that point is 0xFF there and must be 0xFF in the loaded image.
  testutil::WriteFile(dir / "low.bin", testutil::Bytes(Bytes(low.begin(), low.begin() + 0xA0000)));
  const std::string bin = testutil::Quote(dir / "img.bin");
  // The srec_cat commands drop runs of 16 or more 0xFF bytes (-unfill), so just the sectors with
  // data appear in their files. objcopy writes each byte of its input, 0xFF included, which is why
  // sectors 0 to 10 all count as used in its case.
  struct Case {
    const char* name;
    std::string command;  // writes the HEX file named by %
    const Bytes* source;
    bool upper;
    // Sectors that received data, and sector 1 for the pattern.
    std::vector<int> used = {0, 1, 3, 16, 32};
  } cases[] = {
      // Linear-base (04) records with 16, 32 and 255 bytes per record.
      {"srec16", "srec_cat " + bin + " -binary -unfill 0xFF 16 -o % -intel -obs=16", &img, true},
      {"srec32", "srec_cat " + bin + " -binary -unfill 0xFF 16 -o % -intel -obs=32", &img, true},
      {"srec255", "srec_cat " + bin + " -binary -unfill 0xFF 16 -o % -intel -obs=255", &img, true},
      // The same with CR LF line ends.
      {"crlf", "srec_cat " + bin + " -binary -unfill 0xFF 16 -o - -intel | sed 's/$/\\r/' > %",
       &img, true},
      // Segment (02) records, below 1 MB.
      {"objcopy",
       "objcopy -I binary -O ihex " + testutil::Quote(dir / "low.bin") + " %",
       &low,
       false,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hex = dir / (std::string(c.name) + ".hex");
    std::string cmd = c.command;
    cmd.replace(cmd.find('%'), 1, testutil::Quote(hex));
    Shell("cd " + testutil::Quote(dir.path()) + " && " + cmd);
    ui.errors.clear();
    ui.warnings.clear();
    ASSERT_TRUE(image.Hex2Mem(hex))
        << (ui.errors.empty() ? "" : ui.errors[0]) << (ui.warnings.empty() ? "" : ui.warnings[0]);
    // The image is what srec_cat makes of the file, 0xFF-filled.
    Shell("srec_cat " + testutil::Quote(hex) + " -intel -fill 0xFF 0 0x200000 -o " +
          testutil::Quote(dir / "filled.bin") + " -binary");
    EXPECT_TRUE(testutil::ReadFile(dir / "filled.bin") == testutil::Bytes(image.Bytes()));
    // Both comparisons have to come before CheckID, which overwrites the pattern in the image with
    // 0xFF.
    EXPECT_TRUE(image.Bytes() == *c.source);
    EXPECT_EQ(image.UpperHalf(), c.upper);
    ASSERT_TRUE(image.CheckID());
    // The sum over the banks sent, the pattern blanked, as python3 counts it.
    Bytes blanked = *c.source;
    std::fill_n(blanked.begin() + kIdPatternAt, 16, 0xFF);
    testutil::WriteFile(dir / "blanked.bin", testutil::Bytes(blanked));
    // The range follows the upper flag: the whole image if the upper half has data, otherwise the
    // lower half. Even 2 MB of 0xFF adds up to 534773760, so the sum does not reach the 32-bit
    // limit.
    const std::string sum = Shell(
        "python3 -c \"import sys; d=open(sys.argv[1],'rb').read(); "
        "print(sum(d[:int(sys.argv[2])]) & 0xFFFFFFFF)\" " +
        testutil::Quote(dir / "blanked.bin") + " " +
        std::to_string(c.upper ? kOsImageSize : kOsLowerHalf));
    EXPECT_EQ(std::to_string(image.GetChecksum()) + "\n", sum);
    EXPECT_TRUE(ui.errors.empty() && ui.warnings.empty());
    std::vector<int> used;
    for (int s = 0; s < kOsSectorCount; ++s)
      if (image.SectorUsed(s)) used.push_back(s);
    EXPECT_EQ(used, c.used);
  }
}

TEST_F(OsImageTest, StartAddressRecordsAreRefused) {
  testutil::WriteFile(dir / "s.bin", std::string(64, 'x'));
  const std::string bin = testutil::Quote(dir / "s.bin");
  // The 64 data bytes are valid, so the start address is the reason for refusal. srec_cat writes
  // it as a type 05 record and objcopy, for an address this low, as type 03.
  for (const std::string& writer :
       {"srec_cat " + bin + " -binary -o % -intel -execution-start-address=0x1234",
        "objcopy -I binary -O ihex --set-start 0x1000 " + bin + " %"}) {
    SCOPED_TRACE(writer);
    std::string cmd = writer;
    cmd.replace(cmd.find('%'), 1, testutil::Quote(dir / "s.hex"));
    Shell(cmd);
    ui.errors.clear();
    EXPECT_FALSE(image.Hex2Mem(dir / "s.hex"));
    EXPECT_EQ(ui.errors, std::vector<std::string>{text::kExtendedAddress});
  }
}

// The checksum byte brings the sum of all bytes in a record to zero modulo 256: in :0100000042BD,
// 01 + 42 + BD is 0x100. A new case needs a matching checksum unless that is what it tests, or it
// will be refused for the wrong reason.
TEST_F(OsImageTest, RecordRules) {
  // Records by hand: ":" count address type data checksum.
  const std::string pattern = ":10FFF000" + std::string("00112233445566778899AABBCCDDEEFF") + "09";
  // At most one of error and warning is set, and both null means no box at all. In "no wrap" the
  // linear record holds FFFF, a base of 0xFFFF0000. Added to 0xFFFF0 and 0xFFFF in 32 bits, it
  // would come round to 0x000FFFEF, inside the image, so a wrapping sum would load the file.
  struct Case {
    const char* name;
    std::string text;
    bool loads;
    const char* error;    // shown as an error box
    const char* warning;  // or as a warning box
    // Base plus record address: linear 0010 gives 0x100000, and segment 1000 with address 4 gives
    // 0x10004.
    uint32_t at = 0;      // a byte that must hold `value` after a load
    uint8_t value = 0;
    bool upper = false;
  } cases[] = {
      {"linear base 0010", ":020000040010EA\n:0100000042BD\n:00000001FF\n", true, nullptr, nullptr,
       0x100000, 0x42, true},
      {"segment base", ":020000021000EC\n:01000400AB50\n:00000001FF\n", true, nullptr, nullptr,
       0x10004, 0xAB},
      {"no end record", ":0100000042BD\n", true, nullptr, nullptr, 0, 0x42},
      {"other lines skipped", "comment\n\n:0100000042BD\n", true, nullptr, nullptr, 0, 0x42},
      {"CR LF", ":0100000042BD\r\n:00000001FF\r\n", true, nullptr, nullptr, 0, 0x42},
      {"end record stops", ":00000001FF\n:01000000zzBD\n", true, nullptr, nullptr, 0, 0xFF},
      {"same byte twice", ":0100000042BD\n:0100000042BD\n", false, text::kWrongFormat, nullptr},
      {"lower-case digits", ":020000040010ea\n:0100000042bd\n", false, nullptr, text::kWrongFormat},
      {"bad checksum", ":0100000042BE\n", false, nullptr, text::kWrongFormat},
      {"count and length differ", ":030000004243BD\n", false, nullptr, text::kWrongFormat},
      {"empty data record", ":00000000FF\n", false, nullptr, text::kWrongFormat},
      {"type 05", ":0400000500001234B1\n", false, text::kExtendedAddress, nullptr},
      {"type 03", ":0400000300001000E9\n", false, text::kExtendedAddress, nullptr},
      {"unknown type", ":0100000642B7\n", false, nullptr, text::kWrongFormat},
      {"end of flash", ":02000004001FDB\n:02FFFF0042437B\n", false, text::kWrongFormat, nullptr},
      // Segment 0xFFFF0 + linear 0x1F0000 + 0xFFFF: past the flash, no wrap.
      {"no wrap", ":02000002FFFFFE\n:02000004FFFFFC\n:01FFFF0042BF\n", false, text::kWrongFormat,
       nullptr},
      {"base without digits", ":02000004\n", false, nullptr, text::kWrongFormat},
      {"a CR inside the line", ":01000000\r42BD\n", false, nullptr, text::kWrongFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.errors.clear();
    ui.warnings.clear();
    const std::string hex = Write("t.hex", c.text);
    EXPECT_EQ(image.Hex2Mem(hex), c.loads);
    EXPECT_EQ(ui.errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    EXPECT_EQ(ui.warnings,
              c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    if (c.loads) {
      // "end record stops" expects 0xFF at 0, where the case before it loaded 0x42, so this also
      // shows that a load clears the old data. Its second line has bad digits and would be refused
      // if it were read.
      EXPECT_EQ(image.Bytes()[c.at], c.value);
      EXPECT_EQ(image.UpperHalf(), c.upper);
    }
  }
  // Valid records without the pattern: the file is still refused.
  ui.errors.clear();
  // Hex2Mem accepts a file without the pattern; CheckID is the step that refuses it. Callers need
  // both.
  ASSERT_TRUE(image.Hex2Mem(Write("t.hex", ":0100000042BD\n")));
  EXPECT_FALSE(image.CheckID());
  EXPECT_EQ(ui.errors, std::vector<std::string>{text::kWrongFormat});
  // With it, the pattern is blanked and its sector counts as used.
  ASSERT_TRUE(image.Hex2Mem(Write("t.hex", pattern + "\n")));
  ASSERT_TRUE(image.CheckID());
  EXPECT_TRUE(image.SectorUsed(1));
  EXPECT_EQ(image.Bytes()[kIdPatternAt], 0xFF);
  // The file holds nothing but the pattern, so once that is blanked each byte of the lower half is
  // 0xFF.
  EXPECT_EQ(image.GetChecksum(), 0xFFu * kOsLowerHalf);
}

TEST_F(OsImageTest, IdentificationFile) {
  const std::string first = text::kIdFileFirstLine;
  const std::string hexText = ":0100000042BD\n:00000001FF\n";
  // The name of the .ID file is the HEX file's name up to its first dot, so A.B.HEX goes with
  // A.ID. Dots in the folder do not count and letter case may differ. The sum must be eight
  // upper-case hex digits, and the line end after it is optional.
  struct Case {
    const char* name;
    const char* hexName;  // in dir (a subfolder may be named)
    const char* idName;   // "" for none
    std::string idText;
    bool loads;
    std::optional<uint32_t> checksum;
  } cases[] = {
      {"none", "OS.HEX", "", "", true, std::nullopt},
      {"sound", "OS.HEX", "OS.ID", first + "\r\nCHECKSUM=0123ABCD\r\n", true, 0x0123ABCD},
      {"LF ends", "OS.HEX", "OS.ID", first + "\nCHECKSUM=FFFFFFFF", true, 0xFFFFFFFF},
      {"two dots", "A.B.HEX", "A.ID", first + "\nCHECKSUM=00000001\n", true, 1},
      {"other letter case", "Sys.v2.hex", "SYS.id", first + "\nCHECKSUM=00000002\n", true, 2},
      {"dot in the folder", "dir.x/os.hex", "dir.x/os.ID", first + "\nCHECKSUM=00000003\n", true,
       3},
      {"first line differs", "OS.HEX", "OS.ID", "TAVRO NOTEBOOK-MATE\nCHECKSUM=00000001\n", false,
       std::nullopt},
      {"lower-case sum", "OS.HEX", "OS.ID", first + "\nCHECKSUM=0000abcd\n", false, std::nullopt},
      {"seven digits", "OS.HEX", "OS.ID", first + "\nCHECKSUM=0000001\n", false, std::nullopt},
      {"one line", "OS.HEX", "OS.ID", first + "\n", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that an .ID file from an earlier case cannot be found by a
    // later one.
    testutil::TempDir d;
    std::filesystem::create_directories(d / "dir.x");
    const std::string hex = d / c.hexName;
    testutil::WriteFile(hex, hexText);
    if (*c.idName) testutil::WriteFile(d / c.idName, c.idText);
    const auto before = testutil::Snapshot(d.path());
    ui.errors.clear();
    EXPECT_EQ(image.Hex2Mem(hex), c.loads);
    // A refused file must leave no checksum, not even the one an earlier case loaded into the same
    // image.
    EXPECT_EQ(image.IdChecksum(), c.checksum);
    if (!c.loads) {
      EXPECT_EQ(ui.errors, std::vector<std::string>{text::kWrongFormat});
    }
    // Loading must not create, change or remove any file beside the HEX file.
    EXPECT_EQ(testutil::Snapshot(d.path()), before);
  }
  ui.errors.clear();
  EXPECT_FALSE(image.Hex2Mem(dir / "missing.hex"));
  EXPECT_EQ(ui.errors, std::vector<std::string>{text::kCannotOpenFile});
}

}  // namespace
