// The emulated workloads of the processor-core benchmarks (cpu86_bench,
// memmgr_bench, machine_io_bench, shell_runloop_bench), so that their figures
// measure the same instructions. Each loop is endless; the bytes were
// assembled with nasm (bits 16) from the source shown beside them. Every
// workload is loaded at kCodeSeg:kLoadOffset and started with
// SetWorkloadRegisters() (and SetDataRegisters() where it addresses memory).
#pragma once
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "cpu/cpu.h"
#include "memif.h"

namespace workload {

constexpr uint16_t kCodeSeg = 0x1000, kDataSeg = 0x2000, kExtraSeg = 0x3000, kStackSeg = 0x4000;
constexpr uint16_t kLoadOffset = 0x0100;

// Register ALU mix: no memory operand, one jump.
constexpr uint8_t kAluLoop[] = {
    0x01, 0xD8,              // top: add ax, bx
    0x11, 0xCA,              // adc dx, cx
    0x31, 0xC6,              // xor si, ax
    0x83, 0xEF, 0x03,        // sub di, 3
    0xD1, 0xE3,              // shl bx, 1
    0x41,                    // inc cx
    0x25, 0xFF, 0x7F,        // and ax, 0x7fff
    0x09, 0xF2,              // or dx, si
    0x39, 0xF8,              // cmp ax, di
    0x89, 0xC5,              // mov bp, ax
    0xF7, 0xDD,              // neg bp
    0x4E,                    // dec si
    0x95,                    // xchg ax, bp
    0xD1, 0xC2,              // rol dx, 1
    0xF7, 0xC1, 0xFF, 0x00,  // test cx, 0x00ff
    0xEB, 0xDF,              // jmp top
};

// Memory-operand mix: every addressing form's cost, a push and a pop, a
// segment override.
constexpr uint8_t kMemLoop[] = {
    0x8B, 0x07,                    // top: mov ax, [bx]
    0x01, 0x47, 0x02,              // add [bx+2], ax
    0x89, 0x44, 0x04,              // mov [si+4], ax
    0xFF, 0x05,                    // inc word [di]
    0x80, 0x38, 0x05,              // cmp byte [bx+si], 5
    0x13, 0x46, 0x06,              // adc ax, [bp+6]
    0xA0, 0x34, 0x12,              // mov al, [0x1234]
    0x30, 0x49, 0x08,              // xor [bx+di+8], cl
    0x50,                          // push ax
    0x5A,                          // pop dx
    0x83, 0xAC, 0x00, 0x01, 0x07,  // sub word [si+0x100], 7
    0x26, 0x8B, 0x4D, 0x02,        // mov cx, [es:di+2]
    0xEB, 0xDD,                    // jmp top
};

// The memory-operand mix with a bank switch per pass: bank register 1 (port
// 0x55), whose window holds the data segment's pages, alternates between
// bank 5 and unbanked, so that every pass unmaps and maps that window's
// eight pages.
constexpr uint16_t kPortBank1Low = 0x55;
constexpr uint8_t kMemBankLoop[] = {
    0x8B, 0x07,                                   // top: mov ax, [bx]
    0x01, 0x47,          0x02,                    // add [bx+2], ax
    0x89, 0x44,          0x04,                    // mov [si+4], ax
    0xFF, 0x05,                                   // inc word [di]
    0x80, 0x38,          0x05,                    // cmp byte [bx+si], 5
    0x13, 0x46,          0x06,                    // adc ax, [bp+6]
    0xA0, 0x34,          0x12,                    // mov al, [0x1234]
    0x30, 0x49,          0x08,                    // xor [bx+di+8], cl
    0x50,                                         // push ax
    0x5A,                                         // pop dx
    0x83, 0xAC,          0x00, 0x01, 0x07,        // sub word [si+0x100], 7
    0x26, 0x8B,          0x4D, 0x02,              // mov cx, [es:di+2]
    0x2E, 0x80,          0x36, 0x2F, 0x01, 0x85,  // xor byte [cs:bank], 0x85
    0x2E, 0xA0,          0x2F, 0x01,              // mov al, [cs:bank]
    0xE6, kPortBank1Low,                          // out 0x55, al
    0xEB, 0xD1,                                   // jmp top
    0x00,                                         // bank: db 0
};

// Branchy loop: LOOP, conditional jumps both ways, CALL and RET.
constexpr uint8_t kBranchLoop[] = {
    0xB9, 0x0A, 0x00,        // top:  mov cx, 10
    0xE8, 0x08, 0x00,        // l1:   call f
    0x4A,                    // dec dx
    0x75, 0x01,              // jnz skip
    0x43,                    // inc bx
    0xE2, 0xF7,              // skip: loop l1
    0xEB, 0xF2,              // jmp top
    0x53,                    // f:    push bx
    0xF7, 0xC1, 0x01, 0x00,  // test cx, 1
    0x74, 0x04,              // jz even
    0x01, 0xC8,              // add ax, cx
    0x5B,                    // pop bx
    0xC3,                    // ret
    0x29, 0xC8,              // even: sub ax, cx
    0x5B,                    // pop bx
    0xC3,                    // ret
};

// One repeated string move: run it with CX words from DS:SI to ES:DI.
constexpr uint8_t kRepMovsw[] = {0xF3, 0xA5};  // rep movsw
constexpr uint16_t kRepMovswWords = 0x8000;    // 64 KB per run

// CS:IP at the workload, SP at the top of the stack segment, BX and DX
// non-zero (the branch loop counts DX down). The other registers stay as the
// caller left them: the ALU loop's timing depends a little on its start
// values (the tick benchmarks measured about a nanosecond more per
// instruction with the pointer registers below set too).
inline void SetWorkloadRegisters() {
  CpuRegisters[kRCS] = kCodeSeg;
  CpuRegisters[kRIP] = kLoadOffset;
  CpuRegisters[kRSS] = kStackSeg;
  CpuRegisters[kRSP] = 0xFFFE;
  CpuRegisters[kRBX] = 0x0100;
  CpuRegisters[kRDX] = 7;
}

// The data and extra segments apart from code and stack, and the pointer
// registers at small distinct offsets: where the memory-operand and string
// workloads read and write.
inline void SetDataRegisters() {
  CpuRegisters[kRDS] = kDataSeg;
  CpuRegisters[kRES] = kExtraSeg;
  CpuRegisters[kRSI] = 0x0200;
  CpuRegisters[kRDI] = 0x0300;
  CpuRegisters[kRBP] = 0x0400;
}

struct Nothing {
  void operator()() const {}
};

// The run loop's shape over a loaded loop workload: fetch the code pointer,
// execute, test the status, then `afterInstruction`; `afterBatch` after every
// kBatch instructions, outside the measured instructions' count. Items are
// instructions. False (the benchmark marked failed) at an unexpected stop.
constexpr int kBatch = 1000;
template <typename AfterInstruction = Nothing, typename AfterBatch = Nothing>
bool RunBatches(benchmark::State& state, AfterInstruction afterInstruction = {},
                AfterBatch afterBatch = {}) {
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      const uint8_t* p = MemifCodePointer(CpuRegisters[kRCS], CpuRegisters[kRIP]);
      if (ExecuteInstruction(p) != scNone) {
        state.SkipWithError("unexpected stop");
        return false;
      }
      afterInstruction();
    }
    afterBatch();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["ns_per_insn"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  return true;
}

// kRepMovsw, loaded, over kRepMovswWords words from DS:0000 to ES:0000 in
// one call per iteration; items are words moved.
inline void RunRepMovsw(benchmark::State& state) {
  for (auto _ : state) {
    CpuRegisters[kRIP] = kLoadOffset;
    CpuRegisters[kRCX] = kRepMovswWords;
    CpuRegisters[kRSI] = 0;
    CpuRegisters[kRDI] = 0;
    ExecuteInstruction(nullptr);
  }
  state.SetItemsProcessed(state.iterations() * kRepMovswWords);
}

// Registers the four workloads above as BM_AluRegisterMix,
// BM_MemoryOperandMix, BM_BranchCallReturn and BM_RepMovswElements over the
// memory that `setup` resets and loads the workload's bytes into (at
// kCodeSeg:kLoadOffset, then SetWorkloadRegisters and SetDataRegisters).
using SetupFn = void (*)(const uint8_t* code, size_t size);
inline bool RegisterCoreWorkloads(SetupFn setup) {
  struct Loop {
    const char* name;
    const uint8_t* code;
    size_t size;
  };
  for (const Loop& loop : {Loop{"BM_AluRegisterMix", kAluLoop, sizeof kAluLoop},
                           Loop{"BM_MemoryOperandMix", kMemLoop, sizeof kMemLoop},
                           Loop{"BM_BranchCallReturn", kBranchLoop, sizeof kBranchLoop}}) {
    benchmark::RegisterBenchmark(loop.name, [setup, loop](benchmark::State& state) {
      setup(loop.code, loop.size);
      RunBatches(state);
    });
  }
  benchmark::RegisterBenchmark("BM_RepMovswElements", [setup](benchmark::State& state) {
    setup(kRepMovsw, sizeof kRepMovsw);
    RunRepMovsw(state);
  });
  return true;
}

}  // namespace workload
