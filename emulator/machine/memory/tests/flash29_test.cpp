// The NOR flash chip model: command sequences as tables, the boot-sector
// layouts of every part, status polling, and the chip image files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flash29.h"
#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Each test starts with no chip open, so its first successful open gets handle 0. All chips a test
// opens share writeDone_ and status_ as their outputs.
class FlashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FlashInitAll();
    dir_ = machinetest::MakeScratchDir("flash29");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // Open chips still refer to writeDone_, so they are dropped before the fixture is destroyed.
    FlashInitAll();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // An empty file name is passed on as null, which gives a chip with no image file behind it.
  int32_t Open(const char* part, int bus, const std::string& file = "") {
    return FlashOpen(part, bus, file.empty() ? nullptr : file.c_str(), &writeDone_, &status_);
  }
  static std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  fs::path dir_;
  // Becomes 1 when a program command stores its data. Erases leave it alone, and a reset does not
  // clear it.
  int32_t writeDone_ = 0;
  // Points at the live state of bank 0. The scripts expect 0 in read array, 1 after the first
  // unlock cycle, 3 in autoselect, 4 when waiting for program data, 5 while reads return status
  // and 6 in unlock bypass.
  uint8_t* status_ = nullptr;
};

// One bus cycle of a script: a command write, a CPU read with its expected
// result, a raw (debugger) read, or a check of bank 0's status flag.
struct Cycle {
  char Kind;  // 'W' write, 'R' CPU read, 'B' raw read, 'F' bank 0 state (0 = read array)
  uint32_t Offset;
  int32_t Value;  // written value, expected read, or expected flag
  // 0 is a byte access and 1 a word access. It is independent of the bus width, so scripts can
  // also try the mismatched pairs.
  int32_t Width = 0;
};

struct Script {
  const char* Name;
  const char* Part;
  int Bus;
  std::vector<Cycle> Cycles;
};

// Byte-mode unlock cycles, and the same in word mode.
#define UNLOCK8         \
  {'W', 0xAAA, 0xAA}, { \
    'W', 0x554, 0x55    \
  }
// Expands to two list elements without outer braces, so it can stand anywhere in a Cycles list.
// Both bytes of each word carry the command, because on a 16-bit bus the upper byte is compared
// too.
#define UNLOCK16             \
  {'W', 0xAAA, 0xAAAA, 1}, { \
    'W', 0x554, 0x5555, 1    \
  }

// After a program or erase, three CPU reads return status built from the byte at the address read:
// bit 5 is cleared in all three, and bit 6 is inverted in the second. For 0x7E that gives 0x5E,
// 0x1E, 0x5E. The fourth read returns the plain 0x7E and the bank goes back to read array, or to
// unlock bypass if the program began there.
TEST_F(FlashTest, CommandSequences) {
  const Script scripts[] = {
      {"byte program and four status reads",
       "29LV800B",
       8,
       {UNLOCK8,
        {'W', 0xAAA, 0xA0},
        {'F', 0, 4},
        {'W', 0x1234, 0x7E},
        {'F', 0, 5},
        {'R', 0x1234, 0x5E},
        {'R', 0x1234, 0x1E},
        {'R', 0x1234, 0x5E},
        {'R', 0x1234, 0x7E},
        {'F', 0, 0},
        {'R', 0x1234, 0x7E},
        {'B', 0x1234, 0x7E}}},
      {"unlock addresses match in every 4 KB",
       "29LV800B",
       8,
       {{'W', 0x7AAA, 0xAA},
        {'W', 0x3555, 0x55},
        {'W', 0x1AAA, 0xA0},
        {'W', 0x10, 0x12},
        {'B', 0x10, 0x12}}},
      {"programming stores the value over what was there",
       "29LV800B",
       8,
       {UNLOCK8,
        {'W', 0xAAA, 0xA0},
        {'W', 0x20, 0xF0},
        {'R', 0x20, 0xD0},
        {'R', 0x20, 0x90},
        {'R', 0x20, 0xD0},
        {'R', 0x20, 0xF0},
        UNLOCK8,
        {'W', 0xAAA, 0xA0},
        {'W', 0x20, 0x0F},
        {'B', 0x20, 0x0F}}},
      {"a wrong second cycle returns to read array",
       "29LV800B",
       8,
       {{'W', 0xAAA, 0xAA},
        {'F', 0, 1},
        {'W', 0x555, 0x54},
        {'F', 0, 0},
        {'W', 0xAAA, 0xA0},
        {'W', 0x30, 0x00},
        {'B', 0x30, 0xFF}}},
      {"a read in the middle of a sequence aborts it",
       "29LV800B",
       8,
       {UNLOCK8,
        {'R', 0x40, 0xFF},
        {'F', 0, 0},
        {'W', 0xAAA, 0xA0},
        {'W', 0x40, 0x00},
        {'B', 0x40, 0xFF}}},
      {"reset command in read array", "29LV800B", 8, {{'W', 0x0, 0xF0}, {'F', 0, 0}}},
      {"a word write on an 8-bit bus always ends in read array",
       "29LV800B",
       8,
       {{'W', 0xAAA, 0xAA, 1},
        {'F', 0, 0},
        UNLOCK8,
        {'W', 0xAAA, 0xA0},
        {'W', 0x50, 0x1234, 1},
        {'F', 0, 0},
        {'B', 0x50, 0x34},
        {'B', 0x51, 0xFF}}},
      {"word program on a 16-bit bus",
       "29LV160B",
       16,
       {UNLOCK16,
        {'W', 0xAAA, 0xA0A0, 1},
        {'W', 0x200, 0xBEEF, 1},
        {'R', 0x200, 0x9ECF, 1},
        {'R', 0x200, 0xDE8F, 1},
        {'R', 0x200, 0x9ECF, 1},
        {'R', 0x200, 0xBEEF, 1},
        {'F', 0, 0},
        {'B', 0x200, 0xBEEF, 1}}},
      {"a byte write on a 16-bit bus only resets",
       "29LV160B",
       16,
       {{'W', 0xAAA, 0xAAAA, 1},
        {'W', 0x554, 0x55, 0},
        {'F', 0, 0},
        UNLOCK16,
        {'W', 0xAAA, 0xA0, 0},
        {'F', 0, 0},
        {'W', 0x300, 0x1111, 1},
        {'B', 0x300, 0xFFFF, 1}}},
      {"an odd offset on a 16-bit bus only resets",
       "29LV160B",
       16,
       {{'W', 0xAAB, 0xAAAA, 1}, {'F', 0, 0}}},
      {"the upper byte counts on a 16-bit bus",
       "29LV160B",
       16,
       {{'W', 0xAAA, 0x00AA, 1}, {'F', 0, 0}}},
      {"autoselect answers in both banks, one write leaves both",
       "29DL322B",
       16,
       {UNLOCK16,
        {'W', 0xAAA, 0x9090, 1},
        {'F', 0, 3},
        {'R', 0x0, 4, 1},
        {'R', 0x2, 0x2256, 1},
        {'R', 0x80000, 4, 1},
        {'R', 0x80102, 0x2256, 1},
        {'R', 0x4, 0xFFFF, 1},
        {'W', 0x80000, 0xF0F0, 1},
        {'F', 0, 0},
        {'R', 0x2, 0xFFFF, 1},
        {'R', 0x80002, 0xFFFF, 1}}},
      {"autoselect on an 8-bit bus gives the low byte of the ID",
       "29DL164B",
       8,
       {UNLOCK8,
        {'W', 0xAAA, 0x90},
        {'R', 0x0, 4},
        {'R', 0x2, 0x35},
        {'R', 0x2, 0xFF35, 1},
        {'W', 0x0, 0x00},
        {'R', 0x2, 0xFF}}},
      {"banks run independently",
       "29DL323B",
       16,
       {{'W', 0x100AAA, 0xAAAA, 1},
        {'F', 0, 0},
        {'W', 0xAAA, 0xAAAA, 1},
        {'F', 0, 1},
        {'W', 0x100554, 0x5555, 1},
        {'F', 0, 1},
        {'W', 0x554, 0x5555, 1},
        {'W', 0xAAA, 0xA0A0, 1},
        {'W', 0x10, 0x4444, 1},
        {'F', 0, 5},
        {'R', 0x100010, 0xFFFF, 1},
        {'F', 0, 5}}},
      {"unlock bypass programs without unlock cycles",
       "29LV800B",
       8,
       {UNLOCK8,           {'W', 0xAAA, 0x20}, {'F', 0, 6},       {'W', 0x0, 0x55},
        {'F', 0, 6},       {'W', 0x0, 0xA0},   {'W', 0x60, 0x11}, {'F', 0, 5},
        {'R', 0x60, 0x11}, {'R', 0x60, 0x51},  {'R', 0x60, 0x11}, {'R', 0x60, 0x11},
        {'F', 0, 6},       {'W', 0x0, 0xA0},   {'W', 0x61, 0x22}, {'B', 0x61, 0x22},
        {'R', 0x0, 0xDF},  {'R', 0x0, 0x9F},   {'R', 0x0, 0xDF},  {'R', 0x0, 0xFF},
        {'F', 0, 6},       {'W', 0x0, 0x90},   {'W', 0x0, 0x00},  {'F', 0, 6},
        {'W', 0x0, 0xF0},  {'F', 0, 0}}},
      {"status: a write returns to read array",
       "29LV800B",
       8,
       {UNLOCK8,
        {'W', 0xAAA, 0xA0},
        {'W', 0x70, 0x33},
        {'W', 0x0, 0xF0},
        {'F', 0, 0},
        {'R', 0x70, 0x33}}},
      {"chip erase",
       "29LV800B",
       8,
       {UNLOCK8,
        {'W', 0xAAA, 0xA0},
        {'W', 0xFFFFF, 0x00},
        {'R', 0, 0xDF},
        {'R', 0, 0x9F},
        {'R', 0, 0xDF},
        {'R', 0, 0xFF},
        UNLOCK8,
        {'W', 0xAAA, 0x80},
        UNLOCK8,
        {'W', 0xAAA, 0x10},
        {'F', 0, 5},
        {'B', 0xFFFFF, 0xFF}}},
      {"chip erase needs the unlock address",
       "29LV800B",
       8,
       {UNLOCK8,
        {'W', 0xAAA, 0xA0},
        {'W', 0x5, 0x00},
        {'R', 0, 0xDF},
        {'R', 0, 0x9F},
        {'R', 0, 0xDF},
        {'R', 0, 0xFF},
        UNLOCK8,
        {'W', 0xAAA, 0x80},
        UNLOCK8,
        {'W', 0xAAB, 0x10},
        {'F', 0, 0},
        {'B', 0x5, 0x00}}},
  };
  for (const Script& s : scripts) {
    // Drops the previous script's chip, so every script starts on an erased chip in read array and
    // gets handle 0 again.
    FlashInitAll();
    int32_t h = Open(s.Part, s.Bus);
    ASSERT_EQ(h, 0) << s.Name;
    // Steps count from 1 and an unlock macro counts as two, so the first flag check of the first
    // script is cycle 4.
    int step = 0;
    for (const Cycle& c : s.Cycles) {
      ++step;
      switch (c.Kind) {
        // The same entry point serves reads and writes, with -1 marking a read, so a script cannot
        // write the value -1.
        case 'W': FlashCpuAccess(h, c.Offset, c.Value, c.Width); break;
        case 'R':
          EXPECT_EQ(FlashCpuAccess(h, c.Offset, -1, c.Width), c.Value)
              << s.Name << ", cycle " << step;
          break;
        case 'B':
          // A raw read returns the stored data and does not use up a status read. In the unlock
          // bypass script 0x61 reads back as 0x22 in the middle of polling, and the next CPU read
          // still gives the first status value.
          EXPECT_EQ(FlashDebugAccess(h, c.Offset, -1, c.Width), c.Value)
              << s.Name << ", cycle " << step;
          break;
        case 'F': EXPECT_EQ(*status_, c.Value) << s.Name << ", cycle " << step; break;
      }
    }
  }
}

// Runs on every part in the table and picks one of two layouts for the lowest 64 KB: sectors of
// 16, 8, 8 and 32 KB, or eight of 8 KB.
TEST_F(FlashTest, SectorEraseAtEveryBootSectorOfEveryPart) {
  // The last entry is not a sector to erase but the end of the one before it, which is why the
  // loop stops one short.
  const uint32_t fourSectors[] = {0x0000, 0x4000, 0x6000, 0x8000, 0x10000};
  const uint32_t eightSectors[] = {0x0000, 0x2000, 0x4000, 0x6000, 0x8000,
                                   0xA000, 0xC000, 0xE000, 0x10000};
  for (int part = 0; part < kFlashPartCount; ++part) {
    const FlashPartInfo& info = FlashPart(part);
    std::vector<uint32_t> starts =
        info.EightKBootSectors
            ? std::vector<uint32_t>(std::begin(eightSectors), std::end(eightSectors))
            : std::vector<uint32_t>(std::begin(fourSectors), std::end(fourSectors));
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
      FlashInitAll();
      int32_t h = Open(info.ShortName, 8);
      ASSERT_EQ(h, 0);
      // Raw writes need no command sequence. The fill goes 0x1000 past the boot block so that the
      // byte after the last boot sector is also zero and can show an erase that runs too far.
      for (uint32_t a = 0; a < 0x11000; ++a) FlashRawWrite(h, a, 0x00, 0);
      // An address inside the sector that is not its start erases nothing.
      for (uint32_t at : {starts[i] + 0x1000, starts[i]}) {
        // An erase takes six cycles: unlock, 0x80, unlock again, then 0x30 at the sector address.
        FlashCpuAccess(h, 0xAAA, 0xAA, 0);
        // As the second unlock address in byte mode, 0x555 works as well as the 0x554 of UNLOCK8.
        FlashCpuAccess(h, 0x555, 0x55, 0);
        FlashCpuAccess(h, 0xAAA, 0x80, 0);
        FlashCpuAccess(h, 0xAAA, 0xAA, 0);
        FlashCpuAccess(h, 0x555, 0x55, 0);
        FlashCpuAccess(h, at, 0x30, 0);
      }
      uint32_t end = starts[i + 1];
      // The first and last bytes must be erased and the bytes just outside still zero. For the
      // sector at 0x4000 of the four-sector layout those are 0x4000, 0x5FFF, 0x6000 and 0x3FFF.
      EXPECT_EQ(FlashRawRead(h, starts[i], 0), 0xFF) << info.ShortName << " " << starts[i];
      EXPECT_EQ(FlashRawRead(h, end - 1, 0), 0xFF) << info.ShortName << " " << starts[i];
      EXPECT_EQ(FlashRawRead(h, end, 0), 0x00) << info.ShortName << " " << starts[i];
      // The sector at 0 has no byte below it, and the subtraction would wrap around.
      if (starts[i] > 0) {
        EXPECT_EQ(FlashRawRead(h, starts[i] - 1, 0), 0x00) << info.ShortName << " " << starts[i];
      }
      // State 5 shows that the last sequence was accepted as an erase and that the chip is now
      // returning status.
      EXPECT_EQ(*status_, 5) << info.ShortName;
      EXPECT_EQ(writeDone_, 0) << "erases never set the write-complete flag";
    }
  }
}

// The low 12 bits of the sector address do not count: 0x10FFF is taken as the start at 0x10000,
// while 0x12000 lies in a later 4 KB block and is refused.
TEST_F(FlashTest, SectorEraseAboveTheBootBlockNeedsA64KBStart) {
  int32_t h = Open("29LV800B", 8);
  for (uint32_t a = 0x10000; a < 0x30000; ++a) FlashRawWrite(h, a, 0x00, 0);
  // The order matters: the refused address comes first, while its sector is still zero. After the
  // second row that sector reads 0xFF and the first row's check could not hold.
  struct Row {
    uint32_t at;
    bool erases;
  } rows[] = {{0x12000, false}, {0x10FFF, true}, {0x20000, true}};
  uint32_t erased = 0;
  for (const Row& r : rows) {
    FlashCpuAccess(h, 0xAAA, 0xAA, 0);
    FlashCpuAccess(h, 0x555, 0x55, 0);
    FlashCpuAccess(h, 0xAAA, 0x80, 0);
    FlashCpuAccess(h, 0xAAA, 0xAA, 0);
    FlashCpuAccess(h, 0x555, 0x55, 0);
    FlashCpuAccess(h, r.at, 0x30, 0);
    uint32_t s = r.at & ~0xFFFFu;
    EXPECT_EQ(FlashRawRead(h, s, 0), r.erases ? 0xFF : 0x00) << std::hex << r.at;
    EXPECT_EQ(FlashRawRead(h, s + 0xFFFF, 0), r.erases ? 0xFF : 0x00) << std::hex << r.at;
    if (r.erases) erased += 0x10000;
    // An accepted erase leaves the chip returning status, so it is put back in read array before
    // the next row starts its unlock.
    FlashCpuAccess(h, 0, 0xF0, 0);
  }
  EXPECT_EQ(erased, 0x20000u);
  // The top sector of the chip erases; nothing reaches past the image.
  FlashCpuAccess(h, 0xAAA, 0xAA, 0);
  FlashCpuAccess(h, 0x555, 0x55, 0);
  FlashCpuAccess(h, 0xAAA, 0x80, 0);
  FlashCpuAccess(h, 0xAAA, 0xAA, 0);
  FlashCpuAccess(h, 0x555, 0x55, 0);
  // The last 64 KB sector of this 0x100000-byte part starts at 0xF0000.
  FlashCpuAccess(h, 0xF0000, 0x30, 0);
  EXPECT_EQ(FlashRawRead(h, 0xFFFFF, 0), 0xFF);
}

TEST_F(FlashTest, WriteCompleteFlagSurvivesResets) {
  int32_t h = Open("29LV800B", 8);
  FlashCpuAccess(h, 0xAAA, 0xAA, 0);
  FlashCpuAccess(h, 0x555, 0x55, 0);
  FlashCpuAccess(h, 0xAAA, 0xA0, 0);
  EXPECT_EQ(writeDone_, 0);
  FlashCpuAccess(h, 0x10, 0x01, 0);
  // The flag is set by the data cycle itself, while the chip still reports status, and not by the
  // polling reads that follow.
  EXPECT_EQ(writeDone_, 1);
  EXPECT_EQ(*status_, 5);
  // Returns the bank to read array but leaves the flag as it stands, so a caller that wants to see
  // the next program must clear it itself.
  FlashResetAll();
  EXPECT_EQ(*status_, 0);
  EXPECT_EQ(writeDone_, 1);
}

TEST_F(FlashTest, TheLastByteOfTheChipIsReadAndWrittenAlone) {
  int32_t h = Open("29LV800B", 16);
  // The low byte 0x34 goes to the last offset. The high byte 0x12 has no place and is dropped
  // rather than wrapped to offset 0, and a word read there fills the missing half with 0xFF.
  FlashRawWrite(h, 0xFFFFF, 0x1234, 1);
  EXPECT_EQ(FlashRawRead(h, 0xFFFFF, 0), 0x34);
  EXPECT_EQ(FlashRawRead(h, 0x00000, 0), 0xFF);
  EXPECT_EQ(FlashRawRead(h, 0xFFFFF, 1), 0xFF34);
  EXPECT_EQ(FlashCpuRead(h, 0x1FFFFF, 1), 0xFF34);  // offsets wrap at the chip size
}

TEST_F(FlashTest, HandlesPartsAndBusWidths) {
  struct Row {
    const char* name;
    uint32_t size;
  } rows[] = {{"29LV800B", 0x100000},
              {"29LV160B", 0x200000},
              {"29DL322B", 0x400000},
              {"29DL323B", 0x400000},
              {"29DL324B", 0x400000},
              {"29LV800BX", 0x100000},
              {"29LV160BX", 0x200000},
              {"29DL164B", 0x200000},
              {"MBM29LV800B", 0},
              {"29lv800b", 0},
              {"", 0},
              {nullptr, 0}};
  // Names must match exactly: a maker's prefix, lower case, an empty name and null all give size
  // 0.
  for (const Row& r : rows) EXPECT_EQ(FlashPartSize(r.name), r.size) << (r.name ? r.name : "null");
  EXPECT_EQ(Open("29LV800B", 12), -1);
  EXPECT_EQ(Open("NOPE", 8), -1);
  // Handles are given out from 0 upwards, which also shows that the two refused opens above did
  // not use one up.
  for (int i = 0; i < kFlashMaxChips; ++i) EXPECT_EQ(Open("29LV800B", 8), i);
  EXPECT_EQ(Open("29LV800B", 8), -1) << "a fifth chip";
  EXPECT_TRUE(FlashClose(2));
  // A closed handle is reused, here by a different part and bus width.
  EXPECT_EQ(Open("29DL164B", 16), 2);
  // The values are one below the valid range, one past its end and one far outside.
  for (int32_t bad : {-1, 4, 100}) {
    EXPECT_EQ(FlashCpuRead(bad, 0, 0), -1);
    EXPECT_EQ(FlashRawRead(bad, 0, 1), -1);
    EXPECT_EQ(FlashCpuAccess(bad, 0, -1, 0), -1);
    FlashCommandWrite(bad, 0xAAA, 0xAA, 0);
    FlashRawWrite(bad, 0, 0, 0);
    EXPECT_FALSE(FlashClose(bad));
    EXPECT_FALSE(FlashFlush(bad));
  }
  FlashInitAll();
  // Handle 0 is in range but no longer open, and that is refused in the same way.
  EXPECT_EQ(FlashRawRead(0, 0, 0), -1);
  EXPECT_FALSE(FlashClose(0));
  FlashProcTable t = Mem29f800ProcTable();
  EXPECT_EQ(t.Handle, -1);
  EXPECT_EQ(t.CpuAccess, &FlashCpuAccess);
  EXPECT_EQ(t.PartSize("29DL324B"), 0x400000u);
}

TEST_F(FlashTest, MissingImageFileIsCreatedAndTheChipStartsErased) {
  std::string file = Path("new.bin");
  int32_t h = Open("29LV800B", 8, file);
  ASSERT_EQ(h, 0);
  EXPECT_TRUE(fs::exists(file));
  // Opening only creates the file. The full image is written by the close below, even though the
  // chip is still returning status then.
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_EQ(FlashRawRead(h, 0x54321, 0), 0xFF);
  FlashCpuAccess(h, 0xAAA, 0xAA, 0);
  FlashCpuAccess(h, 0x555, 0x55, 0);
  FlashCpuAccess(h, 0xAAA, 0xA0, 0);
  FlashCpuAccess(h, 0x54321, 0x42, 0);
  ASSERT_TRUE(FlashClose(h));
  std::vector<uint8_t> bytes = ReadFile(file);
  ASSERT_EQ(bytes.size(), 0x100000u);
  std::vector<uint8_t> expected(0x100000, 0xFF);
  expected[0x54321] = 0x42;
  EXPECT_EQ(bytes, expected);
}

TEST_F(FlashTest, ImageFileLoadsAndFlushKeepsTheChipOpen) {
  std::string file = Path("short.bin");
  WriteFile(file, {1, 2, 3, 4, 5});
  int32_t h = Open("29LV800B", 16, file);
  ASSERT_EQ(h, 0);
  EXPECT_EQ(FlashRawRead(h, 0, 1), 0x0201);
  // The file ends after offset 4, so the word there joins the last file byte, 5, with the erased
  // value 0xFF.
  EXPECT_EQ(FlashRawRead(h, 4, 1), 0xFF05);
  EXPECT_EQ(FlashRawRead(h, 0x80000, 1), 0xFFFF);
  FlashRawWrite(h, 0x80000, 0xCAFE, 1);
  // A flush writes the whole chip, so the 5-byte file grows to the full part size, with 0xFF
  // wherever nothing was loaded or stored.
  ASSERT_TRUE(FlashFlush(h));
  std::vector<uint8_t> bytes = ReadFile(file);
  ASSERT_EQ(bytes.size(), 0x100000u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[4], 5);
  EXPECT_EQ(bytes[5], 0xFF);
  // Words are stored low byte first, so 0xCAFE puts 0xFE at the even offset.
  EXPECT_EQ(bytes[0x80000], 0xFE);
  EXPECT_EQ(bytes[0x80001], 0xCA);
  EXPECT_EQ(FlashRawRead(h, 0x80000, 1), 0xCAFE) << "still open after the flush";
  // A file longer than the chip is read up to the chip size.
  std::vector<uint8_t> longer(0x100010, 0x11);
  std::string file2 = Path("long.bin");
  WriteFile(file2, longer);
  int32_t h2 = Open("29LV800B", 8, file2);
  ASSERT_EQ(h2, 1);
  EXPECT_EQ(FlashRawRead(h2, 0xFFFFF, 0), 0x11);
}

TEST_F(FlashTest, UnreadableImageIsAnErrorAndIsNotReplaced) {
  std::string file = Path("adir");
  fs::create_directory(file);
  EXPECT_EQ(Open("29LV800B", 8, file), -1);
  EXPECT_TRUE(fs::is_directory(file));
  // The parent directory does not exist, so the image can be neither read nor created and the open
  // fails.
  EXPECT_EQ(Open("29LV800B", 8, Path("missing/dir/chip.bin")), -1);
  // The handle given back by a failed open is free again.
  EXPECT_EQ(Open("29LV800B", 8), 0);
}

TEST_F(FlashTest, FailedWriteIsReportedAndKeepsTheChip) {
  // The image gets a subdirectory of its own, so it can be removed to make writing fail while the
  // scratch directory stays.
  fs::create_directory(dir_ / "sub");
  std::string file = Path("sub/chip.bin");
  int32_t h = Open("29LV800B", 8, file);
  ASSERT_EQ(h, 0);
  FlashRawWrite(h, 7, 0x77, 0);
  fs::remove_all(dir_ / "sub");
  EXPECT_FALSE(FlashFlush(h));
  // A close that cannot write its image must not free the handle, or the only copy of the data
  // would be lost. Once the directory is back, the same handle closes normally.
  EXPECT_FALSE(FlashClose(h));
  EXPECT_EQ(FlashRawRead(h, 7, 0), 0x77) << "the chip stays open with its data";
  fs::create_directory(dir_ / "sub");
  EXPECT_TRUE(FlashClose(h));
  EXPECT_EQ(ReadFile(file)[7], 0x77);
  // Counts the directory entries: the image alone must be there after the two failed writes and
  // the good one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub"), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

}  // namespace
