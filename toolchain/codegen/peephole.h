// The peephole stage: the settled code list as text, two tables of
// textual rewrite rules run to a fixed point each, and the text written
// with module-unique labels and the mnemonic codes spelt out.
#pragma once

#include <cstdint>
#include <string>

#include "coke.h"
#include "format.h"

namespace gen86 {

// The text of `coke`'s coloured code list: "@id:" before each block but
// the entry block, registers by name, a copy within one register dropped,
// mnemonic codes as single bytes. It starts with a newline.
std::string CodeListText(const Coke& coke);

// What the rules' emission bytes stand for.
struct PeepholeContext {
  std::string prologue;                   // the prologue's text
  std::string epilogue;                   // the epilogue's text
  bool far = false;                       // a run-time call is CALLF
  std::uint32_t* labelCounter = nullptr;  // fresh labels "_%u"
};

// Runs table 1 and then table 2 of the rewrite rules, each until a pass
// changes nothing; `traceF` gets the text before every pass.
std::string Peephole(std::string text, const PeepholeContext& context, Sink* traceF = nullptr);

// Runs one table once (tests): `table` 1 or 2; `changes` counts.
std::string PeepholePass(const std::string& text, int table, const PeepholeContext& context,
                         int* changes);

// The output form: "@id" becomes "_%u" with id + `base` ("gen error
// (labnum)" for an id of no block), mnemonic codes their text; the
// leading newline goes.
std::string OutputText(const std::string& text, std::uint32_t base, std::size_t blockCount);

}  // namespace gen86
