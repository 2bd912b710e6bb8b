// corvium_headless: runs the bundled example program through corvium's run
// loop without a window (the real processor core, memory manager and
// peripheral tick; no project, RAM on every chip select) and prints the
// stop reason. For machines without a display, and for a quick check that
// the emulator runs at all. With arguments it debugs a program built by the
// kit instead (headless_debug.h).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/run_control.h"
#include "cpu/cpu.h"
#include "headless/headless_debug.h"
#include "headless/printed_prompts.h"
#include "machine/ram_machine.h"
#include "machine/real_machine.h"
#include "memif.h"
#include "platform/base/prompts.h"

namespace {

// The example: the sum of 1..50000 in DX:AX, stored at DS:0000, then HLT.
// Run to here stops at the HLT. Assembled with nasm (org 0x100):
//         mov cx, 50000
//         xor ax, ax
//         xor dx, dx
// top:    add ax, cx
//         adc dx, 0
//         loop top
//         mov [0x0000], ax
//         mov [0x0002], dx
// done:   hlt
const uint8_t kSumProgram[] = {
    0xB9, 0x50, 0xC3, 0x31, 0xC0, 0x31, 0xD2, 0x01, 0xC8, 0x83, 0xD2,
    0x00, 0xE2, 0xF9, 0xA3, 0x00, 0x00, 0x89, 0x16, 0x02, 0x00, 0xF4,
};
constexpr uint16_t kCodeSeg = 0x1000, kStart = 0x0100, kDone = 0x0115, kDataSeg = 0x2000;
constexpr uint32_t kExpectedSum = 50000u * 50001u / 2u;

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return RunHeadlessDebug(std::vector<std::string>(argv + 1, argv + argc));
  StartRamMachine(IOPortImage);
  LoadProgram(kCodeSeg, kStart, kSumProgram, sizeof kSumProgram);
  CpuRegisters[kRCS] = kCodeSeg;
  CpuRegisters[kRIP] = kStart;
  CpuRegisters[kRDS] = kDataSeg;
  CpuRegisters[kRSS] = 0x3000;
  CpuRegisters[kRSP] = 0xFFFE;

  RealMachine machine;
  NoDebugger debugger;
  NoTraceLog log;
  WindowlessRunView view;
  PrintedPrompts prompts;
  RunController<RealMachine, NoDebugger, NoTraceLog> control(machine, debugger, log, view, prompts);

  std::printf("corvium: headless run of the example program at %04x:%04x, run to here %04x:%04x\n",
              kCodeSeg, kStart, kCodeSeg, kDone);
  const auto start = std::chrono::steady_clock::now();
  control.RunToHere(kCodeSeg, kDone);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const uint32_t stored =
      MemifDebugReadWord(0, kDataSeg) | uint32_t{MemifDebugReadWord(2, kDataSeg)} << 16;
  const uint32_t sum = CpuRegisters[kRAX] | uint32_t{CpuRegisters[kRDX]} << 16;
  std::printf("corvium: DX:AX = %04x:%04x (%u), stored at %04x:0000: %u, expected %u\n",
              CpuRegisters[kRDX], CpuRegisters[kRAX], sum, kDataSeg, stored, kExpectedSum);
  std::printf("corvium: %d message pumps, %.1f ms\n", view.pumps, seconds * 1000.0);
  const bool ok = control.LastStopMessage() &&
                  control.LastStopMessage()->text == "Run HERE Success.\rBreak at 1000:0115" &&
                  sum == kExpectedSum && stored == kExpectedSum;
  MemifShutdown();
  return ok ? 0 : 1;
}
