// Page transfers to and from RAM and ROM chip image files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "chipfile.h"
#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The fixture gives the chip image calls real files in a scratch directory of their own, filled
// with a pattern that a test can recompute for any file position.
class ChipFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = machinetest::MakeScratchDir("chipfile");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form reports trouble through ec rather than by throwing, and ec is ignored,
    // so a failed removal does not fail a test.
    fs::remove_all(dir_, ec);
  }
  std::string Make(const char* name, size_t size) {
    std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    // Byte i holds the low byte of i * 3, so position 0xF0 holds 0xD0. As 3 is odd, no value
    // repeats within 256 bytes, and data read from a wrong nearby position shows up.
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 3));
    return path;
  }
  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST_F(ChipFileTest, PageWriteChangesOnlyItsRange) {
  std::string path = Make("ram.bin", 0x10000);
  std::vector<uint8_t> before = Bytes(path);
  std::vector<uint8_t> page(0x4000, 0xA5);
  ASSERT_TRUE(WriteChipImage(path, 0x4000, page.data(), page.size()));
  std::vector<uint8_t> after = Bytes(path);
  ASSERT_EQ(after.size(), 0x10000u) << "never truncated";
  for (size_t i = 0; i < after.size(); ++i) {
    uint8_t expected = (i >= 0x4000 && i < 0x8000) ? 0xA5 : before[i];
    ASSERT_EQ(after[i], expected) << i;
  }
}

TEST_F(ChipFileTest, MissingFilesAreNotCreated) {
  std::string path = (dir_ / "none.bin").string();
  uint8_t page[16] = {};
  EXPECT_FALSE(WriteChipImage(path, 0, page, sizeof page));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(ReadChipImage(path, 0, page, sizeof page, nullptr));
  EXPECT_FALSE(ReadChipImage(dir_.string(), 0, page, sizeof page, nullptr)) << "a directory";
  EXPECT_FALSE(WriteChipImage(dir_.string(), 0, page, sizeof page));
}

// A read at or past the end of the file still succeeds, reports how many bytes it got and leaves
// the rest of the buffer as it was. At position 0xF0 of a 0x100-byte file that is 16 bytes, then
// 0xFF from the buffer's own fill.
TEST_F(ChipFileTest, ShortFileLeavesTheRestOfThePage) {
  std::string path = Make("short.bin", 0x100);
  struct Row {
    uint64_t position;
    size_t got;
  } rows[] = {{0, 0x100}, {0xF0, 0x10}, {0x100, 0}, {0x10000000, 0}};
  for (const Row& r : rows) {
    std::vector<uint8_t> page(0x4000, 0xFF);
    // No row expects 99, so a call that leaves the count unset fails, also where 0 is expected.
    size_t got = 99;
    EXPECT_TRUE(ReadChipImage(path, r.position, page.data(), page.size(), &got));
    EXPECT_EQ(got, r.got);
    for (size_t i = 0; i < page.size(); ++i) {
      uint8_t expected = i < r.got ? static_cast<uint8_t>((r.position + i) * 3) : 0xFF;
      ASSERT_EQ(page[i], expected) << r.position << " " << i;
    }
  }
}

}  // namespace
