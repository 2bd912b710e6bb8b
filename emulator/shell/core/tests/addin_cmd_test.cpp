/*
 * Tests the add-in command's helpers: parsing a segment, copying a file's body into memory and
 * composing the preview texts. MakeLoadableAddins writes the sample files into a temporary folder
 * from option strings, so it must run before they are read. FlatDebugMemory takes the place of the
 * machine's memory and counts the writes.
 */
#include "core/addin_cmd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/tests/loadaddin_fixture.h"
#include "flat_debug_memory.h"

namespace {

TEST(AddinSegment, HexadecimalText) {
  struct Case {
    const char* text;
    std::optional<uint16_t> want;
  };
  // Outer blanks are skipped and the low 16 bits kept, so 12345 gives 0x2345. Eight digits pass,
  // nine do not; prefixes, signs and inner blanks are refused too.
  const Case cases[] = {
      {"1040", 0x1040},        {"2000", 0x2000},       {"12345", 0x2345},
      {"  ab  ", 0x00AB},      {"FFFFFFFF", 0xFFFF},   {"0", 0},
      {"", std::nullopt},      {"   ", std::nullopt},  {"123456789", std::nullopt},
      {"12 34", std::nullopt}, {"0x10", std::nullopt}, {"$10", std::nullopt},
      {"G", std::nullopt},     {"-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAddinSegment(c.text), c.want) << c.text;
}

TEST(AddinFile, BodyLoadsAtTheSegment) {
  testutil::TempDir dir;
  std::vector<testutil::AddinFixture> files = {
      {dir / "a.adi", "--body 300 --total 228"},  // more bytes than the total length
      {dir / "h.adi", "--body 0"},
      {dir / "big.adi", "--body 40000 --total 0x7FFF"},
  };
  testutil::MakeLoadableAddins(files);
  struct Case {
    size_t file;
    size_t loaded;
  };
  // A total of 228 does not shorten the 300-byte body, while the 40000-byte body ends at 0x8000
  // bytes.
  for (const Case c : {Case{0, 300}, Case{1, 0}, Case{2, 0x8000}}) {
    const auto f = common::ReadLoadableAddin(files[c.file].path);
    ASSERT_EQ(f.status, common::LoadableAddinStatus::kOk);
    FlatDebugMemory m;
    LoadAddinBody(m, 0x2345, f.body);
    EXPECT_EQ(m.writes, c.loaded);
    // Samples every 97th byte; at i = 97 the pattern gives 680, which is 0xA8 in eight bits.
    for (size_t i = 0; i < c.loaded; i += 97)
      EXPECT_EQ(m.At(0x2345, static_cast<uint16_t>(i)), static_cast<uint8_t>(i * 7 + 1)) << i;
  }
}

TEST(AddinPreview, TitleSizeTimeOrTheWarning) {
  testutil::TempDir dir;
  std::vector<testutil::AddinFixture> files = {
      {dir / "ok.adi", "--body 4096 --title 'Hello'"},
      {dir / "sum.adi", "--post 126=0x33"},
      {dir / "jp.adi", "--title 'メモ帳'"},
  };
  testutil::MakeLoadableAddins(files);
  auto p = PreviewAddinFile(files[0].path);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->valid);
  EXPECT_EQ(p->caption, "Hello");
  // The size counts 128 bytes beyond the 4096 of the body.
  EXPECT_EQ(p->size, "4224 Bytes");
  EXPECT_EQ(p->time, "1999/12/31 23:59:5");
  p = PreviewAddinFile(files[1].path);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->valid);
  EXPECT_EQ(p->caption, "*** NOT VORTIL ADDINFILE ***");
  EXPECT_EQ(p->size, "");
  EXPECT_EQ(p->time, "");
  EXPECT_EQ(PreviewAddinFile(files[2].path)->caption, "メモ帳");  // CP932 title
  // A folder or a missing name keeps the panel; a FIFO is never read.
  EXPECT_FALSE(PreviewAddinFile(dir.path()));
  EXPECT_FALSE(PreviewAddinFile(dir / "missing.adi"));
  // Opening a FIFO that has no writer normally blocks, so a preview that tried to read it would
  // hang here.
  ASSERT_EQ(::mkfifo((dir / "fifo.adi").c_str(), 0600), 0);
  EXPECT_EQ(PreviewAddinFile(dir / "fifo.adi")->caption, "*** NOT VORTIL ADDINFILE ***");

  struct Time {
    std::array<uint8_t, 7> bcd;
    const char* want;
  };
  // Each byte counts as its high digit times ten plus its low digit: 0xFF is 165 and 0xAB is 111,
  // so the year is 165 * 100 + 111 = 16611.
  const Time times[] = {
      {{0x19, 0x99, 0x12, 0x31, 0x23, 0x59, 0x05}, "1999/12/31 23:59:5"},
      {{0x20, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00}, "2001/1/2 0:0:0"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "0/0/0 0:0:0"},
      {{0xFF, 0xAB, 0x1F, 0x00, 0x00, 0x00, 0x99}, "16611/25/0 0:0:99"},  // not BCD: as computed
  };
  for (const auto& t : times) EXPECT_EQ(FormatAddinTime(t.bcd), t.want);

  // Letter case does not matter, and "Jp" is enough where "J" is not.
  for (const char* code : {"JPN", "jpn", "Jp"}) EXPECT_TRUE(IsJapaneseLanguage(code)) << code;
  for (const char* code : {"ENG", "ja", "J", ""}) EXPECT_FALSE(IsJapaneseLanguage(code)) << code;
  EXPECT_STREQ(AddinLabels(true).title, "タイトル");
  EXPECT_STREQ(AddinLabels(false).size, "Size(byte)");
}

}  // namespace
