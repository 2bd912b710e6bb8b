// The TK5502 processor core: an 8086 with the 80186 additions (PUSHA, POPA,
// BOUND, PUSH immediate, IMUL with an immediate, INS, OUTS, ENTER, LEAVE and
// shifts by an immediate count). No cycle counting: time is the peripheral
// tick's business, called by the run loops after every instruction.
//
// All processor state is process-wide and read and written directly by the
// instruction handlers, the interrupt controller, the run control, the
// register window and the memory-break prediction. Everything runs on the
// GUI thread between instructions; there are no locks.
//
// Every memory access goes through the Memif functions (memif.h) and every
// port access through the port functions (ioport.h); the core defines
// neither, so it links against the memory manager in the emulator and against
// a flat test memory in its own tests.
#pragma once
#include <array>
#include <bit>
#include <cstdint>

#include "cpu/prefixes.h"
#include "cpu/registers.h"

static_assert(std::endian::native == std::endian::little,
              "byte registers are addressed as the halves of little-endian words");

// ---------------------------------------------------------------------------
// Register file (cpu/registers.h: the order, the byte halves, the names).
using CpuRegisterFile = std::array<uint16_t, kCpuRegisterCount>;
extern CpuRegisterFile CpuRegisters;

inline uint8_t* CpuByteRegisters() {
  return reinterpret_cast<uint8_t*>(CpuRegisters.data());
}
inline uint8_t& ByteRegister(unsigned byteIndex) {
  return CpuByteRegisters()[byteIndex];
}

// FLAGS bits. FLAGS is a plain word: POPF and IRET load all sixteen bits,
// PUSHF and interrupt entry store all sixteen, no bit is forced. TF is kept
// but never traps.
enum CpuFlag : uint16_t {
  kFCF = 0x0001,
  kFPF = 0x0004,
  kFAF = 0x0010,
  kFZF = 0x0040,
  kFSF = 0x0080,
  kFTF = 0x0100,
  kFIF = 0x0200,
  kFDF = 0x0400,
  kFOF = 0x0800,
};
// Merge masks: the arithmetic families, INC/DEC (carry kept), and rotates.
constexpr uint16_t kFlagsArith = 0x08D5;
constexpr uint16_t kFlagsIncDec = 0x08D4;
constexpr uint16_t kFlagsRotate = 0x0801;

// ---------------------------------------------------------------------------
// Status of the last ExecuteInstruction. Reset to scNone at the start of every
// call and nowhere else. A status is produced after the instruction has moved
// IP (past the whole instruction, or one byte for undefined opcodes and the
// coprocessor escapes); none of them enters an interrupt vector.
enum StopCode : uint16_t {
  scNone = 0,            // executed (or halted: nothing executed)
  scIllegalOperand = 2,  // undefined opcode or group member, register where memory is needed
  scCoProcessor = 3,     // WAIT and ESC
  scZeroDivide = 4,      // DIV/IDIV by zero or quotient out of range
  scBound = 5,           // BOUND index outside its bounds
  scIllegalIO = 6,       // memory-control port value refused (set by the memory manager)
};
extern uint16_t CpuStatus;

// Set by HLT; while set ExecuteInstruction does nothing and returns scNone.
// Cleared by the interrupt controller, the resets and the run control.
extern uint8_t HaltFlag;

// Set to 1 by STI, POPF, IRET, OUT and OUTS (whether or not anything changed).
// The next peripheral tick does nothing but clear it, so no interrupt is taken
// right after these instructions. MOV SS and POP SS do not set it.
extern uint8_t InterruptShadow;

// Prefixes of the instruction being executed (prefixes.h); all 0 between
// instructions.
struct CpuPrefixState {
  uint8_t Segment;  // 0, or the segment override prefix byte
  uint8_t Repeat;   // 0, or the repeat prefix byte
  uint8_t Lock;     // 0 or the lock prefix byte
};
extern CpuPrefixState PrefixState;

// ---------------------------------------------------------------------------
// One handler per first instruction byte. A handler gets the instruction
// bytes starting at the byte that selected it (at least 10 readable), advances
// IP past the whole instruction first, then reads operands through Memif,
// computes, stores and merges flags; it reports only through the registers,
// memory and CpuStatus.
using OpcodeHandler = void (*)(const uint8_t* code);
extern const OpcodeHandler OpcodeTable[256];

// Executes exactly one instruction (with its prefixes; a repeated string
// instruction runs to completion) and returns the new CpuStatus. `code` is
// the pointer from MemifCodePointer(CS, IP), or null to fetch it here.
uint16_t ExecuteInstruction(const uint8_t* code);

// ---------------------------------------------------------------------------
// ModRM decoding.
enum ModRmKind : unsigned { kMkByte = 0, kMkWord = 1, kMkSegment = 2 };
struct ModRmOperand {
  uint16_t RegIndex;   // reg field: byte index, word index, or 8 + segment encoding
                       // (a segment field of 4-7 is taken AND 3)
  uint16_t RmIndex;    // mod = 3: rm field as a byte index (byte kind) or word index
  uint16_t Offset;     // effective address of a memory operand
  uint16_t Segment;    // its segment value, after any override
  uint8_t IsRegister;  // 1 for mod = 3
  uint16_t Length;     // opcode + ModRM + displacement: 2, 3 or 4
};
// `code` points at the opcode; the ModRM byte is code[1].
void DecodeModRm(const uint8_t* code, unsigned kind, ModRmOperand& out);

// The overriding segment register's value when a segment prefix is active,
// else `defaultSegment`.
inline uint16_t ResolveSegment(uint16_t defaultSegment) {
  const uint8_t prefix = PrefixState.Segment;
  return prefix ? CpuRegisters[kRES + SegmentOfPrefix(prefix)] : defaultSegment;
}

// FLAGS := (FLAGS AND NOT mask) OR (computed AND mask).
inline void MergeFlags(uint16_t computed, uint16_t mask) {
  CpuRegisters[kRFLAGS] =
      static_cast<uint16_t>((CpuRegisters[kRFLAGS] & ~mask) | (computed & mask));
}

// Interrupt entry shared by INT/INT3/INTO and the interrupt controller's
// dispatch: push FLAGS, CS, IP (SS:SP, through the CPU memory accesses); load
// IP and CS from 0000:4n and 0000:4n+2; clear IF and TF. Halt and OFF mode
// are the caller's business.
void EnterInterrupt(uint8_t vector);

// Puts every piece of core state back to zero: all 14 registers, CpuStatus,
// HaltFlag, InterruptShadow and PrefixState. The machine's reset values
// (CS = 0xFFFF ...) are the interrupt controller's reset; tests call this.
void ResetCpuState();
