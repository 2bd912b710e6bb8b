/*
 * Checks the debugger's memory commands: the clipboard block, copy and paste, the Edit menu rules,
 * and import and export of files. FlatDebugMemory stands behind them, and its write counter shows
 * how many bytes a command stored. Copy and paste wrap the offset within one segment, while the
 * file commands run on through linear memory, so the tests place data across a segment's end to
 * tell the two apart.
 */
#include "core/memcmd.h"

#include <gtest/gtest.h>

#include "common/tests/testutil.h"
#include "flat_debug_memory.h"

namespace {

// The step of 13 alone would repeat every 256 bytes; adding i / 256 shifts each block, so byte 0
// is 0 and byte 1024 is 4. A chunk that is repeated or misplaced then differs from the expected
// data.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + i / 256) & 0xFF);
  return s;
}

TEST(MemoryClip, CodecChecksTheCountAgainstTheBlock) {
  const std::vector<uint8_t> abc = {'A', 'B', 'C'};
  EXPECT_EQ(EncodeMemoryClip(abc), (std::vector<uint8_t>{3, 0, 0, 0, 'A', 'B', 'C'}));
  EXPECT_EQ(DecodeMemoryClip(EncodeMemoryClip(abc)), abc);
  struct Case {
    std::vector<uint8_t> block;
    std::vector<uint8_t> want;
  };
  // The count is a signed 32-bit number, low byte first, and the result has the smaller of the
  // count and the bytes that follow it. A count of 5 with two bytes behind it gives two.
  const Case cases[] = {
      {{5, 0, 0, 0, 1, 2}, {1, 2}},          // shorter than its count
      {{1, 0, 0, 0, 1, 2, 3}, {1}},          // longer: the count holds
      {{0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, {}},  // negative
      {{0, 0, 0, 0x80, 1}, {}},              // the most negative
      {{0, 0, 0, 0}, {}},
      {{2, 0, 0}, {}},  // no whole count
      {{}, {}},
      {{0xFF, 0xFF, 0xFF, 0x7F, 9}, {9}},  // the largest count
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeMemoryClip(c.block), c.want);
}

TEST(MemoryClip, CopyPasteAndTheEditMenu) {
  FlatDebugMemory m;
  for (uint32_t i = 0; i < 0x10000; ++i)
    m.At(0x2000, static_cast<uint16_t>(i)) = static_cast<uint8_t>(i ^ 0x5A);
  // The difference wraps: a selection from 0010 back to 000F is the whole segment.
  auto all = CopyMemory(m, 0x2000, 0x0010, 0x000F);
  // 000F - 0010 is FFFF in 16 bits, and the end is included, which makes 10000 bytes. The size
  // needs more than 16 bits.
  ASSERT_EQ(all.size(), 0x10000u);
  EXPECT_EQ(all[0], 0x10 ^ 0x5A);
  EXPECT_EQ(all[0xFFFF], 0x0F ^ 0x5A);
  auto wrap = CopyMemory(m, 0x2000, 0xFFFE, 0x0001);
  EXPECT_EQ(wrap, (std::vector<uint8_t>{0xFE ^ 0x5A, 0xFF ^ 0x5A, 0x00 ^ 0x5A, 0x01 ^ 0x5A}));

  FlatDebugMemory p;
  PasteMemory(p, 0x2000, 0x0100, TextPasteBytes("ABC"));
  EXPECT_EQ(p.At(0x2000, 0x0100), 'A');
  EXPECT_EQ(p.At(0x2000, 0x0102), 'C');
  // WriteByte alone counts; the accesses through At leave the number unchanged.
  EXPECT_EQ(p.writes, 3u);
  // The length is given because a plain literal would already end at the NUL. Text to paste stops
  // there.
  EXPECT_EQ(TextPasteBytes(std::string("AB\0CD", 5)), (std::vector<uint8_t>{'A', 'B'}));
  // Past FFFF the offset wraps within the segment.
  PasteMemory(p, 0x3000, 0xFFFF, std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(p.At(0x3000, 0xFFFF), 1);
  EXPECT_EQ(p.At(0x3000, 0x0000), 2);
  EXPECT_EQ(p.At(0x3000, 0x0001), 3);
  // 3000:FFFF is linear 3FFFF, so this is the byte a paste without wrapping would have hit.
  EXPECT_EQ(p.bytes[0x40000], 0);

  struct Rule {
    bool active, text, mem;
    int32_t s, e;
    bool copy, paste, toFile;
  };
  // Copy needs an active window and both selection ends at zero or above; equal ends still select
  // something. Paste needs an active window and either kind of clipboard data, paste to file the
  // memory kind.
  const Rule rules[] = {
      {true, true, false, 0, 5, true, true, false},
      {true, false, true, -1, 5, false, true, true},
      {true, false, false, 3, -1, false, false, false},
      {false, true, true, 0, 5, false, false, false},
      {true, true, true, 0, 0, true, true, true},
  };
  for (const auto& r : rules) {
    const EditMenuState s = EditMenuRules(r.active, r.text, r.mem, r.s, r.e);
    EXPECT_EQ(s.copy, r.copy);
    EXPECT_EQ(s.paste, r.paste);
    EXPECT_EQ(s.pasteToFile, r.toFile);
  }
}

TEST(MemoryFiles, ImportAndExportInChunks) {
  testutil::TempDir dir;
  struct Case {
    size_t size;
    int pumps;  // one per chunk read, the last one short or empty
  };
  // The pump runs size / 1024 + 1 times: 3000 bytes give 3 calls, and 4096 give 5, since an exact
  // multiple ends with an empty read.
  for (const Case c :
       {Case{0, 1}, Case{1, 1}, Case{1023, 1}, Case{1024, 2}, Case{3000, 3}, Case{4096, 5}}) {
    FlatDebugMemory m;
    const std::string data = Pattern(c.size);
    testutil::WriteFile(dir / "in.bin", data);
    int pumps = 0;
    // 1000:FF00 + 3000 runs to linear 0x20AB7, into segment 2000 without
    // wrapping the offset.
    ASSERT_EQ(ImportMemoryFile(m, dir / "in.bin", 0x1000, 0xFF00, [&] { return ++pumps, true; }),
              MemoryFileResult::kDone);
    EXPECT_EQ(pumps, c.pumps) << c.size;
    EXPECT_EQ(m.writes, c.size);
    EXPECT_EQ(std::string(m.bytes.begin() + 0x1FF00, m.bytes.begin() + 0x1FF00 + c.size), data);
    EXPECT_EQ(m.bytes[0x1FF00 + c.size], 0);

    pumps = 0;
    // 1FF0:0000 is linear 1FF00, the place the import filled through 1000:FF00. Exporting nothing
    // reports kNothingToDo, although importing an empty file is kDone.
    ASSERT_EQ(ExportMemoryFile(m, dir / "out.bin", 0x1FF0, 0x0000, static_cast<uint32_t>(c.size),
                               [&] { return ++pumps, true; }),
              c.size ? MemoryFileResult::kDone : MemoryFileResult::kNothingToDo);
    if (c.size) {
      EXPECT_EQ(pumps, c.pumps) << c.size;
      EXPECT_EQ(testutil::Run("cmp " + dir / "in.bin" + " " + dir / "out.bin").status, 0) << c.size;
    }
    // Removed so that the next size cannot be compared with an old output file.
    std::remove((dir / "out.bin").c_str());
  }
  FlatDebugMemory m;
  // Size 0 and a range that wraps the linear address write no file.
  EXPECT_EQ(ExportMemoryFile(m, dir / "none.bin", 0x1000, 0, 0, nullptr),
            MemoryFileResult::kNothingToDo);
  // Linear 10000 + FFFF0001 is 100000001, one digit too long for 32 bits.
  EXPECT_EQ(ExportMemoryFile(m, dir / "none.bin", 0x1000, 0, 0xFFFF0001u, nullptr),
            MemoryFileResult::kNothingToDo);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.bin"));
  // A pump that says stop ends the command after its chunk.
  testutil::WriteFile(dir / "in.bin", Pattern(5000));
  EXPECT_EQ(ImportMemoryFile(m, dir / "in.bin", 0, 0, [] { return false; }),
            MemoryFileResult::kStopped);
  // One full chunk of the 5000 bytes is stored before the pump is asked, and it stays in memory
  // after the stop.
  EXPECT_EQ(m.writes, 1024u);
  EXPECT_EQ(ImportMemoryFile(m, dir / "missing.bin", 0, 0, nullptr), MemoryFileResult::kFailOpen);
  EXPECT_EQ(ExportMemoryFile(m, dir / "no/such/dir.bin", 0, 0, 16, nullptr),
            MemoryFileResult::kFailCreate);
  EXPECT_EQ(FileNameOnly(dir / "x.bin"), "x.bin");
  const std::vector<uint8_t> bytes = {1, 2, 3};
  // The file gets the bare bytes, without the count that leads a clipboard block.
  EXPECT_TRUE(WritePasteFile(dir / "paste.bin", bytes));
  EXPECT_EQ(testutil::ReadFile(dir / "paste.bin"), std::string("\1\2\3"));
  EXPECT_FALSE(WritePasteFile(dir / "no/such/paste.bin", bytes));
}

}  // namespace
