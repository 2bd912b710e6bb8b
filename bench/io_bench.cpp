// What the peripheral tick adds to an instruction: the processor core's
// register ALU loop (the one cpu86_bench runs) over a flat memory of its
// own, without a tick, with a tick while nothing is enabled, and with a
// tick while the clock, Timer2, Timer3 and the frame timer run and their
// requests are enabled but none fires within the measurement, and the same
// with the flash-complete pulse enabled (on INT1, at rest), and the same
// with the touch panel's A/D unit and pen detection on (the pen up): the
// mouse is then asked on every tick, so no tick can be skipped. Reports
// nanoseconds per instruction.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cpu/cpu.h"
#include "io.h"
#include "memif.h"
#include "memory/flash29.h"
#include "plugins/include/plugin_abi.h"
#include "workloads.h"

namespace {

using namespace workload;

// The memory is the bare array, not flatmem's: its code fetch, counted and
// out of line, costs more per instruction than the idle tick and would hide
// what the tick adds. The memory manager's hooks, the flash chips and the
// LCD plug-in (the mouse outside its window) are machine_stubs'.
uint8_t Memory[(1u << 20) + 16];
inline uint32_t Linear(uint16_t s, uint16_t o) {
  return ((uint32_t{s} << 4) + o) & 0xFFFFF;
}

enum class Tick { kNone, kIdle, kTimersRunning, kTimersAndFlashPulse, kTimersAndPen };

void Setup(Tick tick) {
  std::memset(Memory, 0, sizeof Memory);
  ResetCpuState();
  ResetIoState();
  ResetPeripherals();
  std::memcpy(&Memory[Linear(kCodeSeg, kLoadOffset)], kAluLoop, sizeof kAluLoop);
  SetWorkloadRegisters();
  CpuRegisters[kRFLAGS] = kFIF;
  if (tick == Tick::kTimersRunning || tick == Tick::kTimersAndFlashPulse ||
      tick == Tick::kTimersAndPen) {
    WriteIOPort(0x16, 0x3C);        // every clock flag
    WriteIOPortWord(0x08, 0x07FF);  // every request enabled
    WriteIOPort(0x63, 0x1F);
    WriteIOPort(0x0C, 0xA0);  // INT0, INT1 active low: idle
    WriteIOPort(0x0A, 0xFE);
    WriteIOPort(0x64, 0x0A);
    WriteIOPort(0x7D, 0x02);
    WriteIOPortWord(0x2C, 0xFFFF);  // Timer2 and Timer3: 4 s
    WriteIOPortWord(0x48, 0xFFFF);
    WriteIOPort(0x24, 0x04);
    WriteIOPort(0x4A, 0x01);
    IOPortImage[0x6A] = 0x01;  // frame timer, half speed
    RtcState.Nanoseconds = 0;
  }
  if (tick == Tick::kTimersAndPen) {
    IOPortImage[0x6A] = 0x11;  // frame timer, A/D unit on
    WriteIOPort(0x42, 0x01);   // pen detection
  }
  if (tick == Tick::kTimersAndFlashPulse) {
    PortsChanged();
    FlashIntConfig = 0x80000001u;  // INT1, resting high: idle for the active-low line
  }
  InterruptShadow = 0;
}

void RunLoop(benchmark::State& state, Tick tick) {
  Setup(tick);
  const bool ran = RunBatches(
      state,
      [tick] {
        if (tick != Tick::kNone) TickPeripherals();
      },
      [] {
        // Keep the clock, the timers and the frame counter short of their
        // next step, so that nothing fires however long the measurement runs.
        PortsChanged();
        RtcState.Nanoseconds = 0;
        Timer2.Accumulator = Timer3.Accumulator = FrameAccumulator = 0;
      });
  if (!ran) return;
  if (IOPortImage[0x0E] | IOPortImage[0x0F] | (IOPortImage[0x65] & 0x0A)) {
    std::fprintf(stderr, "0E %02X 0F %02X 65 %02X\n", IOPortImage[0x0E], IOPortImage[0x0F],
                 IOPortImage[0x65]);
    state.SkipWithError("a request fired");
  }
}

void BM_AluNoTick(benchmark::State& state) {
  RunLoop(state, Tick::kNone);
}
void BM_AluTickIdle(benchmark::State& state) {
  RunLoop(state, Tick::kIdle);
}
void BM_AluTickTimersRunning(benchmark::State& state) {
  RunLoop(state, Tick::kTimersRunning);
}
void BM_AluTickTimersAndFlashPulse(benchmark::State& state) {
  RunLoop(state, Tick::kTimersAndFlashPulse);
}
void BM_AluTickTimersAndPen(benchmark::State& state) {
  RunLoop(state, Tick::kTimersAndPen);
}

}  // namespace

BENCHMARK(BM_AluNoTick);
BENCHMARK(BM_AluTickIdle);
BENCHMARK(BM_AluTickTimersRunning);
BENCHMARK(BM_AluTickTimersAndFlashPulse);
BENCHMARK(BM_AluTickTimersAndPen);
BENCHMARK_MAIN();

// The flat memory behind the Memif functions; the memory manager's port
// hooks and the flash chips absent.
uint8_t MemifReadByte(uint16_t o, uint16_t s) {
  return Memory[Linear(s, o)];
}
uint16_t MemifReadWord(uint16_t o, uint16_t s) {
  return static_cast<uint16_t>(Memory[Linear(s, o)] |
                               (Memory[Linear(s, static_cast<uint16_t>(o + 1))] << 8));
}
void MemifWriteByte(uint16_t o, uint16_t s, uint8_t v) {
  Memory[Linear(s, o)] = v;
}
void MemifWriteWord(uint16_t o, uint16_t s, uint16_t v) {
  Memory[Linear(s, o)] = static_cast<uint8_t>(v);
  Memory[Linear(s, static_cast<uint16_t>(o + 1))] = static_cast<uint8_t>(v >> 8);
}
uint8_t MemifDebugReadByte(uint16_t o, uint16_t s) {
  return MemifReadByte(o, s);
}
uint16_t MemifDebugReadWord(uint16_t o, uint16_t s) {
  return MemifReadWord(o, s);
}
void MemifDebugWriteByte(uint16_t o, uint16_t s, uint8_t v) {
  MemifWriteByte(o, s, v);
}
const uint8_t* MemifCodePointer(uint16_t s, uint16_t o) {
  return &Memory[Linear(s, o)];
}
uint32_t MemifPhysicalAddress(uint16_t s, uint16_t o) {
  return Linear(s, o);
}
