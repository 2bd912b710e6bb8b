/*
 * Checks segmove at three levels: MoveSegments on strings, RunSegmove through the fixture with
 * real files, and the built program for exit status, endless input and file permissions. Seg and
 * Data produce valid records with the library's own formatter, while the expected results of the
 * shift are mostly spelled out as literal text, so checksums are verified independently. The
 * srecord programs serve as a second opinion on where the data ends up. Refusal tests also check
 * that an existing output file is still intact.
 */
#include "imagetools/segmove/segmove.h"

#include "common/intelhex.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

namespace {

using testutil::Quote;

// A segment record without a line end; callers append LF or CR LF themselves, since line ends are
// part of what must be preserved.
std::string Seg(uint16_t s) {
  return common::FormatHexRecord(common::MakeSegmentRecord(s));
}

std::string Data(uint16_t addr, std::vector<uint8_t> d) {
  return common::FormatHexRecord({common::kHexData, addr, std::move(d)});
}

class Segmove : public ::testing::Test {
 protected:
  // Runs the tool in this process and keeps the messages of this call only.
  int Move(std::vector<std::string> args) {
    std::ostringstream out;
    int status = segmove::RunSegmove(args, out);
    output = out.str();
    return status;
  }
  testutil::TempDir dir;
  std::string output;
};

// The first record takes the new base and later ones keep their distance, modulo 0x10000. In the
// last case FFFF moves to 0001, a shift of +2, so 0000 becomes 0002. The final two digits are the
// checksum: for 3000 the bytes 02+00+00+02+30+00 sum to 34, and CC brings the total to 100.
TEST(MoveSegments, ShiftsEverySegmentRecord) {
  struct Case {
    std::vector<uint16_t> in;
    uint16_t base;
    std::vector<std::string> out;
  } cases[] = {
      {{0x1000, 0x2000}, 0x3000, {":020000023000CC", ":020000024000BC"}},
      {{0x1000, 0x0800}, 0x0000, {":020000020000FC", ":02000002F80004"}},
      {{0x1234}, 0x1234, {":020000021234B6"}},
      {{0xFFFF, 0x0000}, 0x0001, {":020000020001FB", ":020000020002FA"}},
  };
  for (auto& c : cases) {
    std::string in;
    for (uint16_t s : c.in) in += Seg(s) + "\r\n" + Data(0, {1, 2, 3}) + "\r\n";
    in += ":00000001FF\r\n";
    std::string expect;
    // The data records are expected unchanged: their addresses are relative to the segment, so
    // only the segment records move.
    for (auto& s : c.out) expect += s + "\r\n" + Data(0, {1, 2, 3}) + "\r\n";
    expect += ":00000001FF\r\n";
    std::string out;
    int line = 0;
    EXPECT_EQ(segmove::MoveSegments(in, c.base, out, line), "");
    EXPECT_EQ(out, expect);
  }
}

TEST(MoveSegments, CopiesEverythingElseByteForByte) {
  // No segment records, LF and CR LF mixed, a comment, no final line end.
  std::string in = ":0400100001020304E2\n" + Data(0x20, {9}) + "\r\nnot a record\n:00000001FF";
  // `out` is reused by both calls, so the second check also shows that MoveSegments replaces
  // earlier contents instead of appending.
  std::string out;
  int line = 0;
  EXPECT_EQ(segmove::MoveSegments(in, 0x4000, out, line), "");
  EXPECT_EQ(out, in);
  // Lower-case segment digits are read; the record is written in upper case.
  EXPECT_EQ(segmove::MoveSegments(":02000002abcd84\n", 0x1000, out, line), "");
  EXPECT_EQ(out, ":020000021000EC\n");
}

TEST(MoveSegments, RefusesBadRecords) {
  std::string out;
  int line = 0;
  EXPECT_EQ(segmove::MoveSegments(Seg(0x1000) + "\n:020000022000DD\n", 0, out, line),
            "bad record checksum");
  EXPECT_EQ(line, 2);
  // Eleven digits after the colon cannot be split into bytes.
  EXPECT_EQ(segmove::MoveSegments(":02000002100\n", 0, out, line),
            "record has an odd number of digits");
  EXPECT_EQ(line, 1);
}

// srecord confirms that the data moved by exactly the segment difference.
TEST_F(Segmove, SrecordSeesTheDataMoved) {
  // Two blocks of 64 bytes. A segment counts 16-byte units, so they load at 0x10000 and 0x11000.
  std::string in;
  for (uint16_t s : {0x1000, 0x1100}) {
    in += Seg(s) + "\r\n";
    for (uint16_t a = 0; a < 0x40; a += 16) {
      std::vector<uint8_t> d(16);
      for (int i = 0; i < 16; ++i) d[i] = static_cast<uint8_t>(s + a + i);
      in += Data(a, d) + "\r\n";
    }
  }
  in += ":00000001FF\r\n";
  testutil::WriteFile(dir / "in.hex", in);
  ASSERT_EQ(Move({dir / "in.hex", dir / "out.hex", "3000"}), 0);
  EXPECT_EQ(output, "Complete\n");
  // Base 1000 to 3000 is a shift of 0x2000 segments, which is 0x20000 bytes. srec_cmp applies that
  // offset to the input and must then find both images equal.
  auto cmp = testutil::Run("srec_cmp " + Quote(dir / "in.hex") + " -intel -offset 0x20000 " +
                           Quote(dir / "out.hex") + " -intel");
  EXPECT_EQ(cmp.status, 0) << cmp.output;
  auto info = testutil::Run("srec_info " + Quote(dir / "out.hex") + " -intel");
  EXPECT_NE(info.output.find("030000 - 03003F"), std::string::npos) << info.output;
  // In place: the same file as input and output.
  ASSERT_EQ(Move({dir / "out.hex", dir / "out.hex", "1000"}), 0);
  // Moving back to 1000 must restore the original text, line ends included. It works in place
  // because the input is read completely before the output is opened.
  EXPECT_EQ(testutil::ReadFile(dir / "out.hex"), in);
}

TEST_F(Segmove, Messages) {
  testutil::WriteFile(dir / "in.hex", Seg(0x1000) + "\r\n:00000001FF\r\n");
  testutil::WriteFile(dir / "bad.hex", Seg(0x1000) + "\r\n:0100000001FF\r\n");
  // The marker text shows after each refusal that the output was not touched.
  testutil::WriteFile(dir / "out.hex", "keep");
  struct Case {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{dir / "in.hex", dir / "out.hex"},
       "SEGSHIFT InputHexFile OutputHexFile BaseSegment\nEX.>SEGMOVE TEST.HE_ TEST.HEX 3000\n"},
      {{dir / "in.hex", dir / "out.hex", "12345"}, "BaseSegmentError!\n"},
      {{dir / "in.hex", dir / "out.hex", "12G"}, "BaseSegmentError!\n"},
      {{dir / "none.hex", dir / "out.hex", "0"}, "Can't open InputHexFile\n"},
      {{dir / "in.hex", dir / "no/out.hex", "0"}, "Can't open OutputHexFile\n"},
      {{dir / "bad.hex", dir / "out.hex", "0"}, dir / "bad.hex" + ":2: bad record checksum\n"},
  };
  // The cases follow the order of the checks in RunSegmove: argument count, base, input, then
  // output; a bad record is found between the last two.
  for (auto& c : cases) {
    EXPECT_EQ(Move(c.args), 255) << c.output;
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(testutil::ReadFile(dir / "out.hex"), "keep");
  }
  // An empty base is 0.
  EXPECT_EQ(Move({dir / "in.hex", dir / "out.hex", ""}), 0);
  EXPECT_EQ(testutil::ReadFile(dir / "out.hex"), Seg(0) + "\r\n:00000001FF\r\n");
  // Only in.hex, bad.hex and out.hex may remain.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
            3);  // no temporaries
}

// Inputs once copied to an empty "Complete" output, a write failure once
// reported only as "IllegalEnd", and endless input: each refused with the
// file named, no file in the directory changed in bytes or time.
TEST_F(Segmove, RefusesEmptyEndlessAndUnwritable) {
  testutil::WriteFile(dir / "in.hex", Seg(0x1000) + "\r\n:00000001FF\r\n");
  testutil::WriteFile(dir / "empty.hex", "");
  testutil::WriteFile(dir / "text.hex", "not a record\n\n");
  testutil::WriteFile(dir / "out.hex", "keep");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.hex");
  const std::string noRecords = ": the file holds no HEX records\n";
  // File names are relative to the directory, and the messages repeat them as typed. /dev/zero
  // never delivers a line end, so it meets the line length limit; /dev/full can be opened but
  // fails on writing, which leads to the "IllegalEnd" branch.
  const testutil::RefusalCase cases[] = {
      {"empty.hex out.hex 3000", "empty.hex" + noRecords},
      {"empty.hex new.hex 3000", "empty.hex" + noRecords},
      {"text.hex out.hex 3000", "text.hex" + noRecords},
      {"zero.hex out.hex 3000",
       "Can't open InputHexFile\nzero.hex:1: line longer than 537 characters, more than any "
       "record takes\n"},
      {"in.hex /dev/full 3000",
       "IllegalEnd\nsegmove: cannot write /dev/full: No space left on device\n"},
  };
  const std::string tool = std::string(KIT_BIN_DIR) + "/segmove ";
  testutil::ExpectRefusals(dir.path(), tool, 255, cases);
  auto before = testutil::Snapshot(dir.path());
  // `yes` repeats a valid short record without end, so no line is too long and the limit on the
  // total size has to stop the reading.
  auto r = testutil::Run("cd " + Quote(dir.path()) + " && yes " + Quote(Seg(0x1000)) + " | " +
                         tool + "/dev/stdin out.hex 3000");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output,
            "Can't open InputHexFile\n/dev/stdin: more than 33554496 bytes, larger "
            "than any file of its kind\n");
  EXPECT_EQ(testutil::Snapshot(dir.path()), before);
}

// A write-protected output stays as it is, though a rename in its
// writable directory could replace it.
TEST_F(Segmove, WriteProtectedOutputIsKept) {
  testutil::WriteFile(dir / "in.hex", Seg(0x1000) + "\r\n:00000001FF\r\n");
  testutil::WriteFile(dir / "out.hex", "keep");
  ::chmod((dir / "out.hex").c_str(), 0444);
  ::chmod(dir.path().c_str(), 0777);
  // Root is not held back by permission bits, so the check means something only when the tool runs
  // as an ordinary user.
  if (!testutil::UnprivilegedCanUse(std::string(KIT_BIN_DIR) + "/segmove", dir.path()))
    GTEST_SKIP() << "no unprivileged user can run the tool here";
  auto r = testutil::Run(testutil::Unprivileged() + KIT_BIN_DIR + "/segmove " +
                         Quote(dir / "in.hex") + " " + Quote(dir / "out.hex") + " 2000");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output, "Can't open OutputHexFile\n");
  EXPECT_EQ(testutil::ReadFile(dir / "out.hex"), "keep");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
            2);  // no temporaries
}

TEST_F(Segmove, ProgramExitStatus) {
  const std::string tool = std::string(KIT_BIN_DIR) + "/segmove ";
  auto r = testutil::Run(tool + "a b");
  EXPECT_EQ(r.status, 255);
  testutil::WriteFile(dir / "in.hex", Seg(0x1000) + "\r\n:00000001FF\r\n");
  r = testutil::Run(tool + Quote(dir / "in.hex") + " " + Quote(dir / "out.hex") + " 2000");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "Complete\n");
}

}  // namespace
