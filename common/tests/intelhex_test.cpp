/*
 * Checks the Intel HEX helpers in both directions: single records are parsed and formatted, text
 * is split into lines, and byte arrays become whole HEX files. The earlier tests compare with
 * fixed strings. The last one hands the generated file to the srecord tools, so a mistake shared
 * by our own writer and parser cannot hide itself.
 */
#include "common/intelhex.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

namespace {

using common::HexRecord;

TEST(HexRecord, ParsesSoundRecordsInEitherCase) {
  HexRecord r;
  // The checksum makes the bytes of a record add up to 0 modulo 256: 03+00+30+00+02+33+7A is E2 in
  // hexadecimal, and 100 - E2 is 1E.
  ASSERT_EQ(common::ParseHexRecord(":0300300002337A1E", r), "");
  EXPECT_EQ(r.type, common::kHexData);
  EXPECT_EQ(r.address, 0x0030);
  EXPECT_EQ(r.data, (std::vector<uint8_t>{0x02, 0x33, 0x7A}));
  ASSERT_EQ(common::ParseHexRecord(":0300300002337a1e", r), "");
  ASSERT_EQ(common::ParseHexRecord(":020000021000EC", r), "");
  EXPECT_EQ(r.type, common::kHexSegment);
  ASSERT_EQ(common::ParseHexRecord(":00000001FF", r), "");
  EXPECT_EQ(r.type, common::kHexEnd);
  EXPECT_TRUE(r.data.empty());
}

TEST(HexRecord, RefusesBadRecords) {
  // Some rows break two rules and so fix the order of the checks: the row with count 04 also has a
  // wrong sum, yet its length is named, and the trailing space gives 17 characters after the
  // colon, which is reported before the space is found to be no digit.
  struct Case {
    const char* line;
    const char* fault;
  } cases[] = {
      {":0300300002337A1F", "bad record checksum"},
      {":0300300002337A", "record length does not match its count"},
      {":0400300002337A1E", "record length does not match its count"},
      {":03003000G2337A1E", "non-hexadecimal digit in record"},
      {":0300300002337A1E ", "record has an odd number of digits"},
      {"0300300002337A1E", "record does not begin with ':'"},
      {":000000", "record too short"},
      {"", "record does not begin with ':'"},
  };
  for (auto c : cases) {
    HexRecord r;
    EXPECT_EQ(common::ParseHexRecord(c.line, r), c.fault) << c.line;
  }
}

TEST(HexRecord, FormatsUpperCaseWithChecksum) {
  EXPECT_EQ(common::FormatHexRecord({common::kHexData, 0x0030, {0x02, 0x33, 0x7A}}),
            ":0300300002337A1E");
  EXPECT_EQ(common::FormatHexRecord(common::MakeSegmentRecord(0x1000)), ":020000021000EC");
  EXPECT_EQ(common::FormatHexRecord(common::MakeSegmentRecord(0xF800)), ":02000002F80004");
  EXPECT_EQ(common::FormatHexRecord({common::kHexEnd, 0, {}}), std::string(common::kHexEndRecord));
}

TEST(SplitLines, KeepsPositionsAndLineEnds) {
  std::string text = "ab\r\ncd\nef";
  auto lines = common::SplitLines(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].In(text), "ab");
  EXPECT_EQ(lines[0].lineEnd, 2u);
  EXPECT_EQ(lines[1].In(text), "cd");
  EXPECT_EQ(lines[1].offset, 4u);
  EXPECT_EQ(lines[1].lineEnd, 1u);
  EXPECT_EQ(lines[2].In(text), "ef");
  EXPECT_EQ(lines[2].lineEnd, 0u);
  EXPECT_EQ(lines[2].number, 3);
  EXPECT_TRUE(common::SplitLines("").empty());
}

// srecord reads what we write: valid checksums, the same bytes, the range.
TEST(HexFileFromBytes, SrecordReadsTheSameBytes) {
  testutil::TempDir dir;
  // The sizes lie around the 16-byte record limit: 15 gives one short record, 16 one full record,
  // 17 a full one and another of a single byte.
  for (size_t n : {1u, 15u, 16u, 17u, 100u, 4096u}) {
    std::vector<uint8_t> bytes(n);
    // 37 is odd, so 256 bytes in a row all differ and srec_cmp notices a record misplaced by less
    // than that.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    std::string hex = common::HexFileFromBytes(bytes);
    // Records of 16 bytes, each line ended by CR LF, then the end record.
    EXPECT_EQ(hex.substr(0, 3), n >= 16 ? ":10" : ":0" + std::string(1, "0123456789ABCDEF"[n]));
    EXPECT_EQ(hex.substr(hex.size() - 13), ":00000001FF\r\n");
    testutil::WriteFile(dir / "a.hex", hex);
    testutil::WriteFile(dir / "a.bin", testutil::Bytes(bytes));
    auto info = testutil::Run("srec_info " + testutil::Quote(dir / "a.hex") + " -intel");
    ASSERT_EQ(info.status, 0) << info.output;
    char range[64];
    std::snprintf(range, sizeof range, "Data:   0000 - %04zX", n - 1);
    EXPECT_NE(info.output.find(range), std::string::npos) << info.output;
    auto cmp = testutil::Run("srec_cmp " + testutil::Quote(dir / "a.hex") + " -intel " +
                             testutil::Quote(dir / "a.bin") + " -binary");
    EXPECT_EQ(cmp.status, 0) << cmp.output;
  }
}

}  // namespace
