// Instruction selection by cost-driven tree parsing: an LR parse over the
// tokens of one tree in which every reduced stack slot keeps several
// alternatives, one per nonterminal, each with its cost; an operand is
// chosen as the cheapest alternative once the chain rules that turn it into
// the wanted nonterminal are paid for. The result is the cover: a tree of
// rule instances with their templates.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arena.h"
#include "format.h"
#include "grammar/grammar_tables.h"
#include "tokens.h"

namespace gen86 {

inline constexpr int kUnreachable = 10000;
inline constexpr int kMaxOperands = 5;

// One cover node.
struct Alt {
  std::uint8_t nt = 0;
  std::int32_t cost = 0;
  const std::uint8_t* rule = nullptr;  // its rule record
  std::uint32_t value = 0;
  std::uint8_t kind = 0;
  // The operator token of the subtree: the first terminal of the rule's
  // handle ('+' for "+ a b"), the token itself for a leaf, the operand's
  // for a chain rule. Operator predicates test it; rewrite actions change
  // it in the operand, which a rewrite then pushes back.
  std::uint8_t op = 0;
  // register needs (filled by the code templates' side)
  std::uint8_t held = 0, peak = 0, valueRegs = 0, usedRegs = 0;
  bool lastToFirst = false;
  bool generated = false;
  int temps = -1;  // first temporary, once generated
  int nops = 0;
  Alt* ops[kMaxOperands] = {};
  Alt* next = nullptr;         // next alternative of the same slot
  const char* text = nullptr;  // token text for leaves
  Extended constant;
  // A call's argument list: the class of the callee's result type, which
  // decides where the result is (registers or the floating stack).
  std::uint8_t resultClass = 0;
};

// A stack or input entry: a symbol and its value (a token or alternatives).
struct Slot {
  std::uint8_t sym = 0;
  Token token;
  Alt* alts = nullptr;
  bool replaced = false;  // an action gave the slot a value instead of alternatives
  std::uint32_t value = 0;
};

class Yoke;

// What the rules' predicates, actions and register needs do; the code
// templates side implements it (and a test grammar its own).
class RuleHooks {
 public:
  virtual ~RuleHooks() = default;
  virtual bool Predicate(int number, Alt& candidate, Yoke& yoke) = 0;
  // True when the action replaced the value: the slot keeps it and no
  // alternative is added.
  virtual bool Action(int number, Alt& candidate, Yoke& yoke, std::uint32_t* replacedValue) = 0;
  virtual void Needs(Alt& candidate) {}
};

// Decoded view of a rule record.
struct RuleView {
  const std::uint8_t* base;
  int length;
  bool rewrite, commutative, stop, pushAny;
  int cost;
  std::uint8_t lhs;
  std::span<const std::uint8_t> wanted;  // the operands' nonterminals, in the record
  int predicate, action;
  const std::uint8_t* tail;  // template (normal) or tokens (rewrite)
  static RuleView Decode(const std::uint8_t* rule);
  // Template parts of a normal rule.
  int Temporaries() const { return tail[0] & 15; }
  const std::uint8_t* ValueTemplate() const { return tail + 1; }
  const std::uint8_t* CodeTemplate() const;
};

class Yoke {
 public:
  Yoke(const GrammarTables& g, RuleHooks& hooks, TokenReader& tokens, Arena& arena)
      : g_(g), hooks_(hooks), tokens_(tokens), arena_(arena), viewIndex_(g.rulesSize, -1) {
    // A record has at least its 3 header bytes, the end of its operands
    // and its predicate and action numbers.
    views_.reserve(g.rulesSize / kShortestRule + 1);
  }

  // Parses one tree; returns the chosen alternative for the start symbol.
  Alt* Parse();

  // Trace P into `trace` (the output file) when set.
  void SetTrace(Sink* trace) { trace_ = trace; }

  int ChainCost(int from, int to) const;
  Alt* paste(Alt* alt, int to);
  // The slot just below the handle being reduced (depth 1), two below ...
  const Slot* SlotBelow(int depth) const;
  // The i-th symbol of the handle being reduced (0: the first).
  const Slot* HandleSlot(int i) const;
  std::string NtName(int nt) const;
  std::string SymbolName(int sym) const;
  // Trace Y: the cover, one node per line.
  void PrintCover(Sink& out, const Alt* a, int depth = 0) const;

 private:
  bool reduce1(std::int16_t offset, bool firstInState, int variant, Slot* pushed);
  bool Reduce1AllVariants(std::int16_t offset, bool firstInState, Slot* pushed,
                          bool* appliedRewrite);
  const std::uint8_t* FirstChainRule(int from, int to) const;
  int WalkChainCost(int from, int to) const;
  // RuleView::Decode of a rule of the grammar, decoded once.
  const RuleView& View(const std::uint8_t* rule) const {
    const int index = viewIndex_[static_cast<std::size_t>(rule - g_.rules)];
    return index >= 0 ? views_[index] : NewView(rule);
  }
  const RuleView& NewView(const std::uint8_t* rule) const;
  void PushInput(const Slot& s);
  Slot PopInput();
  std::uint8_t SymbolOf(const Token& t) const;

  const GrammarTables& g_;
  RuleHooks& hooks_;
  TokenReader& tokens_;
  Arena& arena_;
  Sink* trace_ = nullptr;

  // The parser shifts on past a complete operand where the state also
  // allows a longer handle, so a tree's depth on the stack grows with its
  // tokens: a chain of 64 conditions joined by && takes about 450 levels.
  static constexpr int kStack = 4000;
  std::vector<Slot> stack_;  // symbols with their slots
  std::vector<int> states_;  // state (entry index) per stack level, states_[0] = 0
  std::vector<Slot> input_;  // pushed-back symbols, newest last
  int handleLen_ = 0;        // while reducing: the handle's length
  // ChainCost per nonterminal and symbol, -1 where not yet asked.
  static constexpr int kSymbols = 256;
  mutable std::vector<int> chainCosts_;
  static constexpr std::size_t kShortestRule = 6;
  // Per byte of the rule records: the index in views_ of the rule that
  // starts there, -1 where not decoded yet.
  mutable std::vector<int> viewIndex_;
  mutable std::vector<RuleView> views_;  // never moved: callers hold references
};

}  // namespace gen86
