// The constant tables of a cost-driven tree grammar, as the grammar
// generator writes them (see gen86.grammar and grammar_gen.cpp).
//
// Rule area: byte records, one per rule, at the offsets the states name;
// offset 0 is the accepting rule.
//   0      low 4 bits: handle length; 0x80 rewrite; 0x40 commutative;
//          0x20 stop trying further rules once this one applied;
//          0x10 the reduced symbol is pushed as '_' (254)
//   1      cost
//   2      left-hand nonterminal, 254 when none
//   3...   the wanted nonterminal of each nonterminal position (254: any)
//   next   255
//   next   predicate number, then reduction action number
//   rest   normal rule: temporaries byte (low 4 bits), value template up
//          to 0 (or a single 0), code template up to 0. Rewrite rule:
//          tokens up to 255 (below 240 a class, 240 + k the k-th handle
//          symbol from the top)
// Action table: 4-byte entries; a state is the index of its first entry.
//   symbol < 253: shift to the state in `number`; 253: continue at entry
//   `number`; 255: the shift list ends, and from this entry on `number`
//   names the rules that may reduce, in order, until -1.
// Chain rules: for each nonterminal a, kChainIndex[a] is an offset into
// kChains where a list starts: per chain rule with operand a, its rule
// offset (two bytes, low first), then the nonterminals reachable by it
// and further chain rules, ended by 255; the list ends with offset 0xFFFF.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gen86 {

struct ActionEntry {
  std::uint8_t symbol;
  std::uint8_t unused;
  std::int16_t number;
};

struct GrammarTables {
  const std::uint8_t* rules;
  std::size_t rulesSize;
  const ActionEntry* actions;
  std::size_t actionsSize;
  const std::uint8_t* chains;
  const std::uint16_t* chainIndex;  // per nonterminal
  const char* const* nonterminalNames;
  int nonterminalCount;
  int stateCount;
  int ruleCount;
  int chainRuleCount;
};

inline constexpr std::uint8_t kSymAny = 254;
inline constexpr std::uint8_t kSymContinue = 253;
inline constexpr std::uint8_t kSymReduce = 255;
inline constexpr std::uint8_t kNonterminalBase = 128;

inline constexpr std::uint8_t kRuleRewrite = 0x80;
inline constexpr std::uint8_t kRuleCommutative = 0x40;
inline constexpr std::uint8_t kRuleStop = 0x20;
inline constexpr std::uint8_t kRulePushAny = 0x10;

}  // namespace gen86
