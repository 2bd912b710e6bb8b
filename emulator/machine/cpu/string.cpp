// String instructions with their repeat prefixes, and port I/O. A repeated
// string instruction runs to completion inside one call; CX is decremented
// before each element and tested before each one.
#include "cpu/cpu_internal.h"
#include "cpu/handlers.h"
#include "ioport.h"

namespace cpu86 {

namespace {
// DF picks the direction. The backward step is a two's-complement word, 0xFFFF for bytes and
// 0xFFFE for words, so that StepIndex can add it like a forward one.
template <unsigned W>
inline uint16_t Step() {
  return FlagSet(kFDF) ? static_cast<uint16_t>(-static_cast<int>(W / 8))
                       : static_cast<uint16_t>(W / 8);
}
// The cast keeps the index in 16 bits, so it wraps inside its segment: 0xFFFF plus 1 gives 0, and
// 0 plus the backward step 0xFFFF gives 0xFFFF.
inline void StepIndex(unsigned index, uint16_t step) {
  CpuRegisters[index] = static_cast<uint16_t>(CpuRegisters[index] + step);
}
// The accumulator: AL (byte index) or AX (word index), both 0.
template <unsigned W>
constexpr unsigned Acc = W == 8 ? unsigned{kBAL} : unsigned{kRAX};
template <unsigned W>
inline uint16_t ReadMem(uint16_t offset, uint16_t segment) {
  if constexpr (W == 8)
    return MemifReadByte(offset, segment);
  else
    return MemifReadWord(offset, segment);
}
template <unsigned W>
inline void WriteMem(uint16_t offset, uint16_t segment, uint16_t value) {
  if constexpr (W == 8)
    MemifWriteByte(offset, segment, static_cast<uint8_t>(value));
  else
    MemifWriteWord(offset, segment, value);
}

// Runs `element` once, or while CX != 0 under either repeat prefix.
template <typename Element>
inline void Repeat(Element element) {
  // Without a prefix CX is neither tested nor changed. With one, a CX of 0 runs no element at all.
  if (!PrefixState.Repeat) {
    element();
    return;
  }
  while (CpuRegisters[kRCX] != 0) {
    --CpuRegisters[kRCX];
    element();
  }
}
// CMPS and SCAS: REPE stops when ZF is clear, REPNE when it is set.
template <typename Element>
inline void RepeatCompare(Element element) {
  // The value is kept, not just tested, because RepeatCompareEnds needs it to tell REPE from
  // REPNE.
  const uint8_t rep = PrefixState.Repeat;
  if (!rep) {
    element();
    return;
  }
  while (CpuRegisters[kRCX] != 0) {
    --CpuRegisters[kRCX];
    element();
    // The test follows the element, so CX and the indexes already count the element that ends the
    // run. REPNE SCASB with CX = 5 and a match on the third byte leaves CX = 2 and DI one past the
    // match. With CX = 0 on entry no comparison runs and the old flags stay.
    if (RepeatCompareEnds(rep, FlagSet(kFZF))) break;
  }
}

template <unsigned W>
void Movs() {
  AdvanceIP(1);
  // A segment override replaces DS for the source only. The destination segment is read straight
  // from ES, which no prefix changes.
  const uint16_t src = ResolveSegment(CpuRegisters[kRDS]);
  const uint16_t es = CpuRegisters[kRES];
  const uint16_t step = Step<W>();
  Repeat([&] {
    // Each element is read and written before the next one starts, so overlapping moves propagate.
    // With DS = ES, DF clear, DI = SI + 1 and CX = 3, REP MOVSB copies the first byte into the
    // three that follow it.
    WriteMem<W>(CpuRegisters[kRDI], es, ReadMem<W>(CpuRegisters[kRSI], src));
    StepIndex(kRSI, step);
    StepIndex(kRDI, step);
  });
}
template <unsigned W>
void Cmps() {
  AdvanceIP(1);
  const uint16_t src = ResolveSegment(CpuRegisters[kRDS]);
  const uint16_t es = CpuRegisters[kRES];
  const uint16_t step = Step<W>();
  RepeatCompare([&] {
    const uint32_t a = ReadMem<W>(CpuRegisters[kRSI], src);
    const uint32_t b = ReadMem<W>(CpuRegisters[kRDI], es);
    uint16_t f;
    // The source element is the left operand: 0x10 at SI against 0x20 at DI borrows and sets CF.
    // The difference itself is dropped.
    SubFlags<W>(a, b, 0, f);
    MergeFlags(f, kFlagsArith);
    StepIndex(kRSI, step);
    StepIndex(kRDI, step);
  });
}
template <unsigned W>
void Stos() {
  AdvanceIP(1);
  const uint16_t es = CpuRegisters[kRES];
  const uint16_t step = Step<W>();
  // One read before the loop is enough, since no element changes the accumulator.
  const uint16_t value = ReadReg<W>(Acc<W>);
  Repeat([&] {
    WriteMem<W>(CpuRegisters[kRDI], es, value);
    StepIndex(kRDI, step);
  });
}
// LODS ignores a repeat prefix: one element, CX untouched.
template <unsigned W>
void Lods() {
  AdvanceIP(1);
  const uint16_t src = ResolveSegment(CpuRegisters[kRDS]);
  // No flags are merged here; the accumulator, SI and IP are what the instruction changes.
  WriteReg<W>(Acc<W>, ReadMem<W>(CpuRegisters[kRSI], src));
  StepIndex(kRSI, Step<W>());
}
template <unsigned W>
void Scas() {
  AdvanceIP(1);
  const uint16_t es = CpuRegisters[kRES];
  const uint16_t step = Step<W>();
  RepeatCompare([&] {
    uint16_t f;
    // The accumulator is the left operand, so AL = 5 against a memory byte of 7 sets CF.
    SubFlags<W>(ReadReg<W>(Acc<W>), ReadMem<W>(CpuRegisters[kRDI], es), 0, f);
    MergeFlags(f, kFlagsArith);
    StepIndex(kRDI, step);
  });
}
template <unsigned W>
void Ins() {
  AdvanceIP(1);
  const uint16_t es = CpuRegisters[kRES];
  const uint16_t step = Step<W>();
  Repeat([&] {
    const uint16_t port = CpuRegisters[kRDX];
    // Both calls compile for either width, but the conditional runs just one, so an element makes
    // a single port access of its own size.
    const uint16_t value = W == 8 ? ReadIOPort(port) : ReadIOPortWord(port);
    WriteMem<W>(CpuRegisters[kRDI], es, value);
    StepIndex(kRDI, step);
  });
}
// Every element goes through Memif, so a port write that remaps memory is
// seen by the next element's read.
template <unsigned W>
void Outs() {
  AdvanceIP(1);
  const uint16_t src = ResolveSegment(CpuRegisters[kRDS]);
  const uint16_t step = Step<W>();
  Repeat([&] {
    const uint16_t value = ReadMem<W>(CpuRegisters[kRSI], src);
    if constexpr (W == 8)
      WriteIOPort(CpuRegisters[kRDX], static_cast<uint8_t>(value));
    else
      WriteIOPortWord(CpuRegisters[kRDX], value);
    StepIndex(kRSI, step);
  });
  // Set once after the whole run, also when CX was 0 and nothing was written. The plain OUT
  // handlers below set it too; INS and IN do not.
  InterruptShadow = 1;
}
}  // namespace

void OpMovsb(Code) {
  Movs<8>();
}
void OpMovsw(Code) {
  Movs<16>();
}
void OpCmpsb(Code) {
  Cmps<8>();
}
void OpCmpsw(Code) {
  Cmps<16>();
}
void OpStosb(Code) {
  Stos<8>();
}
void OpStosw(Code) {
  Stos<16>();
}
void OpLodsb(Code) {
  Lods<8>();
}
void OpLodsw(Code) {
  Lods<16>();
}
void OpScasb(Code) {
  Scas<8>();
}
void OpScasw(Code) {
  Scas<16>();
}
void OpInsb(Code) {
  Ins<8>();
}
void OpInsw(Code) {
  Ins<16>();
}
void OpOutsb(Code) {
  Outs<8>();
}
void OpOutsw(Code) {
  Outs<16>();
}

// The port is the byte after the opcode, so the immediate forms reach ports 0 to 255 and are two
// bytes long. IP is advanced before the port is accessed.
void OpInALIb(Code c) {
  AdvanceIP(2);
  ByteRegister(kBAL) = ReadIOPort(c[1]);
}
void OpInAXIb(Code c) {
  AdvanceIP(2);
  CpuRegisters[kRAX] = ReadIOPortWord(c[1]);
}
void OpOutIbAL(Code c) {
  AdvanceIP(2);
  WriteIOPort(c[1], ByteRegister(kBAL));
  InterruptShadow = 1;
}
void OpOutIbAX(Code c) {
  AdvanceIP(2);
  WriteIOPortWord(c[1], CpuRegisters[kRAX]);
  InterruptShadow = 1;
}
// The DX forms take the full 16-bit port number from the register and are one byte long.
void OpInALDX(Code) {
  AdvanceIP(1);
  ByteRegister(kBAL) = ReadIOPort(CpuRegisters[kRDX]);
}
void OpInAXDX(Code) {
  AdvanceIP(1);
  CpuRegisters[kRAX] = ReadIOPortWord(CpuRegisters[kRDX]);
}
void OpOutDXAL(Code) {
  AdvanceIP(1);
  WriteIOPort(CpuRegisters[kRDX], ByteRegister(kBAL));
  InterruptShadow = 1;
}
void OpOutDXAX(Code) {
  AdvanceIP(1);
  WriteIOPortWord(CpuRegisters[kRDX], CpuRegisters[kRAX]);
  InterruptShadow = 1;
}

}  // namespace cpu86
