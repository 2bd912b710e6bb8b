// The processor core's workloads (the same loops as cpu86_bench) executed
// through the memory manager with RAM image pages, so that the cost of page
// translation can be set against the flat test memory. Reports emulated
// instructions (or string elements) per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "cpu/cpu.h"
#include "memif.h"
#include "memmgr.h"
#include "ioport.h"

// No port model here: ports read as 0xFF and writes go nowhere.
uint8_t ReadIOPort(uint16_t) { return 0xFF; }
void WriteIOPort(uint16_t, uint8_t) {}
uint16_t ReadIOPortWord(uint16_t) { return 0xFFFF; }
void WriteIOPortWord(uint16_t, uint16_t) {}

namespace {

// The workloads, each an endless loop. Assembled with nasm from the source
// shown beside the bytes.
// alu loop
const uint8_t kAluLoop[] = {
    0x01, 0xD8,                              // top: add ax, bx
    0x11, 0xCA,                              // adc dx, cx
    0x31, 0xC6,                              // xor si, ax
    0x83, 0xEF, 0x03,                        // sub di, 3
    0xD1, 0xE3,                              // shl bx, 1
    0x41,                                    // inc cx
    0x25, 0xFF, 0x7F,                        // and ax, 0x7fff
    0x09, 0xF2,                              // or dx, si
    0x39, 0xF8,                              // cmp ax, di
    0x89, 0xC5,                              // mov bp, ax
    0xF7, 0xDD,                              // neg bp
    0x4E,                                    // dec si
    0x95,                                    // xchg ax, bp
    0xD1, 0xC2,                              // rol dx, 1
    0xF7, 0xC1, 0xFF, 0x00,                  // test cx, 0x00ff
    0xEB, 0xDF,                              // jmp top
};
// mem loop
const uint8_t kMemLoop[] = {
    0x8B, 0x07,                              // top: mov ax, [bx]
    0x01, 0x47, 0x02,                        // add [bx+2], ax
    0x89, 0x44, 0x04,                        // mov [si+4], ax
    0xFF, 0x05,                              // inc word [di]
    0x80, 0x38, 0x05,                        // cmp byte [bx+si], 5
    0x13, 0x46, 0x06,                        // adc ax, [bp+6]
    0xA0, 0x34, 0x12,                        // mov al, [0x1234]
    0x30, 0x49, 0x08,                        // xor [bx+di+8], cl
    0x50,                                    // push ax
    0x5A,                                    // pop dx
    0x83, 0xAC, 0x00, 0x01, 0x07,            // sub word [si+0x100], 7
    0x26, 0x8B, 0x4D, 0x02,                  // mov cx, [es:di+2]
    0xEB, 0xDD,                              // jmp top
};
// branch loop
const uint8_t kBranchLoop[] = {
    0xB9, 0x0A, 0x00,                        // top:  mov cx, 10
    0xE8, 0x08, 0x00,                        // l1:   call f
    0x4A,                                    // dec dx
    0x75, 0x01,                              // jnz skip
    0x43,                                    // inc bx
    0xE2, 0xF7,                              // skip: loop l1
    0xEB, 0xF2,                              // jmp top
    0x53,                                    // f:    push bx
    0xF7, 0xC1, 0x01, 0x00,                  // test cx, 1
    0x74, 0x04,                              // jz even
    0x01, 0xC8,                              // add ax, cx
    0x5B,                                    // pop bx
    0xC3,                                    // ret
    0x29, 0xC8,                              // even: sub ax, cx
    0x5B,                                    // pop bx
    0xC3,                                    // ret
};

constexpr uint16_t kCodeSeg = 0x1000, kDataSeg = 0x2000, kExtraSeg = 0x3000, kStackSeg = 0x4000;

uint8_t Latches[65536];

// Every chip select is zeroed RAM; nothing is kept at write-back.
int32_t GetChipData(uint8_t* buffer, uint32_t, uint32_t, uint32_t length, int32_t* readOnly) {
  std::memset(buffer, 0, length);
  if (readOnly) *readOnly = 0;
  return 0;
}
int32_t PutChipData(uint8_t*, uint32_t, uint32_t, uint32_t) { return 0; }

void Setup(const uint8_t* code, size_t size) {
  MemoryCallbacks cb{};
  cb.ioPortImage = Latches;
  cb.getChipDataEx = GetChipData;
  cb.putChipDataEx = PutChipData;
  MemInit(1, cb);
  ResetCpuState();
  for (size_t i = 0; i < size; ++i) MemifDebugWriteByte(static_cast<uint16_t>(0x0100 + i), kCodeSeg, code[i]);
  CpuRegisters[rCS] = kCodeSeg;
  CpuRegisters[rIP] = 0x0100;
  CpuRegisters[rDS] = kDataSeg;
  CpuRegisters[rES] = kExtraSeg;
  CpuRegisters[rSS] = kStackSeg;
  CpuRegisters[rSP] = 0xFFFE;
  CpuRegisters[rBX] = 0x0100;
  CpuRegisters[rSI] = 0x0200;
  CpuRegisters[rDI] = 0x0300;
  CpuRegisters[rBP] = 0x0400;
  CpuRegisters[rDX] = 7;
}

void RunLoop(benchmark::State& state, const uint8_t* code, size_t size) {
  Setup(code, size);
  constexpr int kBatch = 1000;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      const uint8_t* p = MemifCodePointer(CpuRegisters[rCS], CpuRegisters[rIP]);
      if (ExecuteInstruction(p) != scNone) {
        state.SkipWithError("unexpected stop");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["ns_per_insn"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AluRegisterMix(benchmark::State& state) { RunLoop(state, kAluLoop, sizeof kAluLoop); }
void BM_MemoryOperandMix(benchmark::State& state) { RunLoop(state, kMemLoop, sizeof kMemLoop); }
void BM_BranchCallReturn(benchmark::State& state) { RunLoop(state, kBranchLoop, sizeof kBranchLoop); }

// REP MOVSW over 32768 words (64 KB) in one call; items are words moved.
void BM_RepMovswElements(benchmark::State& state) {
  const uint8_t code[] = {0xF3, 0xA5};  // rep movsw
  Setup(code, sizeof code);
  for (auto _ : state) {
    CpuRegisters[rIP] = 0x0100;
    CpuRegisters[rCX] = 0x8000;
    CpuRegisters[rSI] = 0;
    CpuRegisters[rDI] = 0;
    ExecuteInstruction(nullptr);
  }
  state.SetItemsProcessed(state.iterations() * 0x8000);
}

}  // namespace

BENCHMARK(BM_AluRegisterMix);
BENCHMARK(BM_MemoryOperandMix);
BENCHMARK(BM_BranchCallReturn);
BENCHMARK(BM_RepMovswElements);
BENCHMARK_MAIN();
