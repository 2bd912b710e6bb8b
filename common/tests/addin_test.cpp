/*
 * Pins down the byte layout of the add-in header, the program stamp, the image check, the body CRC
 * and the icon record. Most tests set a field through its method and then look at raw byte
 * positions, so a reader and writer that are wrong in the same way can't hide each other. The
 * image tests start from MakeImage and spoil one property at a time, while the CRC test takes its
 * expected value from Python and so needs python3 on the path.
 */
#include "common/addin.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

namespace {

using common::AddinHeader;
namespace f = common::addin_field;

// Builds an image that passes the check: filler, the magic from byte 2 and the size as four
// little-endian bytes from 36. For 300 those are 2C 01 00 00. The size must be at least 40, or the
// writes run past the vector.
std::vector<uint8_t> MakeImage(size_t size) {
  std::vector<uint8_t> img(size, 0x5A);
  std::copy(common::kAddinMagic.begin(), common::kAddinMagic.end(), img.begin() + 2);
  for (int i = 0; i < 4; ++i) img[36 + i] = static_cast<uint8_t>(size >> (8 * i));
  return img;
}

// The name field is bytes 20 to 35, so 15 characters leave room for the NUL at 35. The steps share
// one header on purpose: each expectation depends on what the earlier calls left behind.
TEST(AddinHeader, NameField) {
  AddinHeader h;
  h.SetName("ABCDEFGHIJKLMNO");  // 15 characters
  EXPECT_EQ(h.Bytes()[34], 'O');
  EXPECT_EQ(h.Bytes()[35], 0);
  EXPECT_EQ(h.Name(), "ABCDEFGHIJKLMNO");
  h.SetName("ABCDEFGHIJKLMNOPQRST");  // 20: cut to 15, never past byte 35
  EXPECT_EQ(h.Name(), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(h.Bytes()[36], 0);
  h.SetName("abc");
  EXPECT_EQ(h.Bytes()[23], 0);
  // SetName fills everything behind the NUL with 0xFF, which also clears the tail of the longer
  // name set before.
  for (size_t i = 24; i < 36; ++i) EXPECT_EQ(h.Bytes()[i], 0xFF) << i;
  EXPECT_EQ(h.Name(), "abc");
  h.WriteNameText("xy");  // keeps what follows its NUL
  EXPECT_EQ(h.Bytes()[22], 0);
  // This 0 is the NUL left from "abc"; WriteNameText wrote only bytes 20 to 22.
  EXPECT_EQ(h.Bytes()[23], 0);
  EXPECT_EQ(h.Bytes()[24], 0xFF);
  EXPECT_EQ(h.Name(), "xy");
  // Sixteen bytes and no NUL read as no name.
  std::fill_n(h.Bytes().begin() + f::kName, 16, 'X');
  EXPECT_EQ(h.Name(), "");
}

TEST(AddinHeader, MessageReference) {
  AddinHeader h;
  h.SetName("PROGRAM");
  h.SetMessageReference(0x1234);
  // The reference takes the first four name bytes: FF, 00, then the number with its low byte
  // first. It overwrites P, R, O and G.
  EXPECT_EQ(std::vector<uint8_t>(h.Bytes().begin() + 20, h.Bytes().begin() + 24),
            (std::vector<uint8_t>{0xFF, 0x00, 0x34, 0x12}));
  EXPECT_EQ(h.Bytes()[24], 'R');  // the rest of the field is untouched
  EXPECT_TRUE(h.HasMessageReference());
  EXPECT_EQ(h.MessageNumber(), 0x1234);
}

TEST(AddinHeader, NumbersAndComment) {
  AddinHeader h;
  h.SetImageSize(0x00012345);
  h.SetIconOffset(0x1230);
  h.SetListIconOffset(-1);
  h.SetBodyCrc(0xBEEF);
  EXPECT_EQ(h.Bytes()[36], 0x45);
  EXPECT_EQ(h.Bytes()[38], 0x01);
  EXPECT_EQ(h.ImageSize(), 0x12345u);
  EXPECT_EQ(h.IconOffset(), 0x1230);
  EXPECT_EQ(h.ListIconOffset(), -1);
  EXPECT_EQ(h.Bytes()[79], 0xFF);
  EXPECT_EQ(h.Bytes()[254], 0xEF);
  EXPECT_EQ(h.BodyCrc(), 0xBEEF);
  h.SetComment("note");
  EXPECT_EQ(h.Comment(), "note");
  h.SetComment(std::string(70, 'c'));
  // The text is cut to 64 characters, which fill the field, so the reader finds no NUL and returns
  // nothing.
  EXPECT_EQ(h.Comment(), "");  // 64 characters, no NUL in the field
  EXPECT_EQ(h.Bytes()[144], 0);
}

TEST(AddinStamp, WriteAndRead) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so this is January 2026.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 9;
  EXPECT_EQ(common::FormatProgramStamp(t, 0x0100), "2026010507090100");
  // The version is written as four hexadecimal digits but parsed as two decimal pairs. "1A" is no
  // decimal number, hence the minor version of -1 further down.
  EXPECT_EQ(common::FormatProgramStamp(t, 0x001A), "202601050709001A");
  std::string s = "2026010507091234";
  auto st = common::ParseAddinStamp({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
  EXPECT_EQ(st.year, 2026);
  EXPECT_EQ(st.month, 1);
  EXPECT_EQ(st.minute, 9);
  EXPECT_EQ(st.versionMajor, 12);
  EXPECT_EQ(st.versionMinor, 34);
  s = "202601050709001A";  // version written from hexadecimal digits
  st = common::ParseAddinStamp({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
  EXPECT_EQ(st.versionMajor, 0);
  EXPECT_EQ(st.versionMinor, -1);
}

TEST(AddinFile, OneValidatorForEveryReader) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    common::AddinFileStatus status;
  };
  auto good = MakeImage(300);
  auto shortFile = MakeImage(255);
  auto badMagic = MakeImage(300);
  badMagic[7] = 0x04;
  auto sizeOneLess = MakeImage(300);
  // 299 is 0x12B, so the low byte becomes 0x2B; byte 37 already holds the 1.
  sizeOneLess[36] = static_cast<uint8_t>(299);
  auto exact = MakeImage(256);
  Case cases[] = {
      {"good", good, common::AddinFileStatus::kOk},
      {"header only", exact, common::AddinFileStatus::kOk},
      {"255 bytes", shortFile, common::AddinFileStatus::kTooShort},
      {"magic", badMagic, common::AddinFileStatus::kBadMagic},
      {"size one less", sizeOneLess, common::AddinFileStatus::kSizeMismatch},
      {"empty", {}, common::AddinFileStatus::kTooShort},
  };
  for (auto& c : cases) EXPECT_EQ(common::CheckAddinImage(c.file), c.status) << c.what;
}

TEST(AddinFile, BodyCrcAgreesWithPython) {
  testutil::TempDir dir;
  auto img = MakeImage(1000);
  // Replaces the constant filler with varying bytes, so that a misplaced start or a swapped order
  // would change the CRC.
  for (size_t i = 256; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 13);
  testutil::WriteFile(dir / "a.adi", testutil::Bytes(img));
  auto r = testutil::Run(
      "python3 -c \"import binascii,sys;d=open(sys.argv[1],'rb').read();"
      "print(binascii.crc_hqx(d[256:],0xFFFF))\" " +
      testutil::Quote(dir / "a.adi"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(common::ComputeAddinBodyCrc(img), std::stoul(r.output));
}

TEST(AddinIcon, RowLayout) {
  EXPECT_EQ(common::AddinIcon::RowBytes(1), 1u);
  EXPECT_EQ(common::AddinIcon::RowBytes(8), 1u);
  EXPECT_EQ(common::AddinIcon::RowBytes(13), 2u);
  EXPECT_EQ(common::AddinIcon::RowBytes(16), 2u);
  EXPECT_EQ(common::AddinIcon::RowBytes(17), 3u);
  // Width 13 and height 2 as little-endian words, then two bytes per row. The leftmost pixel is
  // the top bit, so 80 08 sets pixels 0 and 12, and FF F8 sets all 13.
  std::vector<uint8_t> rec = {13, 0, 2, 0, 0x80, 0x08, 0xFF, 0xF8};
  common::AddinIcon icon;
  ASSERT_TRUE(common::ParseAddinIcon(rec, icon));
  EXPECT_EQ(icon.width, 13);
  EXPECT_TRUE(icon.Pixel(0, 0));
  EXPECT_TRUE(icon.Pixel(12, 0));
  EXPECT_FALSE(icon.Pixel(1, 0));
  EXPECT_TRUE(icon.Pixel(12, 1));
  EXPECT_FALSE(icon.Pixel(13, 1));
  EXPECT_EQ(icon.Serialize(), rec);
  // One byte short of the four that two rows need. The next case lacks even a full width and
  // height, whereas a zero width parses and gives an empty icon.
  rec.pop_back();
  EXPECT_FALSE(common::ParseAddinIcon(rec, icon));
  EXPECT_FALSE(common::ParseAddinIcon(std::vector<uint8_t>{1, 0}, icon));
  ASSERT_TRUE(common::ParseAddinIcon(std::vector<uint8_t>{0, 0, 5, 0}, icon));
  EXPECT_TRUE(icon.Empty());
}

}  // namespace
