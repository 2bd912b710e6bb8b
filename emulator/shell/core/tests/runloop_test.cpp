/*
 * Plays scripted instruction results through RunLoop and checks which stop condition wins, how
 * often the view is pumped and what gets traced; a second group checks the prefix test and the
 * step-over scan as plain functions. A loop test fills the machine's script and the debugger's
 * address sets, calls Run, then reads the returned code and the counters left in the doubles.
 * AbortRequested and IsRunning are globals that outlive a test, so SetUp clears them. A test that
 * runs several cases must itself put back whatever the previous run used up.
 */
#include "core/runloop.h"

#include <gtest/gtest.h>

#include "scripted_machine.h"

namespace {

// The debugger double finds the current CS:IP through a pointer to m. Tests therefore restart the
// machine by assigning ScriptedMachine{} to the same object, which keeps that pointer valid.
struct Loop : testing::Test {
  ScriptedMachine m;
  ScriptedDebugger d;
  RecordingTraceLog t;
  RecordingView v;
  ScriptedDebugger::Entry* hit = nullptr;

  void SetUp() override {
    AbortRequested = 0;
    IsRunning = 0;
    d.machine = &m;
  }
  // Passes the address of hit, so a memory break leaves its entry there for the test to compare.
  uint16_t Run(const LoopParams& p = {}) { return RunLoop(m, d, t, v, p, &hit); }
};

TEST_F(Loop, PumpsOnTheFirstAndEvery4096thInstruction) {
  struct Case {
    uint32_t instructions;
    int pumps;
  };
  const Case cases[] = {{1, 1}, {4096, 1}, {4097, 2}, {8192, 2}, {8193, 3}, {3 * 4096 + 1, 4}};
  for (const Case& c : cases) {
    m = ScriptedMachine{};
    v.pumps = 0;
    // Execute runs once more than this count, and the extra call returns status 2 before the loop
    // reaches its pump. With 4096 the 4097th call fails, so one pump is seen; with 4097 that
    // instruction succeeds and brings the second.
    m.extra = c.instructions;  // then status 2
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(v.pumps, c.pumps) << c.instructions << " instructions";
    EXPECT_EQ(m.ticks, static_cast<int>(c.instructions));
  }
}

TEST_F(Loop, AbortAtTheKthPumpEndsAtTheNextInstruction) {
  for (int k = 1; k <= 3; ++k) {
    m = ScriptedMachine{};
    // Far more than the 8194 instructions needed for k = 3, so the script cannot end the run
    // before the abort does.
    m.extra = 100000;
    v.pumps = 0;
    v.abortAtPump = k;
    // The pump of the previous round left this at 1, and RunLoop honours a request that is already
    // set when it starts.
    AbortRequested = 0;
    EXPECT_EQ(Run(), 0) << "k " << k;
    EXPECT_EQ(v.pumps, k);
    // The instruction during whose iteration the pump ran completes its
    // iteration; the next one executes and then sees the request.
    EXPECT_EQ(m.Executes(), static_cast<size_t>((k - 1) * 4096 + 2));
    // For k = 2 the pump comes in instruction 4097, which still ticks; instruction 4098 executes
    // but ends the run without a tick.
    EXPECT_EQ(m.ticks, (k - 1) * 4096 + 1);
  }
}

TEST_F(Loop, ProcessorStatusEndsTheLoopUnlessAborted) {
  for (uint16_t status : {2, 3, 4, 5, 6}) {
    m = ScriptedMachine{};
    // The first step succeeds and gives the single tick; the second carries the status under test.
    m.script = {{0, 0x1000, 0x102}, {status, 0x1000, 0x103}};
    AbortRequested = 0;
    EXPECT_EQ(Run(), status);
    EXPECT_EQ(m.ticks, 1);  // no tick after a failing instruction
  }
  m = ScriptedMachine{};
  m.script = {{4, 0x1000, 0x101}};
  // A request pending before the run hides the processor status: the instruction fails with 4, yet
  // the loop returns 0.
  AbortRequested = 1;
  EXPECT_EQ(Run(), 0);
}

TEST_F(Loop, TraceLinesOnePerInstructionAndNoneAtTheBreakpoint) {
  m.script = {{0, 0x1000, 0x102}, {0, 0x1000, 0x104}, {0, 0x1000, 0x106}};
  d.programBreaks = {LinearAddress(0x1000, 0x106)};
  EXPECT_EQ(Run(), scBreakPoint);
  // A line carries the address an instruction was fetched from, beginning with the machine's
  // initial 1000:0100. The third instruction lands on 0106, where the break stops the run before
  // that address gets a line.
  EXPECT_EQ(t.lines, (std::vector<uint32_t>{0x10100, 0x10102, 0x10104}));
  EXPECT_EQ(m.cs, 0x1000);
  EXPECT_EQ(m.ip, 0x106);
}

TEST_F(Loop, MemoryBreaksReturnTheEntryAndWriteComesFirst) {
  m.script = {{0, 0x1000, 0x102}, {0, 0x1000, 0x104}};
  d.readBreaks = {0x10104};
  d.writeBreaks = {0x10104};
  EXPECT_EQ(Run(), scMemoryWriteBreak);
  EXPECT_EQ(hit, &d.entry);
  m = ScriptedMachine{};
  m.script = {{0, 0x1000, 0x102}, {0, 0x1000, 0x104}};
  d.writeBreaks.clear();
  // Cleared so that the second check proves the read break stores the entry too, and not that the
  // write break left it behind.
  hit = nullptr;
  EXPECT_EQ(Run(), scMemoryReadBreak);
  EXPECT_EQ(hit, &d.entry);
}

TEST_F(Loop, StopTestsSitWhereTheyBelong) {
  // Run to here is tested before the breakpoint check: a breakpoint on the
  // target still reports the target reached.
  m.script = {{0, 0x1000, 0x102}, {0, 0x0FFF, 0x0010}};
  // 0FFF:0010 and 1000:0000 are both linear 10000, so the target and the breakpoint match although
  // the script lands there through another segment.
  d.programBreaks = {0x10000};
  LoopParams p;
  p.test = StopTest::kRunToHere;
  p.target = LinearAddress(0x1000, 0x0000);
  EXPECT_EQ(Run(p), scRunHere);
  EXPECT_EQ(m.cs, 0x0FFF);
  EXPECT_EQ(m.ip, 0x0010);
  // Only the first instruction reached the breakpoint check; the second ended the run in the test
  // before it.
  EXPECT_EQ(d.checks, 1);

  // The source trace looks after the memory-break checks: a watched write at
  // a source line is reported as the write break.
  m = ScriptedMachine{};
  m.script = {{0, 0x1000, 0x102}, {0, 0x1000, 0x104}};
  d.programBreaks.clear();
  // The address has to be in both sets: inside the code area and at the start of a source line.
  d.codeArea = d.lineStarts = {0x10104};
  d.writeBreaks = {0x10104};
  p = {};
  p.test = StopTest::kSourceTrace;
  EXPECT_EQ(Run(p), scMemoryWriteBreak);
  d.writeBreaks.clear();
  m = ScriptedMachine{};
  m.script = {{0, 0x1000, 0x102}, {0, 0x1000, 0x104}};
  // Reaching a source line returns 0. The IP check below tells this from running off the end of
  // the script, which would return 2.
  EXPECT_EQ(Run(p), 0);
  EXPECT_EQ(m.ip, 0x104);

  // Run to here compares linear addresses without the 1 MB wrap.
  m = ScriptedMachine{};
  // FFFF:0010 is linear 100000, which would wrap to 0. A wrapped comparison would already stop at
  // 0000:0000 after one instruction, and a missed target would show up as status 7.
  m.script = {{0, 0x0000, 0x0000}, {0, 0xFFFF, 0x0010}, {7, 0x1000, 0}};
  p = {};
  p.test = StopTest::kRunToHere;
  p.target = LinearAddress(0xFFFF, 0x0010);
  EXPECT_EQ(Run(p), scRunHere);
  EXPECT_EQ(m.Executes(), 2u);
}

TEST_F(Loop, AnimateDropsTheCodePointerAfterEveryFrame) {
  m.script = {{0, 0x1000, 0x102}, {0, 0x1000, 0x104}, {0, 0x1000, 0x106}, {2, 0x1000, 0x108}};
  LoopParams p;
  EXPECT_EQ(Run(p), 2);
  // Without animation only the first Execute gets a null code pointer; later ones get the pointer
  // the loop holds. With animation each frame drops it, so all four calls see null.
  EXPECT_EQ(m.codeWasNull, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(v.frames, 0);

  m = ScriptedMachine{};
  m.script = {{0, 0x1000, 0x102}, {0, 0x1000, 0x104}, {0, 0x1000, 0x106}, {2, 0x1000, 0x108}};
  p.animate = true;
  EXPECT_EQ(Run(p), 2);
  EXPECT_EQ(m.codeWasNull, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(v.frames, 3);
  // A breakpoint stops before the frame of that instruction is drawn.
  m = ScriptedMachine{};
  // The view is not rebuilt along with the machine, so its counter is cleared by hand.
  v.frames = 0;
  m.script = {{0, 0x1000, 0x102}, {0, 0x1000, 0x104}};
  d.programBreaks = {0x10104};
  EXPECT_EQ(Run(p), scBreakPoint);
  EXPECT_EQ(v.frames, 1);
}

TEST(PrefixLine, WhatCountsAsAPrefix) {
  for (const char* t : {"REPE", "REPNE", "ES:", "CS:", "SS:", "DS:", "LOCK"})
    EXPECT_TRUE(IsPrefixLine(t)) << t;
  // The near misses matter here: ESC begins with the letters of ES:, S: is one letter short, and
  // the empty string must not be read past its end.
  for (const char* t : {"MOVSB", "JMP     0100", "RET", "S:", "", "LODSB", "ESC     01,AL"})
    EXPECT_FALSE(IsPrefixLine(t)) << t;
}

// The target is the linear address just behind the instruction with its prefixes.
// Single-instruction mode is expected for jumps and returns, which need not come back to that
// address, and for a run of five prefixes, where the scan stops at 10105 without taking in the
// MOVSB.
TEST(StepOverScan, TargetsAndSingleInstructionMode) {
  struct Line {
    uint16_t offset;
    const char* text;
    int length;
  };
  struct Case {
    const char* name;
    std::vector<Line> lines;
    uint16_t ip;
    uint32_t target;
    bool single;
  };
  const std::vector<Case> cases = {
      {"call", {{0x100, "CALL    0200", 3}}, 0x100, 0x10103, false},
      {"jmp", {{0x100, "JMP     0100", 2}}, 0x100, 0x10102, true},
      {"jcc", {{0x100, "JNZ     0120", 2}}, 0x100, 0x10102, true},
      {"ret", {{0x100, "RET", 1}}, 0x100, 0x10101, true},
      {"retf", {{0x100, "RETF    0002", 3}}, 0x100, 0x10103, true},
      {"iret", {{0x100, "IRET", 1}}, 0x100, 0x10101, true},
      {"int", {{0x100, "INT     21", 2}}, 0x100, 0x10102, false},
      {"loop", {{0x100, "LOOP    00FE", 2}}, 0x100, 0x10102, false},
      {"rep movsb", {{0x100, "REPE", 1}, {0x101, "MOVSB", 1}}, 0x100, 0x10102, false},
      {"es: rep",
       {{0x100, "ES:", 1}, {0x101, "REPNE", 1}, {0x102, "SCASB", 1}},
       0x100,
       0x10103,
       false},
      {"lock", {{0x100, "LOCK", 1}, {0x101, "INC     Word Ptr [0010]", 4}}, 0x100, 0x10105, false},
      {"five prefixes",
       {{0x100, "ES:", 1},
        {0x101, "CS:", 1},
        {0x102, "SS:", 1},
        {0x103, "DS:", 1},
        {0x104, "REPE", 1},
        {0x105, "MOVSB", 1}},
       0x100,
       0x10105,
       true},
      // The offset wraps at 16 bits while the target goes on.
      {"wrap", {{0xFFFF, "REPE", 1}, {0x0000, "MOVSW", 1}}, 0xFFFF, 0x20001, false},
  };
  for (const Case& c : cases) {
    // Stands in for the disassembler: it looks the offset up in the case's lines and answers a
    // one-byte NOP elsewhere. The segment must stay 1000 even when the offset wraps from FFFF to
    // 0000.
    auto decode = [&](char* text, uint16_t seg, uint16_t off) {
      EXPECT_EQ(seg, 0x1000);
      for (const Line& l : c.lines) {
        if (l.offset == off) {
          std::snprintf(text, 64, "%s", l.text);
          return l.length;
        }
      }
      std::snprintf(text, 64, "NOP");
      return 1;
    };
    const StepOverPlan plan = ScanStepOver(decode, 0x1000, c.ip);
    EXPECT_EQ(plan.target, c.target) << c.name;
    EXPECT_EQ(plan.singleInstruction, c.single) << c.name;
  }
}

}  // namespace
