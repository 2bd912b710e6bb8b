// The shell's debugger through the run commands on the real machine (the
// processor core, the memory manager with RAM everywhere, the peripheral
// tick): a program assembled by nasm stops before the instruction that
// writes a watched word and before the INT whose vector a read breakpoint
// watches, with the stop texts and the operand preview; a program
// breakpoint stops with its row's comment.
#include <gtest/gtest.h>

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
    CpuRegisters[rCS] = kCodeSeg;
    CpuRegisters[rIP] = 0x0100;
    CpuRegisters[rDS] = kDataSeg;
    CpuRegisters[rSS] = 0x3000;
    CpuRegisters[rSP] = 0xFFFE;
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
  ASSERT_TRUE(list_.AddBreakPointMem(kDataSeg, 0x0201, "count", bkMemWrite, true, true));
  control_.Run(false);
  ASSERT_TRUE(control_.LastStopMessage());
  EXPECT_EQ(control_.LastStopMessage()->text,
            "Memory Write BreakPoint Abort at 1000:0104\rRequest Address $00020201"
            "([1000:0104] DS:0200=0000)");
  EXPECT_EQ(MemifDebugReadWord(0x0200, kDataSeg), 0);  // not written yet
  EXPECT_EQ(CpuRegisters[rAX], 1);
}

TEST_F(ShellDebuggerTest, ReadOfTheInterruptVectorStopsBeforeTheInt) {
  ASSERT_TRUE(list_.AddBreakPointMem(0x0000, 0x0086, "", bkMemRead, true, true));
  control_.Run(false);
  ASSERT_TRUE(control_.LastStopMessage());
  EXPECT_EQ(control_.LastStopMessage()->text,
            "Memory Read BreakPoint Abort at 1000:0107\rRequest Address $00000086");
  EXPECT_EQ(CpuRegisters[rIP], 0x0107);
}

TEST_F(ShellDebuggerTest, ProgramBreakpointAndTracePreview) {
  ASSERT_TRUE(list_.AddBreakPoint(kCodeSeg, 0x0300, "isr", bkProgram, true, true));
  control_.Run(false);
  ASSERT_TRUE(control_.LastStopMessage());
  EXPECT_EQ(control_.LastStopMessage()->text, "BreakPoint(L) Abort at 1000:0300\n(isr)");
  // Trace on to the next instruction with a memory operand: the preview lands in panel 2.
  CpuRegisters[rIP] = 0x0103;  // inc ax; then mov [0x0200], ax
  control_.Trace();
  EXPECT_EQ(view_.panel2, "[1000:0104] DS:0200=0001");
}

}  // namespace
