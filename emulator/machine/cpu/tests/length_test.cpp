// Instruction lengths judged by GNU objdump's 8086/80186 decoder: for every
// defined opcode, and every ModRM byte of the ModRM opcodes, the IP advance
// of the core equals the length objdump decodes.
#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "cpu_fixture.h"

using namespace cputest;

namespace {

// Below 0x40 the opcodes repeat in rows of eight: the first four forms of a row take a ModRM byte,
// while the last four work on the accumulator with an immediate or are one-byte instructions and
// prefixes. Above that the set is irregular and is listed. An opcode wrongly left out here would
// be tried once instead of 256 times, and its ModRM byte would silently be the NOP padding.
bool HasModRm(unsigned op) {
  if (op < 0x40) return (op & 7) < 4;
  switch (op) {
    case 0x62:
    case 0x69:
    case 0x6B:
    case 0x80:
    case 0x81:
    case 0x83:
    case 0xC0:
    case 0xC1:
    case 0xC4:
    case 0xC5:
    case 0xC6:
    case 0xC7:
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
    case 0xF6:
    case 0xF7:
    case 0xFE:
    case 0xFF: return true;
    default: return op >= 0x84 && op <= 0x8F;
  }
}

// Jcc, LOOPNE, LOOPE, LOOP, JCXZ, near CALL and the two relative JMPs. Their displacement counts
// from the end of the instruction, so with a displacement of zero the target and the fall-through
// address are the same.
bool IsRelativeBranch(unsigned op) {
  return (op >= 0x70 && op <= 0x7F) || (op >= 0xE0 && op <= 0xE3) || op == 0xE8 || op == 0xE9 ||
         op == 0xEB;
}

// Forms left out, with the reason.
const char* Excluded(unsigned op, unsigned modrm) {
  // A null result means the form is compared. The caller tests the result for null and does not
  // print the text, so the strings serve as documentation.
  const unsigned reg = (modrm >> 3) & 7;
  const bool registerOperand = (modrm >> 6) == 3;
  switch (op) {
    case 0x62:
    case 0x8D:
    case 0xC4:
    case 0xC5:
      if (registerOperand)
        return "register where memory is needed: status 2 past the ModRM byte; objdump decodes one "
               "bad byte "
               "(or a VEX/EVEX prefix)";
      return nullptr;
    case 0x8F:
    case 0xC6:
    case 0xC7:
      if (reg != 0)
        return "reg field not examined here (POP / MOV immediate); objdump decodes a bad byte or "
               "XOP";
      return nullptr;
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0xF0:
    case 0xF2:
    case 0xF3: return "prefix: executes with the following instruction";
    case 0x0F:
    case 0x63:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0x82:
    case 0xD6:
    case 0xF1: return "undefined here (one byte, status 2); objdump decodes another instruction";
    case 0x9B:
    case 0xD8:
    case 0xD9:
    case 0xDA:
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF: return "coprocessor stop: IP moves one byte only";
    // CALL far, INT3 and INT appear here although they are compared after all: PushesReturn also
    // names them, and the test skips a form when it is excluded and pushes nothing.
    case 0xC2:
    case 0xC3:
    case 0xCA:
    case 0xCB:
    case 0xCF:
    case 0xEA:
    case 0x9A:
    case 0xCC:
    case 0xCD:
      return "transfer: IP is loaded, not advanced (length checked through the pushed IP where "
             "pushed)";
    case 0xF6:
    case 0xF7:
      if (reg == 1)
        return "group 3 member 1: undefined here, objdump reads it as TEST with an immediate";
      return nullptr;
    case 0xFE:
      if (reg >= 2) return "group 4 members 2-7: undefined here";
      return nullptr;
    case 0xFF:
      if (reg == 4 || reg == 5) return "indirect jump: IP is loaded";
      if (reg == 7) return "group 5 member 7: undefined here";
      if (reg == 3 && registerOperand)
        return "far call with a register operand: status 2 past the ModRM byte";
      return nullptr;
    default: return nullptr;
  }
}

// Instructions whose length shows in the IP they push rather than in IP.
bool PushesReturn(unsigned op, unsigned modrm) {
  // These load IP with a target, but the return address they push is that of the following
  // instruction. Near CALL (0xE8) is not needed here, because its zero displacement already leaves
  // IP at that address.
  if (op == 0x9A || op == 0xCC || op == 0xCD) return true;
  // In group 5, member 2 is the near call and member 3 the far call, which needs a memory operand.
  // ModRM 0xD3 has reg 2 and counts, as CALL BX; ModRM 0xDB has reg 3 with mod 3 and does not.
  if (op == 0xFF && (((modrm >> 3) & 7) == 2 || (((modrm >> 3) & 7) == 3 && (modrm >> 6) != 3)))
    return true;
  return false;
}

// One slot of the file given to objdump. The position of a case in the vector times kSlot is its
// address in the listing, so the order must not change once the file is written. For opcodes
// without a ModRM byte `modrm` is 0.
struct Case {
  unsigned op, modrm;
  std::vector<uint8_t> bytes;
};

TEST(InstructionLength, MatchesObjdump) {
  if (!HaveTool("objdump")) GTEST_SKIP() << "objdump not installed";
  // The longest form here, MOV word with a 16-bit displacement and a 16-bit immediate, takes 6
  // bytes, so 10 bytes of padding remain before the next slot.
  constexpr size_t kSlot = 16;
  std::vector<Case> cases;
  for (unsigned op = 0; op < 256; ++op) {
    const bool modrm = HasModRm(op);
    for (unsigned m = 0; m < (modrm ? 256u : 1u); ++m) {
      // Relative branches get a zero displacement so that IP lands after the
      // instruction whether or not they are taken; everything else is padded
      // with NOP bytes, on which objdump's decoding falls back into step.
      std::vector<uint8_t> b(kSlot, IsRelativeBranch(op) ? 0x00 : 0x90);
      // Puts NOPs back after the displacement, which is two bytes for near CALL and JMP and one
      // byte for the others: 0x74 gives 74 00 90 90, 0xE8 gives E8 00 00 90.
      if (IsRelativeBranch(op))
        std::fill(b.begin() + (op == 0xE8 || op == 0xE9 ? 3 : 2), b.end(), 0x90);
      b[0] = static_cast<uint8_t>(op);
      if (modrm) b[1] = static_cast<uint8_t>(m);
      cases.push_back({op, m, b});
    }
  }
  const auto dir = ScratchDir();
  ASSERT_FALSE(dir.empty());
  const auto bin = dir / "all.bin";
  {
    // The inner block closes the stream, so the bytes are flushed to disk before objdump opens the
    // file.
    std::ofstream f(bin, std::ios::binary);
    for (const auto& c : cases) f.write(reinterpret_cast<const char*>(c.bytes.data()), kSlot);
  }
  // A raw binary has no headers and is listed from address 0, so the printed addresses are file
  // offsets. -D is needed because such a file has no section marked as code.
  const std::string cmd = "objdump -D -b binary -m i8086 -M intel '" + bin.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::map<size_t, std::string> lines;  // address -> text
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    char* colon = std::strchr(buf, ':');
    // Instruction lines are indented and start with a hexadecimal address and a colon. The heading
    // line of the section starts with a digit and is dropped here; the check of `end` below drops
    // lines where something other than a number precedes the colon.
    if (!colon || buf[0] != ' ') continue;
    char* end = nullptr;
    const size_t addr = std::strtoul(buf, &end, 16);
    if (end != colon) continue;
    std::string text(colon + 1);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines[addr] = text;
  }
  pclose(p);
  std::filesystem::remove_all(dir);
  // A slot holds an instruction and its padding, so a usable listing has more lines than there are
  // cases. An empty or unparsed listing stops here.
  ASSERT_GT(lines.size(), cases.size());

  unsigned checked = 0, mismatches = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    if (Excluded(c.op, c.modrm) && !PushesReturn(c.op, c.modrm)) continue;
    const size_t at = i * kSlot;
    auto it = lines.find(at);
    ASSERT_NE(it, lines.end()) << "objdump lost step at slot " << i;
    // The map is ordered by address, so the next entry is the following decoded instruction,
    // normally the first NOP of the padding. With the slot at 0x20 and the next line at 0x23, the
    // length is 3.
    auto next = std::next(it);
    ASSERT_NE(next, lines.end());
    const size_t objdumpLength = next->first - at;

    ResetMachine();
    Place(c.bytes);
    ExecuteInstruction(nullptr);
    // HLT is among the opcodes tried, so the flag is lowered again before the next case.
    HaltFlag = 0;
    // The cast keeps the difference in 16 bits, the width of IP.
    const unsigned ours = PushesReturn(c.op, c.modrm)
                              ? static_cast<uint16_t>(Pushed(0) - kStart)
                              : static_cast<uint16_t>(CpuRegisters[kRIP] - kStart);
    ++checked;
    if (ours != objdumpLength) {
      ++mismatches;
      ADD_FAILURE() << std::hex << "opcode " << c.op << " modrm " << c.modrm << ": core " << ours
                    << ", objdump " << objdumpLength << " (" << it->second << ")";
      // Ends the loop after the 41st reported mismatch, so that one broken decoding rule does not
      // flood the output.
      if (mismatches > 40) break;
    }
  }
  // Guards against an exclusion that swallows too much. 64 ModRM opcodes times 256 plus 192 others
  // make 16576 cases; 1319 are left out, so 15257 remain.
  EXPECT_GT(checked, 15000u);
}

}  // namespace
