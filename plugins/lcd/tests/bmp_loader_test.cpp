/*
 * Checks the BMP loader against Qt's reader for valid files and against expected messages for
 * broken ones. ImageMagick makes the valid files; the broken ones are mostly copies of one small
 * file with single header fields changed, so each case differs from a loadable file in one
 * respect. Where the convert tool does not work, the tests skip instead of failing.
 */
#include "bmp_loader.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path TempDir() {
  return plgtest::ScratchDirectory("lcdbmp");
}

// Fixtures made by ImageMagick: `convert ARGS path`.
std::string Make(const std::string& name, const std::string& args) {
  const fs::path path = TempDir() / name;
  // ARGS ends with the output format ("BMP3:"), which joins the file name.
  const std::string cmd = "convert " + args + "'" + path.string() + "' 2>/dev/null";
  // An empty path stands for a failed or absent convert, and the tests turn it into a skip.
  if (std::system(cmd.c_str()) != 0) return {};
  return path.string();
}

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// it.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path path = TempDir() / name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is handed to a reader.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path.string();
}

// Our decoder against Qt's own BMP reader, pixel by pixel, at each depth.
TEST(BmpLoader, MatchesQtDecoderAtEveryDepth) {
  struct Case {
    const char* name;
    const char* args;
    int bpp;
  };
  const Case cases[] = {
      {"b1.bmp",
       "-size 20x10 xc:white -fill black -draw 'rectangle 2,2 8,6' -type bilevel BMP3:", 1},
      {"b4.bmp", "-size 20x10 gradient:red-blue -colors 12 -type palette BMP3:", 4},
      {"b8.bmp", "-size 40x20 gradient:red-blue -colors 60 -type palette -compress none BMP3:", 8},
      {"b24.bmp",
       "-size 21x10 gradient:red-blue -fill yellow -draw 'point 0,0' -type truecolor BMP3:", 24},
  };
  for (const Case& k : cases) {
    const std::string path = Make(k.name, k.args);
    if (path.empty()) GTEST_SKIP() << "ImageMagick convert not available";
    const std::vector<uint8_t> bytes = Bytes(path);
    ASSERT_GT(bytes.size(), 30u);
    // Offset 28 is the low byte of the header's bits-per-pixel field. The check proves that
    // convert really wrote the depth this case is meant to cover.
    ASSERT_EQ(bytes[28], k.bpp) << k.name;
    lcd::BackgroundPicture pic;
    std::string error;
    ASSERT_TRUE(lcd::LoadBackgroundPicture(path, &pic, &error)) << k.name << ": " << error;
    QImage qt(QString::fromStdString(path));
    ASSERT_FALSE(qt.isNull());
    // Brings palette images and true-colour ones to the same 32-bit form. The comparison below
    // masks off the top byte, so only red, green and blue count.
    qt = qt.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(pic.width, qt.width());
    ASSERT_EQ(pic.height, qt.height());
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x)
        ASSERT_EQ(pic.pixels[size_t(y) * pic.width + x] & 0xFFFFFF, qt.pixel(x, y) & 0xFFFFFF)
            << k.name << " at " << x << "," << y;
  }
}

TEST(BmpLoader, Errors) {
  const std::string one =
      Make("e1.bmp", "-size 20x10 xc:white -fill black -draw 'point 3,3' -type bilevel BMP3:");
  const std::string os2 = Make("os2.bmp", "-size 20x10 xc:white BMP2:");
  if (one.empty() || os2.empty()) GTEST_SKIP() << "ImageMagick convert not available";
  std::vector<uint8_t> good = Bytes(one);
  // 14 bytes of file header, 40 of info header, 8 of colour table and 10 rows of 4 bytes: 20
  // one-bit pixels take 3 bytes, padded to 4. The changes below rely on this layout.
  ASSERT_EQ(good.size(), 102u);  // the 2-entry colour table is far shorter than 1024 bytes

  // 97 bytes remain, while the size field still says 102.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 5);
  std::vector<uint8_t> notBm = good;
  notBm[0] = 'X';
  std::vector<uint8_t> hugeSize = good;  // bfSize far beyond the file
  // Fields are little-endian, so bytes 2 to 5 now read 0x7FFFFFFF.
  hugeSize[2] = 0xFF, hugeSize[3] = 0xFF, hugeSize[4] = 0xFF, hugeSize[5] = 0x7F;
  std::vector<uint8_t> offsetPastSize = good;  // bfOffBits > bfSize
  // The offset becomes 0xF0, that is 240, past the 102 bytes of the file.
  offsetPastSize[10] = 0xF0, offsetPastSize[11] = 0x00;
  std::vector<uint8_t> tallInfo = good;  // height says more rows than there are
  // 100 rows of 4 bytes would need 400 bytes of pixels where only 40 exist.
  tallInfo[22] = 100;
  std::vector<uint8_t> rle = good;
  // Offset 30 starts the compression field; 0 means uncompressed. Only the header changes, the
  // pixels stay as they were.
  rle[30] = 1;
  std::vector<uint8_t> sixteen = good;
  sixteen[28] = 16;

  struct Case {
    const char* name;
    std::string path;
    const char* error;
  };
  const Case cases[] = {
      {"missing", (TempDir() / "nothere.bmp").string(), "error"},
      {"a directory", TempDir().string(), "error"},
      {"empty", Write("empty.bmp", {}), "header error."},
      {"not BM", Write("notbm.bmp", notBm), "header error."},
      {"OS/2 header", os2, "pm format not support"},
      {"truncated", Write("trunc.bmp", truncated), "bitmap file shorten."},
      {"size field past the end", Write("huge.bmp", hugeSize), "bitmap file shorten."},
      {"offset past size", Write("off.bmp", offsetPastSize), "bitmap file shorten."},
      {"rows missing", Write("tall.bmp", tallInfo), "bitmap file shorten."},
      {"compressed", Write("rle.bmp", rle), "header error."},
      {"16 bpp", Write("b16.bmp", sixteen), "header error."},
  };
  for (const Case& k : cases) {
    lcd::BackgroundPicture pic;
    std::string error;
    EXPECT_FALSE(lcd::LoadBackgroundPicture(k.path, &pic, &error)) << k.name;
    EXPECT_EQ(error, k.error) << k.name;
  }
  lcd::BackgroundPicture pic;
  std::string error;
  // The unchanged file must load, which shows that the failures above come from the changed bytes.
  EXPECT_TRUE(lcd::LoadBackgroundPicture(one, &pic, &error)) << error;
  // Row 3, column 3 of a 20-pixel-wide picture is the black point. Rows count from the top:
  // counted from the bottom, the point would be in row 6 and this pixel would be white.
  EXPECT_EQ(pic.pixels[3 * 20 + 3] & 0xFFFFFF, 0u);
  EXPECT_EQ(pic.pixels[0] & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
