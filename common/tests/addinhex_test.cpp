/*
 * Tests reading Intel HEX text into an image, appending an icon to it and patching bytes in place.
 * Hex and Program build the inputs; most tests read the text first, because the append and patch
 * calls take both the text and the image read from it, and then read or convert the result again.
 * Image offsets count from the lowest data byte, not from the segment base, and several cases
 * exist to keep the two apart. Some tests run objcopy, srec_info and srec_cat, so that the output
 * is judged by other tools as well.
 */
#include "common/addinhex.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

namespace {

using common::HexImage;
using common::HexImageError;
using testutil::Quote;

// A HEX text with a 02 record for `segment` and `bytes` at `offset` in
// records of `chunk` bytes, then the end record.
std::string Hex(uint16_t segment, const std::vector<uint8_t>& bytes, size_t chunk = 16,
                uint16_t offset = 0) {
  std::string out = common::FormatHexRecord(common::MakeSegmentRecord(segment)) + "\r\n";
  for (size_t p = 0; p < bytes.size(); p += chunk) {
    // The last record may be shorter: 0x123 bytes in chunks of 16 give 18 full records and one of
    // 3.
    size_t n = std::min(chunk, bytes.size() - p);
    common::HexRecord r{
        common::kHexData,
        static_cast<uint16_t>(offset + p),
        {bytes.begin() + static_cast<long>(p), bytes.begin() + static_cast<long>(p + n)}};
    out += common::FormatHexRecord(r) + "\r\n";
  }
  return out + ":00000001FF\r\n";
}

// Neighbouring bytes differ, so a shifted or swapped byte shows up. The pattern repeats after 256
// bytes.
std::vector<uint8_t> Program(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i ^ 0xA5);
  return b;
}

TEST(HexImage, StartAndEndAreTheDataBytes) {
  HexImage img;
  HexImageError err;
  ASSERT_TRUE(common::ReadHexImage(Hex(0x1000, Program(0x123)), img, err)) << err.message;
  // A segment counts paragraphs of 16 bytes, so 0x1000 means address 0x10000. The end is
  // exclusive, one past the last data byte.
  EXPECT_EQ(img.start, 0x10000u);
  EXPECT_EQ(img.end, 0x10123u);
  EXPECT_EQ(img.Size(), 0x123u);
  EXPECT_TRUE(img.endRecord);

  // Data that do not begin at the 02 base: the image starts at its lowest byte.
  ASSERT_TRUE(common::ReadHexImage(Hex(0x1000, Program(0x40), 16, 0x400), img, err));
  EXPECT_EQ(img.start, 0x10400u);
  EXPECT_EQ(img.Size(), 0x40u);

  // Data before any 02 record lie at base 0.
  ASSERT_TRUE(common::ReadHexImage(":0400100001020304E2\n:00000001FF\n", img, err));
  // The record reads as 4 bytes at 0x0010, type 00, data 01 to 04. Its bytes add up to 0x1E, and
  // the checksum E2 brings the total to 0 modulo 256.
  EXPECT_EQ(img.start, 0x10u);
  EXPECT_EQ(img.end, 0x14u);
}

TEST(HexImage, ReadingStopsWhereTheImageEnds) {
  HexImage img;
  HexImageError err;
  std::string text = Hex(0x1000, Program(0x20)) + ":0400100001020304E2\r\n";
  ASSERT_TRUE(common::ReadHexImage(text, img, err));
  EXPECT_EQ(img.end, 0x10020u);  // after the end record nothing counts
  // stopOffset is the position of the end record's colon, the place where further records can be
  // put in.
  EXPECT_EQ(img.stopOffset, text.find(":00000001FF"));
  std::string blankTail = ":0400100001020304E2\r\n\r\n \x1A";
  ASSERT_TRUE(common::ReadHexImage(blankTail, img, err));
  // Blank lines and a 0x1A byte after the last record are no error. Without an end record,
  // stopOffset lies just behind the line end of the last record, here at 21.
  EXPECT_FALSE(img.endRecord);
  EXPECT_EQ(img.stopOffset, blankTail.find("\r\n") + 2);
}

TEST(HexImage, RefusesBadInputNamingTheLine) {
  struct Case {
    std::string text;
    HexImageError::Kind kind;
    int line;
  } cases[] = {
      {":020000021000EC\n:0400100001020304E3\n", HexImageError::kBadRecord, 2},
      {":020000021000EC\n:0400000310000400E5\n", HexImageError::kIllegalType, 2},
      {":020000041000EA\n", HexImageError::kIllegalType, 1},
      {":0400100001020304E2\nrubbish\n:00000001FF\n", HexImageError::kNotRecord, 2},
      {":0100000002\n", HexImageError::kBadRecord, 1},
  };
  for (auto& c : cases) {
    HexImage img;
    HexImageError err;
    EXPECT_FALSE(common::ReadHexImage(c.text, img, err)) << c.text;
    EXPECT_EQ(err.kind, c.kind) << c.text;
    EXPECT_EQ(err.line, c.line) << c.text;
  }
}

// A file made by a public tool: data above the 02 base, and a type-03 record.
TEST(HexImage, ObjcopyFixture) {
  testutil::TempDir dir;
  testutil::WriteFile(dir / "p.bin", testutil::Bytes(Program(40)));
  auto r = testutil::Run("objcopy -I binary -O ihex --change-addresses 0x10400 " +
                         Quote(dir / "p.bin") + " " + Quote(dir / "p.hex"));
  ASSERT_EQ(r.status, 0) << r.output;
  std::string text = testutil::ReadFile(dir / "p.hex");
  HexImage img;
  HexImageError err;
  // objcopy writes a type-03 start record, which the reader refuses; once that single line is cut
  // out, the same text is accepted.
  EXPECT_FALSE(common::ReadHexImage(text, img, err));
  EXPECT_EQ(err.kind, HexImageError::kIllegalType);
  size_t start = text.find(":04000003");
  ASSERT_NE(start, std::string::npos);
  // The count takes in the newline, so no empty line stays behind.
  text.erase(start, text.find('\n', start) + 1 - start);
  ASSERT_TRUE(common::ReadHexImage(text, img, err)) << err.message;
  EXPECT_EQ(img.start, 0x10400u);
  EXPECT_EQ(img.end, 0x10428u);
}

TEST(HexImage, IconGoesToTheNextParagraph) {
  testutil::TempDir dir;
  std::string prog = Hex(0x1000, Program(0x123));
  HexImage img;
  HexImageError err;
  ASSERT_TRUE(common::ReadHexImage(prog, img, err));
  std::vector<uint8_t> icon = {3, 0, 2, 0, 0xE0, 0xA0};
  std::string joined;
  uint32_t offset = 0;
  ASSERT_TRUE(
      common::AppendIconHex(prog, img, common::HexFileFromBytes(icon), joined, offset, err));
  // The program ends at 0x10123, the next multiple of 16 is 0x10130, and the offset is taken from
  // the start at 0x10000. The icon's segment record therefore holds 0x1013.
  EXPECT_EQ(offset, 0x130u);
  EXPECT_NE(joined.find(":020000021013D9\r\n:06000000030002"), std::string::npos) << joined;
  // The end record with its CR and LF is 13 characters. The program's own one must be gone, or a
  // reader would stop before the icon.
  EXPECT_EQ(joined.find(":00000001FF"), joined.size() - 13);  // one end record, at the end
  testutil::WriteFile(dir / "j.hex", joined);
  auto info = testutil::Run("srec_info " + Quote(dir / "j.hex") + " -intel");
  ASSERT_EQ(info.status, 0) << info.output;
  // srec_info prints inclusive ends, so the two ranges also show the gap from 0x10123 to 0x1012F.
  EXPECT_NE(info.output.find("010000 - 010122"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("010130 - 010135"), std::string::npos) << info.output;
  ASSERT_TRUE(common::ReadHexImage(joined, img, err));
  EXPECT_EQ(img.Size(), 0x136u);
  EXPECT_EQ(common::HexImageBytes(img, 0x130, 6), icon);

  // With the image start off a paragraph, the offset still lands on the icon.
  prog = Hex(0x1000, Program(0x40), 16, 0x408);
  ASSERT_TRUE(common::ReadHexImage(prog, img, err));
  ASSERT_TRUE(
      common::AppendIconHex(prog, img, common::HexFileFromBytes(icon), joined, offset, err));
  // The data run from 0x10408 to 0x10448, so the icon goes to 0x10450 and the offset is 0x48, no
  // multiple of 16.
  EXPECT_EQ(offset, 0x10450u - 0x10408u);
  ASSERT_TRUE(common::ReadHexImage(joined, img, err));
  EXPECT_EQ(common::HexImageBytes(img, offset, 6), icon);
}

TEST(HexImage, AppendWithoutEndRecordOrFinalLineEnd) {
  std::string prog = ":0400000001020304F2";
  HexImage img;
  HexImageError err;
  ASSERT_TRUE(common::ReadHexImage(prog, img, err));
  std::string joined;
  uint32_t offset = 0;
  ASSERT_TRUE(common::AppendIconHex(prog, img, common::HexFileFromBytes({{1, 0, 1, 0, 0x80}}),
                                    joined, offset, err));
  // A line end is added before the new records; otherwise the segment record would run into the
  // last data line. Data end at 4, so the icon goes to address 0x10, segment 1.
  EXPECT_EQ(joined.substr(0, 41), ":0400000001020304F2\r\n:020000020001FB\r\n:05");
  EXPECT_EQ(offset, 0x10u);
  EXPECT_FALSE(common::AppendIconHex("", HexImage{}, "", joined, offset, err));
  EXPECT_EQ(err.kind, HexImageError::kNoData);
}

TEST(HexImage, PatchWritesExactlyTheFieldBytes) {
  testutil::TempDir dir;
  // Records of 7 bytes, so fields straddle records; then shuffled out of order.
  std::string text = Hex(0x2000, Program(0x60), 7);
  auto lines = common::SplitLines(text);
  std::string shuffled = std::string(lines[0].In(text)) + "\r\n";
  for (size_t i = lines.size() - 2; i >= 1; --i) shuffled += std::string(lines[i].In(text)) + "\n";
  shuffled += ":00000001FF\r\n";
  for (const std::string& input : {text, shuffled}) {
    std::string patched = input;
    HexImage img;
    HexImageError err;
    ASSERT_TRUE(common::ReadHexImage(patched, img, err));
    const std::vector<uint8_t> field = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    // The nine bytes cover offsets 12 to 20: two in the record at 7 and seven in the record at 14.
    // Both records need new checksums, which srec_info then verifies.
    ASSERT_TRUE(common::PatchHexImage(patched, img, 12, field, err)) << err.message;
    ASSERT_EQ(patched.size(), input.size());
    // Line ends stay as they were.
    EXPECT_EQ(std::count(patched.begin(), patched.end(), '\r'),
              std::count(input.begin(), input.end(), '\r'));
    testutil::WriteFile(dir / "p.hex", patched);
    auto info = testutil::Run("srec_info " + Quote(dir / "p.hex") + " -intel");
    ASSERT_EQ(info.status, 0) << info.output;
    // The negative offset moves segment 0x2000, address 0x20000, down to 0, so the binary begins
    // with the first program byte.
    auto bin = testutil::Run("srec_cat " + Quote(dir / "p.hex") + " -intel -offset -0x20000 -o " +
                             Quote(dir / "p.bin") + " -binary");
    ASSERT_EQ(bin.status, 0) << bin.output;
    std::vector<uint8_t> expect = Program(0x60);
    std::copy(field.begin(), field.end(), expect.begin() + 12);
    EXPECT_EQ(testutil::ReadFile(dir / "p.bin"), testutil::Bytes(expect));
  }
}

TEST(HexImage, PatchRefusesAFieldNoRecordHolds) {
  // A gap at offsets 16-31 of the header.
  std::string text = ":020000021000EC\r\n" + common::FormatHexRecord({0, 0, Program(16)}) + "\r\n" +
                     common::FormatHexRecord({0, 32, Program(16)}) + "\r\n:00000001FF\r\n";
  HexImage img;
  HexImageError err;
  ASSERT_TRUE(common::ReadHexImage(text, img, err));
  std::string patched = text;
  std::vector<uint8_t> field = {1, 2, 3, 4};
  // The field covers 14 to 17. Bytes 14 and 15 do have a record, so the unchanged text below shows
  // that nothing is written unless the whole field is covered.
  EXPECT_FALSE(common::PatchHexImage(patched, img, 14, field, err));
  EXPECT_EQ(err.kind, HexImageError::kNotCovered);
  EXPECT_EQ(err.message, "header byte 16 is in no data record");
  EXPECT_EQ(patched, text);
}

}  // namespace
