// The trace log of a Run on the real processor core over the flat test
// memory: a nasm-built program halts, an interrupt wakes it, and the whole
// file is compared byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/tests/testutil.h"
#include "core/run_control.h"
#include "core/tests/scripted_machine.h"
#include "core/tracelog.h"
#include "cpu/cpu.h"
#include "cpu/flatmem.h"
#include "machine/real_machine.h"
#include "plugin_abi.h"

namespace {

// The real core and memory; the tick stands for the interrupt controller:
// on the third idle tick of a halt it raises vector 20h.
struct WakingMachine : RealMachine {
  int idle = 0;
  void Tick() {
    if (!HaltFlag || ++idle < 3) return;
    idle = 0;
    HaltFlag = 0;
    EnterInterrupt(0x20);
  }
  void SetupTiming() {}
  void ClearKeysAndWake() { HaltFlag = 0; }
  void WakeFromHalt() { HaltFlag = 0; }
  bool ResetMachine() { return true; }
};

std::vector<uint8_t> Assemble(const testutil::TempDir& dir, const std::string& source) {
  testutil::WriteFile(dir / "prog.asm", source);
  auto r = testutil::Run("nasm -f bin -o " + dir / "prog.bin" + " " + dir / "prog.asm");
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string bin = testutil::ReadFile(dir / "prog.bin");
  return std::vector<uint8_t>(bin.begin(), bin.end());
}

TEST(TraceLogRun, HaltAndInterruptByteExact) {
  testutil::TempDir dir;
  const std::vector<uint8_t> program = Assemble(dir,
                                                "bits 16\n"
                                                "  mov ax, 1\n"  // 1000:0000
                                                "  nop\n"        // 0003
                                                "  sti\n"        // 0004
                                                "  hlt\n"        // 0005
                                                "  inc ax\n"     // 0006, after the handler
                                                "  db 0x0f\n");  // 0007: stops the run
  ASSERT_EQ(program.size(), 8u);
  AbortRequested = 0;
  IsRunning = 0;
  flatmem::Reset();
  ResetCpuState();
  flatmem::Load(0x1000, 0x0000, program.data(), program.size());
  const uint8_t vector[] = {0x00, 0x04, 0x00, 0x00};  // 20h -> 0000:0400
  flatmem::Load(0x0000, 0x0080, vector, sizeof vector);
  const uint8_t iret = 0xCF;
  flatmem::Load(0x0000, 0x0400, &iret, 1);
  CpuRegisters[kRCS] = 0x1000;
  CpuRegisters[kRSS] = 0x3000;
  CpuRegisters[kRSP] = 0x1000;

  WakingMachine m;
  m.unasm = Unasm1Line;
  NoDebugger d;
  TraceLog log;
  RecordingView v;
  ScriptedPrompts prompts;
  RunController<WakingMachine, NoDebugger, TraceLog> c{m, d, log, v, prompts};
  ASSERT_TRUE(log.Open(dir / "trace.log", "demo", "2026/12/16 08:00:00"));
  c.Run(false);
  ASSERT_TRUE(c.LastStopMessage());
  EXPECT_NE(c.LastStopMessage()->text.find("Illegal"), std::string::npos)
      << c.LastStopMessage()->text;
  // A single-instruction trace writes exactly one line, for where it starts.
  CpuRegisters[kRIP] = 0x0003;
  c.Trace();
  log.Close();
  EXPECT_EQ(testutil::ReadFile(dir / "trace.log"),
            "Project demo / Logfile : Created Date 2026/12/16 08:00:00\n"
            "[1000:0000]\n"
            "[1000:0003]\n"
            "[1000:0004]\n"
            "[1000:0005]\n"
            "[1000:0006] (enter Halt or OFF mode)\n"
            "[0000:0400] (exit Halt or OFF mode)\n"
            "[1000:0006]\n"
            "[1000:0007]\n"
            "[1000:0003]\n");
}

}  // namespace
