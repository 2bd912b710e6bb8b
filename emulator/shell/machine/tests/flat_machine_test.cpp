// Run control on the real processor core over the flat test memory, with
// the disassembler plug-in decoding the step-over targets. Every program is
// followed by the undefined opcode 0F, so a step that runs away stops with
// "Illegal Operand Error" instead of running on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/run_control.h"
#include "core/tests/scripted_machine.h"
#include "cpu/cpu.h"
#include "cpu/flatmem.h"
#include "machine/real_machine.h"
#include "plugin_abi.h"

namespace {

// The real core and memory; no peripheral model behind the tick.
struct FlatMachine : RealMachine {
  int ticks = 0;
  void Tick() { ++ticks; }
  void SetupTiming() {}
  void ClearKeysAndWake() { HaltFlag = 0; }
  void WakeFromHalt() { HaltFlag = 0; }
  bool ResetMachine() { return true; }
};

struct FlatControl : testing::Test {
  FlatMachine m;
  NoDebugger d;
  RecordingTraceLog t;
  RecordingView v;
  ScriptedPrompts prompts;
  RunController<FlatMachine, NoDebugger, RecordingTraceLog> c{m, d, t, v, prompts};

  void SetUp() override {
    AbortRequested = 0;
    IsRunning = 0;
    flatmem::Reset();
    ResetCpuState();
    m.unasm = Unasm1Line;
    CpuRegisters[kRCS] = 0x1000;
    CpuRegisters[kRIP] = 0x0100;
    CpuRegisters[kRSS] = 0x3000;
    CpuRegisters[kRSP] = 0x1000;
    CpuRegisters[kRDS] = 0x2000;
    CpuRegisters[kRES] = 0x2000;
  }
  void Load(uint16_t seg, uint16_t off, std::vector<uint8_t> bytes) {
    bytes.push_back(0x0F);
    flatmem::Load(seg, off, bytes.data(), bytes.size());
  }
  uint16_t IP() const { return CpuRegisters[kRIP]; }
};

TEST_F(FlatControl, StepOverACallReturnsAfterTheCall) {
  // 0100: call 0110 / nop ... 0110: inc ax / inc ax / ret
  Load(0x1000, 0x0100, {0xE8, 0x0D, 0x00});
  Load(0x1000, 0x0110, {0x40, 0x40, 0xC3});
  c.Step();
  EXPECT_EQ(IP(), 0x0103);
  EXPECT_EQ(CpuRegisters[kRAX], 2);
  EXPECT_TRUE(prompts.texts().empty());
  EXPECT_EQ(t.lines.size(), 4u);  // call, inc, inc, ret
}

TEST_F(FlatControl, StepOnJumpsAndReturnsExecutesOne) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint16_t cs, ip;
  };
  // The returns find 1000:0180 (and FLAGS 0002) on the stack at 3000:1000.
  const Case cases[] = {
      {"jmp short", {0xEB, 0x7E}, 0x1000, 0x0180},  // jmp 0180
      {"jz taken", {0x74, 0x7E}, 0x1000, 0x0180},   // ZF set below
      {"ret", {0xC3}, 0x1000, 0x0180},
      {"iret", {0xCF}, 0x1000, 0x0180},
      {"jmp far", {0xEA, 0x00, 0x02, 0x00, 0x40}, 0x4000, 0x0200},  // jmp 4000:0200
  };
  for (const Case& k : cases) {
    SetUp();
    CpuRegisters[kRFLAGS] = kFZF;
    flatmem::Load(0x3000, 0x1000, std::vector<uint8_t>{0x80, 0x01, 0x00, 0x10, 0x02, 0x00}.data(),
                  6);
    Load(0x1000, 0x0100, k.code);
    Load(0x1000, 0x0180, {0x40});
    Load(0x4000, 0x0200, {0x40});
    c.Step();
    EXPECT_EQ(CpuRegisters[kRCS], k.cs) << k.name;
    EXPECT_EQ(IP(), k.ip) << k.name;
    EXPECT_EQ(CpuRegisters[kRAX], 0) << k.name << ": ran past the destination";
  }
}

TEST_F(FlatControl, StepOnRepMovsbRunsToTheNextInstruction) {
  Load(0x1000, 0x0100, {0xF3, 0xA4, 0x40});  // rep movsb / inc ax
  const uint8_t text[5] = {'h', 'e', 'l', 'l', 'o'};
  flatmem::Load(0x2000, 0x0000, text, 5);
  CpuRegisters[kRCX] = 5;
  CpuRegisters[kRDI] = 0x0010;
  c.Step();
  EXPECT_EQ(IP(), 0x0102);
  EXPECT_EQ(CpuRegisters[kRCX], 0);
  EXPECT_EQ(CpuRegisters[kRAX], 0);
  EXPECT_EQ(std::memcmp(&flatmem::Memory[0x20010], "hello", 5), 0);
}

TEST_F(FlatControl, StepOnPrefixesExecutesOneInstruction) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint16_t ip;
  };
  const Case cases[] = {
      {"five prefixes", {0x26, 0x26, 0x26, 0x26, 0x26, 0x40, 0x40}, 0x0106},
      {"lock", {0xF0, 0x40, 0x40}, 0x0102},  // LOCK goes with its instruction
      {"segment and rep", {0x26, 0xF3, 0xA4, 0x40}, 0x0103},
  };
  for (const Case& k : cases) {
    SetUp();
    Load(0x1000, 0x0100, k.code);
    c.Step();
    EXPECT_EQ(IP(), k.ip) << k.name;
    EXPECT_LE(CpuRegisters[kRAX], 1) << k.name;
    EXPECT_TRUE(prompts.texts().empty()) << k.name << ": " << prompts.texts().front();
  }
}

TEST_F(FlatControl, RunToHereStopsAtTheSameLinearAddress) {
  Load(0x1000, 0x0100, {0xEA, 0x10, 0x00, 0xFF, 0x0F});  // jmp 0FFF:0010
  c.RunToHere(0x1000, 0x0000);
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Run HERE Success.\rBreak at 0fff:0010"});
}

TEST_F(FlatControl, RunEndsOnTheProcessorsStatus) {
  // mov cx, 3 / top: loop top / xor bx, bx / div bx
  Load(0x1000, 0x0100, {0xB9, 0x03, 0x00, 0xE2, 0xFE, 0x31, 0xDB, 0xF7, 0xF3});
  c.Run(false);
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Zero Divide Error at 1000:0109"});
  EXPECT_EQ(m.ticks, 5);
  EXPECT_EQ(v.pumps, 1);
}

}  // namespace
