// Processor state, instruction dispatch, ModRM decoding, prefixes and the
// interrupt entry.
#include "cpu/cpu.h"
#include "cpu/cpu_internal.h"
#include "cpu/handlers.h"

// Holds the processor's global state and runs one instruction per call. ExecuteInstruction clears
// the status, fetches the code bytes if the caller gave none, and dispatches on the first byte
// through OpcodeTable. A prefix byte lands in OpPrefix, which records it in PrefixState and
// dispatches a second time, so handlers find their overrides there. EnterInterrupt works on the
// same registers, through the stack.
CpuRegisterFile CpuRegisters{};
uint16_t CpuStatus = scNone;
uint8_t HaltFlag = 0;
uint8_t InterruptShadow = 0;
CpuPrefixState PrefixState{};

namespace cpu86 {

namespace {
constexpr uint8_t ParityOf(unsigned v) {
  unsigned bits = 0;
  // Counts the set bits of the low byte: 0x03 has two, giving kFPF, while 0x01 has one, giving 0.
  for (unsigned i = 0; i < 8; ++i) bits += (v >> i) & 1;
  return (bits & 1) ? 0 : static_cast<uint8_t>(kFPF);
}
struct ParityTableBuilder {
  uint8_t t[256];
  constexpr ParityTableBuilder() : t{} {
    for (unsigned i = 0; i < 256; ++i) t[i] = ParityOf(i);
  }
};
constexpr ParityTableBuilder kParity{};

}  // namespace

const uint8_t ParityTable[256] = {
#define P4(i) kParity.t[i], kParity.t[i + 1], kParity.t[i + 2], kParity.t[i + 3]
#define P16(i) P4(i), P4(i + 4), P4(i + 8), P4(i + 12)
#define P64(i) P16(i), P16(i + 16), P16(i + 32), P16(i + 48)
    P64(0), P64(64), P64(128), P64(192)
#undef P64
#undef P16
#undef P4
};

void OpPrefix(Code c) {
  unsigned consumed = 0;
  for (;;) {
    const uint8_t b = c[0];
    switch (PrefixKindOf(b)) {
      case kPkLock: PrefixState.Lock = b; break;
      case kPkRepeat: PrefixState.Repeat = b; break;
      default: PrefixState.Segment = b; break;
    }
    AdvanceIP(1);
    ++consumed;
    // Fresh bytes for what follows: the handler after a prefix run must see
    // its ten guaranteed bytes too.
    c = MemifCodePointer(CpuRegisters[kRCS], CpuRegisters[kRIP]);
    if (CpuStatus != scNone) break;
    if (!IsPrefixByte(c[0])) {
      OpcodeTable[c[0]](c);
      break;
    }
    // Reached only when yet another prefix follows, so a run of exactly kMaxPrefixes still
    // executes its instruction.
    if (consumed == kMaxPrefixes) {
      CpuStatus = scIllegalOperand;
      break;
    }
  }
  // Every exit from the loop passes here, errors included, so no override leaks into the next
  // instruction.
  PrefixState = CpuPrefixState{};
}

void OpUndefined(Code) {
  AdvanceIP(1);
  CpuStatus = scIllegalOperand;
}

}  // namespace cpu86

using namespace cpu86;

uint16_t ExecuteInstruction(const uint8_t* code) {
  CpuStatus = scNone;
  if (HaltFlag) return scNone;
  if (code == nullptr) {
    code = MemifCodePointer(CpuRegisters[kRCS], CpuRegisters[kRIP]);
    // A failed fetch ends the call before dispatch, with IP unmoved.
    if (CpuStatus != scNone) return CpuStatus;
  }
  OpcodeTable[code[0]](code);
  return CpuStatus;
}

void DecodeModRm(const uint8_t* code, unsigned kind, ModRmOperand& out) {
  DecodeModRmInline(code, kind, out);
}

void EnterInterrupt(uint8_t vector) {
  Push(CpuRegisters[kRFLAGS]);
  Push(CpuRegisters[kRCS]);
  Push(CpuRegisters[kRIP]);
  // Vector 0x21 gives 0x84: IP comes from 0000:0084 and CS from 0000:0086.
  const uint16_t at = static_cast<uint16_t>(vector * 4);
  CpuRegisters[kRCS] = MemifReadWord(static_cast<uint16_t>(at + 2), 0);
  CpuRegisters[kRIP] = MemifReadWord(at, 0);
  CpuRegisters[kRFLAGS] &= static_cast<uint16_t>(~(kFIF | kFTF));
}

void ResetCpuState() {
  CpuRegisters.fill(0);
  CpuStatus = scNone;
  HaltFlag = 0;
  InterruptShadow = 0;
  PrefixState = CpuPrefixState{};
}
