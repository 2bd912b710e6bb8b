/*
 * Runs a TraceLog through closed, open, reopened and failed states in a temporary directory. Lines
 * go in by WriteTraceLine, and the file is compared as a whole after Close.
 */
#include "core/tracelog.h"

#include <gtest/gtest.h>

#include "common/tests/testutil.h"

namespace {

TEST(TraceLog, LinesAndHaltRemarks) {
  testutil::TempDir dir;
  TraceLog log;
  EXPECT_EQ(LogMenuCaption(log), "&Open Log File");
  log.WriteTraceLine(0x1000, 0, 0);  // closed: nothing, no crash
  // The date is handed in by the caller, which keeps the header line the same on every run.
  ASSERT_TRUE(log.Open(dir / "run.log", "demo", "2026/12/16 07:00:00"));
  EXPECT_EQ(LogMenuCaption(log),
            "&Close Log File"
            "run.log");
  // The log compares each halt flag with the one before it. A change from 0 to 1 or back adds a
  // remark, 1 after 1 writes nothing, and 0 after 0 writes a plain line, so nine calls give seven
  // lines.
  const struct {
    uint16_t cs, ip;
    uint8_t halt;
  } calls[] = {
      {0x1000, 0x0000, 0}, {0x1000, 0x0002, 0}, {0x1000, 0x0004, 1},  // HLT executed
      {0x1000, 0x0005, 1}, {0x1000, 0x0005, 1},                       // idle: silent
      {0x0040, 0x1234, 0},                                            // woken by an interrupt
      {0xabcd, 0xef01, 0}, {0xFFFF, 0xFFFF, 1}, {0xFFFF, 0xFFFF, 0},
  };
  for (const auto& c : calls) log.WriteTraceLine(c.cs, c.ip, c.halt);
  log.Close();
  EXPECT_EQ(LogMenuCaption(log), "&Open Log File");
  EXPECT_EQ(testutil::ReadFile(dir / "run.log"),
            "Project demo / Logfile : Created Date 2026/12/16 07:00:00\n"
            "[1000:0000]\n"
            "[1000:0002]\n"
            "[1000:0004] (enter Halt or OFF mode)\n"
            "[0040:1234] (exit Halt or OFF mode)\n"
            "[abcd:ef01]\n"
            "[ffff:ffff] (enter Halt or OFF mode)\n"
            "[ffff:ffff] (exit Halt or OFF mode)\n");
  // Reopening truncates and forgets the halt of the last session.
  ASSERT_TRUE(log.Open(dir / "run.log", "", "d"));
  log.WriteTraceLine(1, 2, 0);
  log.Close();
  EXPECT_EQ(testutil::ReadFile(dir / "run.log"),
            "Project  / Logfile : Created Date d\n[0001:0002]\n");
  // The parent directory does not exist. A failed Open returns false and leaves the log closed.
  EXPECT_FALSE(log.Open(dir / "no/such/dir.log", "demo", "d"));
  EXPECT_FALSE(log.IsOpen());
}

}  // namespace
