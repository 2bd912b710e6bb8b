// The shell's debugger through the run commands on the real machine (the
// processor core, the memory manager with RAM everywhere, the peripheral
// tick): a program assembled by nasm stops before the instruction that
// writes a watched word and before the INT whose vector a read breakpoint
// watches, with the stop texts and the operand preview; a program
// breakpoint stops with its row's comment.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "core/run_control.h"
#include "cpu/cpu.h"
#include "cpu/tests/nasm_program.h"
#include "io/io.h"
#include "machine/ram_machine.h"
#include "machine/real_machine.h"
#include "machine/shell_debugger.h"
#include "memif.h"
#include "quiet_run_view.h"

namespace {

constexpr uint16_t kCodeSeg = 0x1000, kDataSeg = 0x2000;

// org 0x100: a loop that counts in DS:0200 and calls INT 21h every round.
const char* kProgram =
    "org 0x100\n"
    "top: mov ax, [0x0200]\n"  // 0100
    "     inc ax\n"            // 0103
    "     mov [0x0200], ax\n"  // 0104
    "     int 0x21\n"          // 0107
    "     jmp top\n"           // 0109
    "     times 0x200-($-$$) db 0\n"
    "isr: iret\n";  // 1000:0300

class ShellDebuggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!nasmprog::HaveTool("nasm")) GTEST_SKIP() << "nasm not available";
    const std::vector<uint8_t> code = nasmprog::Assemble(kProgram, "shelldbg");
    ASSERT_FALSE(code.empty());
    StartRamMachine(IOPortImage);
    LoadProgram(kCodeSeg, 0x0100, code.data(), code.size());
    const uint8_t vector[4] = {0x00, 0x03, 0x00, 0x10};  // INT 21h -> 1000:0300
    LoadProgram(0x0000, 0x0084, vector, sizeof vector);
    CpuRegisters[kRCS] = kCodeSeg;
    CpuRegisters[kRIP] = 0x0100;
    CpuRegisters[kRDS] = kDataSeg;
    CpuRegisters[kRSS] = 0x3000;
    CpuRegisters[kRSP] = 0xFFFE;
    DebuggerBreakList = &list_;
  }
  void TearDown() override {
    DebuggerBreakList = nullptr;
    MemifShutdown();
  }

  ScriptedPrompts prompts_;
  BreakPointEvents events_;
  BreakPointList list_{prompts_, events_};
  ShellDebugger debugger_;
  RealMachine machine_;
  NoTraceLog log_;
  QuietRunView view_;
  RunController<RealMachine, ShellDebugger, NoTraceLog> control_{machine_, debugger_, log_, view_,
                                                                 prompts_};
};

TEST_F(ShellDebuggerTest, WriteToAWatchedWordStopsBeforeTheWrite) {
  ASSERT_TRUE(list_.AddBreakPointMem(kDataSeg, 0x0201, "count", kBkMemWrite, true, true));
  control_.Run(false);
  ASSERT_TRUE(control_.LastStopMessage());
  EXPECT_EQ(control_.LastStopMessage()->text,
            "Memory Write BreakPoint Abort at 1000:0104\rRequest Address $00020201"
            "([1000:0104] DS:0200=0000)");
  EXPECT_EQ(MemifDebugReadWord(0x0200, kDataSeg), 0);  // not written yet
  EXPECT_EQ(CpuRegisters[kRAX], 1);
}

TEST_F(ShellDebuggerTest, ReadOfTheInterruptVectorStopsBeforeTheInt) {
  ASSERT_TRUE(list_.AddBreakPointMem(0x0000, 0x0086, "", kBkMemRead, true, true));
  control_.Run(false);
  ASSERT_TRUE(control_.LastStopMessage());
  EXPECT_EQ(control_.LastStopMessage()->text,
            "Memory Read BreakPoint Abort at 1000:0107\rRequest Address $00000086");
  EXPECT_EQ(CpuRegisters[kRIP], 0x0107);
}

TEST_F(ShellDebuggerTest, ProgramBreakpointAndTracePreview) {
  ASSERT_TRUE(list_.AddBreakPoint(kCodeSeg, 0x0300, "isr", kBkProgram, true, true));
  control_.Run(false);
  ASSERT_TRUE(control_.LastStopMessage());
  EXPECT_EQ(control_.LastStopMessage()->text, "BreakPoint(L) Abort at 1000:0300\n(isr)");
  // Trace on to the next instruction with a memory operand: the preview lands in panel 2.
  CpuRegisters[kRIP] = 0x0103;  // inc ax; then mov [0x0200], ax
  control_.Trace();
  EXPECT_EQ(view_.panel2, "[1000:0104] DS:0200=0001");
}

// A write whose segment window held no watched byte until the instruction
// before it: a segment load, or a bank switch that maps other memory into
// the window. The run stops on the write, not at the breakpoint after it.
TEST_F(ShellDebuggerTest, WriteStopsAfterASegmentLoadOrABankSwitchBringsTheWatchIn) {
  struct Case {
    const char* what;
    const char* program;
  };
  const Case cases[] = {
      {"segment load",
       "org 0x100\n"
       "nop\n"                  // 0100: the run's first instruction is not checked
       "mov [es:0x0010], al\n"  // 0101: ES still 2000
       "mov bx, 0x4000\n"       // 0105
       "mov es, bx\n"           // 0108
       "mov [es:0x0010], al\n"  // 010A
       "times 0x20-($-$$) nop\n"
       "end: jmp end\n"},
      // Bank 2 into window 1 (0x20000-0x3FFFF): DS:0010 becomes physical 0x40010.
      {"bank switch",
       "org 0x100\n"
       "mov al, 0x82\n"      // 0100
       "mov [0x0010], al\n"  // 0102: still physical 0x20010
       "out 0x55, al\n"      // 0105
       "nop\n"               // 0107
       "nop\n"               // 0108
       "nop\n"               // 0109
       "mov [0x0010], al\n"  // 010A
       "times 0x20-($-$$) nop\n"
       "end: jmp end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartRamMachine(IOPortImage);
    const std::vector<uint8_t> code = nasmprog::Assemble(c.program, "shelldbgwin");
    ASSERT_FALSE(code.empty());
    LoadProgram(kCodeSeg, 0x0100, code.data(), code.size());
    CpuRegisters[kRCS] = kCodeSeg;
    CpuRegisters[kRIP] = 0x0100;
    CpuRegisters[kRDS] = kDataSeg;
    CpuRegisters[kRES] = kDataSeg;
    CpuRegisters[kRSS] = 0x3000;
    CpuRegisters[kRSP] = 0xFFFE;
    list_.DeleteAll();
    ASSERT_TRUE(list_.AddBreakPointMem(0x4000, 0x0010, "", kBkMemWrite, true, true));
    ASSERT_TRUE(list_.AddBreakPoint(kCodeSeg, 0x0120, "end", kBkProgram, true, true));
    ASSERT_EQ(MemifPhysicalAddress(kDataSeg, 0x0010), 0x20010u) << "the window starts elsewhere";
    control_.Run(false);
    ASSERT_TRUE(control_.LastStopMessage());
    EXPECT_TRUE(control_.LastStopMessage()->text.starts_with(
        "Memory Write BreakPoint Abort at 1000:010a\rRequest Address $00040010"))
        << control_.LastStopMessage()->text;
    EXPECT_EQ(CpuRegisters[kRIP], 0x010A);
  }
}

// The tables change only in the loop's hooks, and the loop runs without the
// break checks while they hold nothing armed: what a pump (or, animating, a
// frame) arms is checked from the instruction right after it on, and what
// it clears stops no more.
TEST_F(ShellDebuggerTest, BreaksArmedOrClearedInAHookHoldFromTheNextInstruction) {
  struct HookView : QuietRunView {
    int calls = 0, at = 0;
    bool animateHook = false;
    std::function<void()> action;
    void Hook() {
      if (++calls == at) action();
    }
    void Pump() override {
      QuietRunView::Pump();
      if (!animateHook) Hook();
    }
    void AnimateFrame() override {
      if (animateHook) Hook();
    }
  };
  enum Action { kProgramAtCsIp, kWriteOnCount, kClear };
  struct Case {
    const char* what;
    Action action;
    bool animate;
    int at;  // the hook call that acts
  };
  const Case cases[] = {
      {"program break at CS:IP in the first pump", kProgramAtCsIp, false, 1},
      {"program break at CS:IP in the third pump", kProgramAtCsIp, false, 3},
      {"write break in the second pump", kWriteOnCount, false, 2},
      {"cleared in the first pump", kClear, false, 1},
      {"program break at CS:IP in an animate frame", kProgramAtCsIp, true, 7},
      {"write break in an animate frame", kWriteOnCount, true, 2},
      {"cleared in an animate frame", kClear, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    list_.DeleteAll();
    HookView view;
    view.at = c.at;
    view.animateHook = c.animate;
    uint16_t armedIp = 0;
    CpuRegisterFile atHook{};
    view.action = [&] {
      atHook = CpuRegisters;
      switch (c.action) {
        case kProgramAtCsIp:
          armedIp = CpuRegisters[kRIP];
          ASSERT_TRUE(list_.AddBreakPoint(CpuRegisters[kRCS], armedIp, "", kBkProgram, true, true));
          break;
        case kWriteOnCount:
          ASSERT_TRUE(list_.AddBreakPointMem(kDataSeg, 0x0201, "", kBkMemWrite, true, true));
          break;
        case kClear: list_.DeleteAll(); break;
      }
    };
    if (c.action == kClear) {  // the handler every round reaches, cleared before the first
      ASSERT_TRUE(list_.AddBreakPoint(kCodeSeg, 0x0300, "isr", kBkProgram, true, true));
    }
    RunController<RealMachine, ShellDebugger, NoTraceLog> control{machine_, debugger_, log_, view,
                                                                  prompts_};
    control.Run(c.animate);
    ASSERT_GE(view.calls, c.at);
    if (c.action == kClear) {
      EXPECT_GT(view.pumps, 200) << "the run went on until the view's abort";
    } else {
      ASSERT_TRUE(control.LastStopMessage());
      char at[16];
      std::snprintf(at, sizeof at, "1000:%04x", c.action == kWriteOnCount ? 0x0104 : armedIp);
      EXPECT_NE(control.LastStopMessage()->text.find(at), std::string::npos)
          << control.LastStopMessage()->text;
      EXPECT_EQ(CpuRegisters[kRIP], c.action == kWriteOnCount ? 0x0104 : armedIp);
      // A pump runs between an instruction and the checks before the next:
      // a break armed there at CS:IP stops before anything more runs. (An
      // animate frame runs after the checks: the instruction runs, and the
      // break stops when the loop comes round to it again.)
      if (c.action == kProgramAtCsIp && !c.animate) {
        EXPECT_EQ(CpuRegisters, atHook);
      }
    }
    list_.DeleteAll();
  }
}

}  // namespace
