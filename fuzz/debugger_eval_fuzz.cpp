// Arbitrary text as a watch expression: evaluated, referenced and read in
// every display type over a machine whose registers and memory follow the
// input, with a small symbol table loaded. Nothing may crash or trap.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "watches.h"

namespace {

struct NoPrompts : Prompts {
  PromptAnswer Show(PromptKind, const std::string&, const std::string&, PromptButtons) override {
    return PromptAnswer::kOk;
  }
};

// The input doubles as expression text and memory content, so one byte string drives both the
// parser and what it reads.
struct ByteMachine : WatchMachine {
  std::string_view bytes;
  bool RegisterValue(std::string_view name, int32_t& value) const override {
    static const char* const kNames[] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI",
                                         "ES", "CS", "SS", "DS", "IP", "FG", "AL", "BH"};
    // Clearing bit 5 folds case, so "bp" (0x62, 0x70) finds "BP"; the length test comes first and
    // keeps name[1] in range.
    for (size_t i = 0; i < std::size(kNames); ++i)
      if (name.size() == 2 && (name[0] & ~0x20) == kNames[i][0] &&
          (name[1] & ~0x20) == kNames[i][1]) {
        // Each register gets a distinct value from its position: BP is entry 5 and reads 0x5555,
        // BH is entry 15 and reads 0xFFFF.
        value = static_cast<int32_t>(i * 0x1111);
        return true;
      }
    return false;
  }
  uint8_t ReadByte(uint16_t offset, uint16_t segment) const override {
    // Empty input would make the modulo below divide by zero.
    if (bytes.empty()) return 0;
    // The linear address wraps around the input: 0010:0005 is 261, which in a 100-byte input reads
    // byte 61.
    return static_cast<uint8_t>(bytes[(uint32_t{segment} * 16u + offset) % bytes.size()]);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NoPrompts prompts;
  static SymbolEvents events;
  // Built on the first call and kept for later ones; the static prompts and events it is given
  // live as long.
  static SymbolTables* tables = [] {
    auto* t = new SymbolTables(prompts, events);
    t->ReadMapText(
        " Start  Stop   Length Name Class\n 00000H 0007FH 00080H _TEXT CODE\n\n"
        "  Address         Publics by Value\n\n"
        " 0000:0000       f_\n 0800:0100       @@tbl@int@G@P.C@@2@0\n"
        " 0000:FFFE       @@t@int@A@P.C@f@4@1\n");
    return t;
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ByteMachine machine;
  machine.bytes = text;
  int32_t value = 0;
  std::string error;
  bool usedBP = false;
  // A refusal must come with an error text.
  if (!Eval(text, machine, value, error, usedBP) && error.empty()) abort();
  const OperandResult r = OperandEvaluation(text, tables, machine);
  if (!r.ok && r.error.empty()) abort();
  LocalAddrTranscription(tables, machine);
  for (int type = 0; type < kDisplayTypeCount; ++type)
    if (GetValue(text, type, "255", tables, machine).size() > 1024) abort();
  return 0;
}
