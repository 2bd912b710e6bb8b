/*
 * Checks the join at three levels: JoinHex on strings in memory, RunHexjoin called within the test
 * process, and the built program run through a shell. Small builders make the records, so an
 * expected result is written as the sum of the pieces that must survive. The file tests share a
 * temporary directory from the fixture, and besides status and text they check what the run left
 * there: the first file's bytes and the number of entries, which would betray a forgotten
 * temporary.
 */
#include "imagetools/hexjoin/hexjoin.h"

#include "common/intelhex.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

namespace {

using testutil::Quote;

// One data record of 16 bytes rising by 3 from `seed`, cut to a byte: seed 1 gives 01, 04 up to
// 2E, and seed F7 wraps to 00 at the fourth byte. Different seeds make records at the same address
// distinguishable.
std::string Data(uint16_t addr, uint8_t seed) {
  std::vector<uint8_t> d(16);
  for (int i = 0; i < 16; ++i) d[i] = static_cast<uint8_t>(seed + i * 3);
  return common::FormatHexRecord({common::kHexData, addr, d}) + "\r\n";
}

// Sets the segment for the data records after it, so two files can both use addresses from 0
// without overlapping.
std::string Seg(uint16_t s) {
  return common::FormatHexRecord(common::MakeSegmentRecord(s)) + "\r\n";
}
const std::string kEnd = ":00000001FF\r\n";

class Hexjoin : public ::testing::Test {
 protected:
  // Keeps what the tool printed in `output`, which the next call overwrites.
  int Join(std::vector<std::string> args) {
    std::ostringstream out;
    int status = hexjoin::RunHexjoin(args, out);
    output = out.str();
    return status;
  }
  // Counts the directory's own entries, not those of subdirectories; a test compares it with the
  // number of files it made.
  size_t Entries() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
  }
  testutil::TempDir dir;
  std::string output;
};

TEST(JoinHex, EndRecordsAndLineEnds) {
  struct Case {
    std::string first, second, joined;
  } cases[] = {
      {Seg(0x1000) + Data(0, 1) + kEnd, Seg(0x2000) + Data(0, 2) + kEnd,
       Seg(0x1000) + Data(0, 1) + Seg(0x2000) + Data(0, 2) + kEnd},
      // No end record in the first file: all of it comes first.
      {Data(0, 1), Data(16, 2) + kEnd, Data(0, 1) + Data(16, 2) + kEnd},
      // Whatever follows the first file's end record is dropped.
      {Data(0, 1) + kEnd + Data(32, 3) + "trailer\n", Data(16, 2) + kEnd,
       Data(0, 1) + Data(16, 2) + kEnd},
      // LF lines are copied as they are; a last line without its end gets one.
      {":0400100001020304E2\n:0400200001020304D2", kEnd,
       ":0400100001020304E2\n:0400200001020304D2\r\n" + kEnd},
      {"", Data(0, 1) + kEnd, Data(0, 1) + kEnd},
  };
  for (auto& c : cases) {
    std::string joined;
    hexjoin::JoinFault fault;
    ASSERT_TRUE(hexjoin::JoinHex(c.first, c.second, joined, fault)) << fault.message;
    EXPECT_EQ(joined, c.joined);
  }
  std::string joined;
  hexjoin::JoinFault fault;
  // The bytes before the checksum add up to 2E, so D2 would be right and D3 is one too many. The
  // file index counts from 0 and the line from 1, hence 1 and 2 below.
  EXPECT_FALSE(hexjoin::JoinHex(Data(0, 1), Data(0, 1) + ":0400200001020304D3\n", joined, fault));
  EXPECT_EQ(fault.file, 1);
  EXPECT_EQ(fault.line, 2);
  EXPECT_EQ(fault.message, "bad record checksum");
}

// srec_cat joins the same two files to the same data.
TEST_F(Hexjoin, AgreesWithSrecCat) {
  // Segments 1000 and 3000 put the data at 10000 and 30000, so srec_cat meets no address twice.
  std::string a = Seg(0x1000), b = Seg(0x3000);
  for (uint16_t addr = 0; addr < 0x100; addr += 16) {
    a += Data(addr, static_cast<uint8_t>(addr));
    b += Data(addr, static_cast<uint8_t>(addr + 7));
  }
  a += kEnd;
  b += kEnd;
  testutil::WriteFile(dir / "a.hex", a);
  testutil::WriteFile(dir / "b.hex", b);
  ::chmod((dir / "a.hex").c_str(), 0604);
  // This must run before Join, which replaces a.hex with the result.
  auto m = testutil::Run("srec_cat " + Quote(dir / "a.hex") + " -intel " + Quote(dir / "b.hex") +
                         " -intel -o " + Quote(dir / "m.hex") + " -intel");
  ASSERT_EQ(m.status, 0) << m.output;
  ASSERT_EQ(Join({dir / "a.hex", dir / "b.hex"}), 0);
  EXPECT_EQ(output, "Complete\n");
  // srec_cmp compares the data and not the text, so the two tools may lay out their records
  // differently.
  auto cmp = testutil::Run("srec_cmp " + Quote(dir / "a.hex") + " -intel " + Quote(dir / "m.hex") +
                           " -intel");
  EXPECT_EQ(cmp.status, 0) << cmp.output;
  std::string joined = testutil::ReadFile(dir / "a.hex");
  // The first end record found already sits at the very end, so none can stand earlier.
  EXPECT_EQ(joined.find(":00000001FF"), joined.size() - kEnd.size());  // exactly one end record
  struct stat st {};
  ::stat((dir / "a.hex").c_str(), &st);
  // 0604 is a mode that a newly created file would hardly get by itself, so finding it here shows
  // that the replacement took over the old file's permissions.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // a.hex, b.hex and m.hex: the temporary has become a.hex.
  EXPECT_EQ(Entries(), 3u);
}

TEST_F(Hexjoin, FailuresLeaveTheFirstFileAlone) {
  testutil::WriteFile(dir / "a.hex", Data(0, 1) + kEnd);
  testutil::WriteFile(dir / "bad.hex", Data(0, 1) + ":0400200001020304D3\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{dir / "a.hex"},
       "hexjoin Connected_file Connect_file\nEX.>hexjoin test1.hex  test2.hex\n  "
       "test1.hex+test2.hex -> test1.hex\n"},
      {{dir / "none.hex", dir / "a.hex"}, "Can't open Connected_file\n"},
      {{dir / "a.hex", dir / "none.hex"}, "Can't open Connect_file\n"},
      {{dir / "a.hex", dir / "bad.hex"}, dir / "bad.hex" + ":2: bad record checksum\n"},
      {{dir / "a.hex", dir.path()}, "Can't open Connect_file\n"},
  };
  // The cases run one after another on the same a.hex, so each also relies on the earlier ones
  // having left it whole. When the second file is missing or bad, the temporary is already open
  // and has to be removed again.
  for (auto& c : cases) {
    EXPECT_EQ(Join(c.args), 255);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(testutil::ReadFile(dir / "a.hex"), Data(0, 1) + kEnd);
    EXPECT_EQ(Entries(), 2u);  // no temporary left behind
  }
}

// Inputs the tool once took for "Complete" (or read until the memory ran
// out): each is refused with the file named, and no file in the directory
// changes in bytes or time, nor does a temporary stay.
TEST_F(Hexjoin, RefusesWhatWouldGiveNoSoundFile) {
  testutil::WriteFile(dir / "a.hex", Data(0, 1) + kEnd);
  testutil::WriteFile(dir / "empty.hex", "");
  testutil::WriteFile(dir / "text.hex", "no records here\r\n");
  // 601 characters before the line end: the reader's line limit refuses the file before any record
  // is parsed, so the valid end record after it does not help.
  testutil::WriteFile(dir / "long.hex", ":" + std::string(600, '0') + "\r\n" + kEnd);
  // The same file under another name: comparing the paths as text would miss it.
  std::filesystem::create_symlink(dir / "a.hex", dir / "link.hex");
  // Endless and without a line end, so only a limit on the line length can stop the read early.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.hex");
  const std::string noEnd = ": no end record: the joined file would have none\n";
  const std::string tooLong = ": line longer than 537 characters, more than any record takes\n";
  const testutil::RefusalCase cases[] = {
      {"a.hex a.hex", "Can't open Connect_file\nhexjoin: a.hex is a.hex itself\n"},
      {"a.hex link.hex", "Can't open Connect_file\nhexjoin: link.hex is a.hex itself\n"},
      {"link.hex a.hex", "Can't open Connect_file\nhexjoin: a.hex is link.hex itself\n"},
      {"a.hex ./a.hex", "Can't open Connect_file\nhexjoin: ./a.hex is a.hex itself\n"},
      {"a.hex empty.hex", "empty.hex" + noEnd},
      {"a.hex text.hex", "text.hex" + noEnd},
      {"a.hex long.hex", "Can't open Connect_file\nlong.hex:1" + tooLong},
      {"a.hex zero.hex", "Can't open Connect_file\nzero.hex:1" + tooLong},
      {"zero.hex a.hex", "Can't open Connected_file\nzero.hex:1" + tooLong},
      // Endless short lines stop at the size no HEX image reaches.
      {"a.hex /dev/stdin < /dev/zero", "Can't open Connect_file\n/dev/stdin:1" + tooLong},
  };
  const std::string tool = std::string(KIT_BIN_DIR) + "/hexjoin ";
  testutil::ExpectRefusals(dir.path(), tool, 255, cases);
  auto before = testutil::Snapshot(dir.path());
  // Each line is 11 characters and its line end, far below the line limit, so the limit on the
  // whole input must stop this one. The pipeline's status is that of its last command, hexjoin.
  auto r = testutil::Run("cd " + Quote(dir.path()) + " && yes ':00000001FF' | " + tool +
                         "a.hex /dev/stdin");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output,
            "Can't open Connect_file\n/dev/stdin: more than 33554496 bytes, larger "
            "than any file of its kind\n");
  EXPECT_EQ(testutil::Snapshot(dir.path()), before);
}

// A write-protected first file is not replaced, though its directory is
// writable.
TEST_F(Hexjoin, WriteProtectedFirstFileIsKept) {
  testutil::WriteFile(dir / "a.hex", Data(0, 1) + kEnd);
  testutil::WriteFile(dir / "b.hex", Data(16, 1) + kEnd);
  ::chmod((dir / "a.hex").c_str(), 0444);
  ::chmod(dir.path().c_str(), 0777);
  // Root may write despite the mode bits, so the refusal can only be seen as another user. The
  // directory's mode 0777 lets that user create and rename files there, which leaves a.hex's own
  // mode as the reason for the refusal.
  if (!testutil::UnprivilegedCanUse(std::string(KIT_BIN_DIR) + "/hexjoin", dir.path()))
    GTEST_SKIP() << "no unprivileged user can run the tool here";
  auto r = testutil::Run(testutil::Unprivileged() + KIT_BIN_DIR + "/hexjoin " +
                         Quote(dir / "a.hex") + " " + Quote(dir / "b.hex"));
  EXPECT_EQ(r.status, 255);
  // The temporary is refused before the second file is read, so b.hex plays no part in the
  // message.
  EXPECT_EQ(r.output, "Can't open Temp_file\nhexjoin: cannot replace " + dir / "a.hex" +
                          ": Permission denied\n");
  EXPECT_EQ(testutil::ReadFile(dir / "a.hex"), Data(0, 1) + kEnd);
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(Hexjoin, ProgramExitStatus) {
  const std::string tool = std::string(KIT_BIN_DIR) + "/hexjoin ";
  // Without arguments the usage is printed, and the failure status must reach the shell as 255.
  EXPECT_EQ(testutil::Run(tool).status, 255);
  testutil::WriteFile(dir / "a.hex", Data(0, 1) + kEnd);
  testutil::WriteFile(dir / "b.hex", Data(16, 1) + kEnd);
  // A relative name: the temporary goes beside it, in the current directory.
  auto r = testutil::Run("cd " + Quote(dir.path()) + " && " + tool + "a.hex b.hex");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(testutil::ReadFile(dir / "a.hex"), Data(0, 1) + Data(16, 1) + kEnd);
}

}  // namespace
