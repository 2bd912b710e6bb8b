// The build machine's own processor as the judge: the same 8- and 16-bit
// instruction runs on the host through inline assembly, and the core must
// give the same result and the same architecturally defined flags.
//
// Where the core differs from the host on purpose, the flags are not
// compared: undefined flags (AF after logic and shifts, SF/ZF/AF/PF after
// multiplication, OF after multi-bit shifts and rotates, CF after a shift by
// the operand width or more). The host masks 8- and 16-bit shift counts to
// five bits exactly as this core does (the original 8086 did not).
#include <random>

#include "cpu_fixture.h"

using namespace cputest;

#if defined(__x86_64__)

namespace {

// Runs single instructions on the host processor and on the emulated core from matching operands,
// then reports where results or flags differ. The host side is a set of small assembly functions,
// and the tables pair them with the core's encoding and a Kind that tells Compare which flags
// count. A test resets the machine and places the code at CS:IP, and Compare then reloads the
// core's global registers and rewinds IP for each operand pair. Multiplication by an immediate and
// byte division have their own loops, because one changes its code bytes on each pass and the
// other must predict faults.
constexpr uint16_t kSix = kFOF | kFSF | kFZF | kFAF | kFPF | kFCF;

// Register state after one host instruction. The flags are the low 16 bits of RFLAGS, whose
// arithmetic flags sit at the same bit positions as in the 16-bit FLAGS word, so they compare
// directly with the core's. DX carries the high half of a word multiplication and otherwise comes
// back as it was passed in.
struct HostOut {
  uint16_t ax, dx, flags;
};
using HostFn = HostOut (*)(uint16_t ax, uint16_t cx, uint16_t dx, bool cin);

// This file is built without the red zone, so the push/pop pairs below do
// not clobber locals kept under the stack pointer.
#define HOST_OP(name, insn)                                               \
  HostOut name(uint16_t ax, uint16_t cx, uint16_t dx, bool cin) {         \
    uint64_t f = cin ? 1 : 0;                                             \
    asm volatile("pushq %[f]\n\tpopfq\n\t" insn "\n\tpushfq\n\tpopq %[f]" \
                 : "+a"(ax), "+d"(dx), [f] "+r"(f)                        \
                 : "c"(cx)                                                \
                 : "cc", "memory");                                       \
    return {ax, dx, static_cast<uint16_t>(f)};                            \
  }

// Each line expands to a function of type HostFn that loads AX, CX, DX and the carry, runs the
// instruction and captures the flags right after it. Registers are written with a doubled percent
// sign because extended assembly reserves the single one for operands. Byte forms touch only AL
// unless they multiply or divide, so AH comes back as given.
HOST_OP(HAdd8, "addb %%cl, %%al")
HOST_OP(HOr8, "orb %%cl, %%al")
HOST_OP(HAdc8, "adcb %%cl, %%al")
HOST_OP(HSbb8, "sbbb %%cl, %%al")
HOST_OP(HAnd8, "andb %%cl, %%al")
HOST_OP(HSub8, "subb %%cl, %%al")
HOST_OP(HXor8, "xorb %%cl, %%al")
HOST_OP(HCmp8, "cmpb %%cl, %%al")
HOST_OP(HTest8, "testb %%cl, %%al")
HOST_OP(HNeg8, "negb %%al")
HOST_OP(HNot8, "notb %%al")
HOST_OP(HInc8, "incb %%al")
HOST_OP(HDec8, "decb %%al")
HOST_OP(HMul8, "mulb %%cl")
HOST_OP(HImul8, "imulb %%cl")
HOST_OP(HRol8, "rolb %%cl, %%al")
HOST_OP(HRor8, "rorb %%cl, %%al")
HOST_OP(HRcl8, "rclb %%cl, %%al")
HOST_OP(HRcr8, "rcrb %%cl, %%al")
HOST_OP(HShl8, "shlb %%cl, %%al")
HOST_OP(HShr8, "shrb %%cl, %%al")
HOST_OP(HSar8, "sarb %%cl, %%al")
HOST_OP(HAdd16, "addw %%cx, %%ax")
HOST_OP(HOr16, "orw %%cx, %%ax")
HOST_OP(HAdc16, "adcw %%cx, %%ax")
HOST_OP(HSbb16, "sbbw %%cx, %%ax")
HOST_OP(HAnd16, "andw %%cx, %%ax")
HOST_OP(HSub16, "subw %%cx, %%ax")
HOST_OP(HXor16, "xorw %%cx, %%ax")
HOST_OP(HCmp16, "cmpw %%cx, %%ax")
HOST_OP(HTest16, "testw %%cx, %%ax")
HOST_OP(HNeg16, "negw %%ax")
HOST_OP(HNot16, "notw %%ax")
HOST_OP(HInc16, "incw %%ax")
HOST_OP(HDec16, "decw %%ax")
HOST_OP(HMul16, "mulw %%cx")
HOST_OP(HImul16, "imulw %%cx")
HOST_OP(HImul2op16, "imulw %%cx, %%ax")
HOST_OP(HRol16, "rolw %%cl, %%ax")
HOST_OP(HRor16, "rorw %%cl, %%ax")
HOST_OP(HRcl16, "rclw %%cl, %%ax")
HOST_OP(HRcr16, "rcrw %%cl, %%ax")
HOST_OP(HShl16, "shlw %%cl, %%ax")
HOST_OP(HShr16, "shrw %%cl, %%ax")
HOST_OP(HSar16, "sarw %%cl, %%ax")
HOST_OP(HDiv8, "divb %%cl")
HOST_OP(HIdiv8, "idivb %%cl")

enum class Kind { kArith, kLogic, kUnchanged, kMul, kRotate, kShift };
// One table row: the same operation in two forms, as bytes for the core and as a host function. A
// wrong kind either compares undefined flags or hides a real difference, and width also sets the
// shift count from which CF is ignored. With twoOperands false, the byte test runs only b = 0,
// since the instruction ignores CL.
struct Op {
  const char* name;
  std::vector<uint8_t> code;  // the core's encoding on AL/AX and CL/CX
  HostFn host;
  Kind kind;
  unsigned width;
  bool twoOperands;
};

// Compares one run; returns false (after reporting) on a difference.
bool Compare(const Op& op, uint16_t a, uint16_t b, bool cin) {
  // Byte operations get marker values in the upper halves, 0x55 in AH and 0xAA in CH, and DX
  // starts as 0x1234. A core that writes outside its operand therefore shows up as a difference.
  const uint16_t mask = op.width == 8 ? 0x00FF : 0xFFFF;
  const bool wideResult = op.kind == Kind::kMul;  // AX (byte) or DX:AX (word)
  // Host.
  const uint16_t hostAx = op.width == 8 ? static_cast<uint16_t>(0x5500 | (a & 0xFF)) : a;
  const HostOut h =
      op.host(hostAx, op.width == 8 ? static_cast<uint16_t>(0xAA00 | (b & 0xFF)) : b, 0x1234, cin);
  // Core.
  CpuRegisters[kRIP] = kStart;
  // The core starts from the same AX, CX and DX as the host. ExecuteInstruction(nullptr) fetches
  // from CS:IP, so the caller must have placed op.code at kStart already.
  CpuRegisters[kRAX] = hostAx;
  CpuRegisters[kRCX] = op.width == 8 ? static_cast<uint16_t>(0xAA00 | (b & 0xFF)) : b;
  CpuRegisters[kRDX] = 0x1234;
  // Apart from CF, the arithmetic flags start clear, as they do on the host. NOT, or a shift by
  // zero, must leave them that way.
  CpuRegisters[kRFLAGS] = static_cast<uint16_t>(0x0002 | (cin ? kFCF : 0));
  if (ExecuteInstruction(nullptr) != scNone) {
    ADD_FAILURE() << op.name << ": status " << CpuStatus;
    return false;
  }
  // The effective shift count, used only to choose the flags to compare. For SHL8 with b = 0x29 it
  // is 9: AF, OF and CF drop out and SF, ZF and PF remain. With b = 0x20 it is 0, so all six flags
  // are compared and must still hold their starting values.
  const unsigned count = b & 0x1F;
  uint16_t flagMask = kSix;
  switch (op.kind) {
    case Kind::kArith:
    case Kind::kUnchanged: break;
    case Kind::kLogic: flagMask &= ~kFAF; break;
    case Kind::kMul: flagMask = kFCF | kFOF; break;
    case Kind::kRotate:
      if (count != 0 && count != 1) flagMask &= ~kFOF;
      break;
    case Kind::kShift:
      if (count != 0) flagMask &= ~kFAF;
      if (count > 1) flagMask &= ~kFOF;
      if (count >= op.width) flagMask &= ~kFCF;
      break;
  }
  bool ok = (CpuRegisters[kRFLAGS] & flagMask) == (h.flags & flagMask);
  // A multiplication is compared on full AX and DX. For the byte form that also proves DX was left
  // alone, because the host returns its 0x1234 unchanged.
  if (wideResult) {
    ok = ok && CpuRegisters[kRAX] == h.ax && CpuRegisters[kRDX] == h.dx;
  } else {
    // The full AX comparison covers AH in byte operations, and DX must still hold its starting
    // value.
    ok = ok && (CpuRegisters[kRAX] & mask) == (h.ax & mask) && CpuRegisters[kRAX] == h.ax &&
         CpuRegisters[kRDX] == 0x1234;
  }
  if (!ok) {
    ADD_FAILURE() << std::hex << op.name << " a=" << a << " b=" << b << " cin=" << cin
                  << ": core AX=" << CpuRegisters[kRAX] << " DX=" << CpuRegisters[kRDX]
                  << " FLAGS=" << CpuRegisters[kRFLAGS] << "; host AX=" << h.ax << " DX=" << h.dx
                  << " FLAGS=" << h.flags << " (compared " << flagMask << ")";
  }
  return ok;
}

// In two-operand rows the ModRM byte 0xC8 means register form, source CL, destination AL. In the
// group opcodes 0xF6, 0xFE and 0xD2 the middle field selects the operation instead: 0xE1 after
// 0xF6 is field 4, MUL, with CL as its operand. Field 6 of the shift group is checked against the
// host's SHL.
const Op kByteOps[] = {
    {"ADD8", {0x00, 0xC8}, HAdd8, Kind::kArith, 8, true},
    {"OR8", {0x08, 0xC8}, HOr8, Kind::kLogic, 8, true},
    {"ADC8", {0x10, 0xC8}, HAdc8, Kind::kArith, 8, true},
    {"SBB8", {0x18, 0xC8}, HSbb8, Kind::kArith, 8, true},
    {"AND8", {0x20, 0xC8}, HAnd8, Kind::kLogic, 8, true},
    {"SUB8", {0x28, 0xC8}, HSub8, Kind::kArith, 8, true},
    {"XOR8", {0x30, 0xC8}, HXor8, Kind::kLogic, 8, true},
    {"CMP8", {0x38, 0xC8}, HCmp8, Kind::kArith, 8, true},
    {"TEST8", {0x84, 0xC8}, HTest8, Kind::kLogic, 8, true},
    {"NEG8", {0xF6, 0xD8}, HNeg8, Kind::kArith, 8, false},
    {"NOT8", {0xF6, 0xD0}, HNot8, Kind::kUnchanged, 8, false},
    {"INC8", {0xFE, 0xC0}, HInc8, Kind::kArith, 8, false},
    {"DEC8", {0xFE, 0xC8}, HDec8, Kind::kArith, 8, false},
    {"MUL8", {0xF6, 0xE1}, HMul8, Kind::kMul, 8, true},
    {"IMUL8", {0xF6, 0xE9}, HImul8, Kind::kMul, 8, true},
    {"ROL8", {0xD2, 0xC0}, HRol8, Kind::kRotate, 8, true},
    {"ROR8", {0xD2, 0xC8}, HRor8, Kind::kRotate, 8, true},
    {"RCL8", {0xD2, 0xD0}, HRcl8, Kind::kRotate, 8, true},
    {"RCR8", {0xD2, 0xD8}, HRcr8, Kind::kRotate, 8, true},
    {"SHL8", {0xD2, 0xE0}, HShl8, Kind::kShift, 8, true},
    {"SHR8", {0xD2, 0xE8}, HShr8, Kind::kShift, 8, true},
    {"SHL8 (/6)", {0xD2, 0xF0}, HShl8, Kind::kShift, 8, true},
    {"SAR8", {0xD2, 0xF8}, HSar8, Kind::kShift, 8, true},
};
// The word rows use the same ModRM layout on AX and CX, with shift counts still taken from CL. INC
// takes the one-byte form and DEC the group form, so both encodings get exercised.
const Op kWordOps[] = {
    {"ADD16", {0x01, 0xC8}, HAdd16, Kind::kArith, 16, true},
    {"OR16", {0x09, 0xC8}, HOr16, Kind::kLogic, 16, true},
    {"ADC16", {0x11, 0xC8}, HAdc16, Kind::kArith, 16, true},
    {"SBB16", {0x19, 0xC8}, HSbb16, Kind::kArith, 16, true},
    {"AND16", {0x21, 0xC8}, HAnd16, Kind::kLogic, 16, true},
    {"SUB16", {0x29, 0xC8}, HSub16, Kind::kArith, 16, true},
    {"XOR16", {0x31, 0xC8}, HXor16, Kind::kLogic, 16, true},
    {"CMP16", {0x39, 0xC8}, HCmp16, Kind::kArith, 16, true},
    {"TEST16", {0x85, 0xC8}, HTest16, Kind::kLogic, 16, true},
    {"NEG16", {0xF7, 0xD8}, HNeg16, Kind::kArith, 16, false},
    {"NOT16", {0xF7, 0xD0}, HNot16, Kind::kUnchanged, 16, false},
    {"INC16", {0x40}, HInc16, Kind::kArith, 16, false},
    {"DEC16 (FF /1)", {0xFF, 0xC8}, HDec16, Kind::kArith, 16, false},
    {"MUL16", {0xF7, 0xE1}, HMul16, Kind::kMul, 16, true},
    {"IMUL16", {0xF7, 0xE9}, HImul16, Kind::kMul, 16, true},
    {"ROL16", {0xD3, 0xC0}, HRol16, Kind::kRotate, 16, true},
    {"ROR16", {0xD3, 0xC8}, HRor16, Kind::kRotate, 16, true},
    {"RCL16", {0xD3, 0xD0}, HRcl16, Kind::kRotate, 16, true},
    {"RCR16", {0xD3, 0xD8}, HRcr16, Kind::kRotate, 16, true},
    {"SHL16", {0xD3, 0xE0}, HShl16, Kind::kShift, 16, true},
    {"SHR16", {0xD3, 0xE8}, HShr16, Kind::kShift, 16, true},
    {"SAR16", {0xD3, 0xF8}, HSar16, Kind::kShift, 16, true},
};

// Exhaustive: 256 x 256 x 2 = 131072 runs for a two-operand row and 512 for the others. Placing
// the code once per row is enough, since these instructions write registers only. The failure
// limit is tested between values of a, so the current row of b values is finished first.
TEST_F(CpuTest, ByteOperationsMatchTheHost) {
  for (const Op& op : kByteOps) {
    ResetMachine();
    Place(op.code);
    unsigned failures = 0;
    for (unsigned a = 0; a < 256 && failures < 5; ++a)
      for (unsigned b = 0; b < (op.twoOperands ? 256u : 1u); ++b)
        for (int cin = 0; cin < 2; ++cin)
          if (!Compare(op, static_cast<uint16_t>(a), static_cast<uint16_t>(b), cin)) ++failures;
  }
}

TEST_F(CpuTest, WordOperationsMatchTheHost) {
  // The fixed seed gives the same operand pairs on every run, so a reported difference can be
  // reproduced.
  std::mt19937 rng(86);
  for (const Op& op : kWordOps) {
    ResetMachine();
    Place(op.code);
    const bool shift = op.kind == Kind::kRotate || op.kind == Kind::kShift;
    unsigned failures = 0;
    // Edge operands against each other, then random pairs.
    const uint16_t edges[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0x8001,
                              0xFFFF, 0x00FF, 0x0100, 0x0F0F, 0xF0F0};
    for (uint16_t a : edges)
      for (uint16_t b : edges)
        for (int cin = 0; cin < 2; ++cin)
          if (!Compare(op, a, b, cin) && ++failures > 5) break;
    // Failures from the edge operands count here too, so an operation that already failed five
    // times skips the random pairs.
    for (int i = 0; i < 40000 && failures < 5; ++i) {
      const auto a = static_cast<uint16_t>(rng());
      // Shift counts run from 0 to 63 to cross the five-bit mask: 33 must act as 1.
      const auto b = static_cast<uint16_t>(shift ? rng() % 64 : rng());
      if (!Compare(op, a, b, (rng() & 1) != 0)) ++failures;
    }
  }
}

// IMUL r16, r/m16, imm16 against the host's two-operand IMUL.
TEST_F(CpuTest, ImulImmediateMatchesTheHost) {
  std::mt19937 rng(186);
  unsigned failures = 0;
  for (int i = 0; i < 20000 && failures < 5; ++i) {
    const auto a = static_cast<uint16_t>(rng());
    const auto b = static_cast<uint16_t>(rng());
    // The first operand becomes the core's immediate and the second its CX. The core's AX is not
    // loaded, because this form only writes it.
    const HostOut h = HImul2op16(a, b, 0, false);
    CpuRegisters[kRIP] = kStart;
    CpuRegisters[kRCX] = b;
    CpuRegisters[kRFLAGS] = 0;
    // The immediate is part of the code, low byte first, so the instruction is placed anew on each
    // pass. Place writes at CS:IP, which is why IP is rewound beforehand.
    Place({0x69, 0xC1, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8)});  // IMUL AX,CX,a
    ASSERT_EQ(ExecuteInstruction(nullptr), scNone);
    // Only CF and OF are defined after a multiplication.
    if (CpuRegisters[kRAX] != h.ax ||
        (CpuRegisters[kRFLAGS] & (kFCF | kFOF)) != (h.flags & (kFCF | kFOF))) {
      ++failures;
      ADD_FAILURE() << std::hex << a << " x " << b << ": core " << CpuRegisters[kRAX] << "/"
                    << CpuRegisters[kRFLAGS] << " host " << h.ax << "/" << h.flags;
    }
  }
}

// Byte DIV and IDIV results against the host, on every divisor for a spread
// of dividends; the host never sees a dividing case that would fault, the
// core must report those as divide errors.
TEST_F(CpuTest, ByteDivisionMatchesTheHost) {
  for (const bool isSigned : {false, true}) {
    ResetMachine();
    Place({0xF6, static_cast<uint8_t>(isSigned ? 0xF9 : 0xF1)});  // DIV/IDIV CL
    unsigned failures = 0;
    // The step of 13 spreads about five thousand dividends over the whole 16-bit range, each tried
    // with all 256 divisors.
    for (unsigned n = 0; n < 0x10000 && failures < 5; n += 13) {
      for (unsigned d = 0; d < 256; ++d) {
        bool faults;
        if (isSigned) {
          const int sn = static_cast<int16_t>(n), sd = static_cast<int8_t>(d);
          // The zero test comes first so that this expression never divides by zero itself. The
          // quotient is computed as int, so one too large for AL is seen rather than truncated. In
          // the unsigned branch, 3328 / 13 = 256 faults, while 3328 / 14 = 237 fits.
          faults = sd == 0 || sn / sd < -128 || sn / sd > 127;
        } else {
          faults = d == 0 || n / d > 0xFF;
        }
        CpuRegisters[kRIP] = kStart;
        CpuRegisters[kRAX] = static_cast<uint16_t>(n);
        CpuRegisters[kRCX] = static_cast<uint16_t>(d);
        const uint16_t status = ExecuteInstruction(nullptr);
        if (faults) {
          // A divide error must leave the dividend in AX intact.
          if (status != scZeroDivide || CpuRegisters[kRAX] != n) {
            ++failures;
            ADD_FAILURE() << std::hex << n << "/" << d << " should stop with a divide error";
          }
          continue;
        }
        // Reached only when the quotient fits, because a faulting division on the host would raise
        // a processor exception and end the test program.
        const HostOut h = (isSigned ? HIdiv8 : HDiv8)(static_cast<uint16_t>(n),
                                                      static_cast<uint16_t>(d), 0, false);
        // AL holds the quotient and AH the remainder, so one comparison checks both: 3328 / 14
        // gives 0x0AED unsigned. Flags are left out because division leaves them undefined.
        if (status != scNone || CpuRegisters[kRAX] != h.ax) {
          ++failures;
          ADD_FAILURE() << std::hex << n << "/" << d << ": core " << CpuRegisters[kRAX] << " host "
                        << h.ax;
        }
      }
    }
  }
}

}  // namespace

#endif  // __x86_64__
