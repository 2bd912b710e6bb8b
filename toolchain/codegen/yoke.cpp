/*
 * Covers one tree with grammar rules by a table-driven shift-reduce parse. Parse shifts symbols
 * taken from input_, where the newest comes out first, or from the token reader when input_ is
 * empty. When no shift fits, it tries the state's rules through Reduce1AllVariants and reduce1.
 * Rules that apply gather their alternatives in one new slot, which goes back to input_ and is
 * shifted from the state uncovered by the reduction. FirstChainRule serves both ChainCost, which
 * prices the way from an operand to a wanted nonterminal, and paste, which builds the nodes for
 * that way.
 */
#include "yoke.h"

#include "diag.h"
#include "texts.h"

namespace gen86 {

namespace {
// A guard against a grammar that would recover forever.
constexpr int kMaxParseSteps = 100000;
}  // namespace

// A record holds the flags and length in byte 0, then cost, left side, the wanted nonterminals
// ended by 255, predicate, action and tail. The view points into the record instead of copying it,
// so the tables must outlive it.
RuleView RuleView::Decode(const std::uint8_t* r) {
  RuleView v{};
  v.base = r;
  v.length = r[0] & 15;
  v.rewrite = r[0] & kRuleRewrite;
  v.commutative = r[0] & kRuleCommutative;
  v.stop = r[0] & kRuleStop;
  v.pushAny = r[0] & kRulePushAny;
  v.cost = r[1];
  v.lhs = r[2];
  const std::uint8_t* p = r + 3;
  while (*p != 255) ++p;
  v.wanted = {r + 3, p};
  ++p;
  v.predicate = *p++;
  v.action = *p++;
  v.tail = p;
  return v;
}

const RuleView& Yoke::NewView(const std::uint8_t* rule) const {
  // The index is noted before the view is appended, so it is the new view's place. The constructor
  // reserves room for as many records as the table can hold, which keeps references to earlier
  // views valid.
  viewIndex_[static_cast<std::size_t>(rule - g_.rules)] = static_cast<int>(views_.size());
  return views_.emplace_back(RuleView::Decode(rule));
}

// Valid for normal rules only: their tail is a count byte, the value template up to a 0, then the
// code template. A rewrite rule's tail is a token list ended by 255 instead.
const std::uint8_t* RuleView::CodeTemplate() const {
  const std::uint8_t* p = tail + 1;
  while (*p) ++p;  // the value template, or the single 0
  return p + 1;
}

std::string Yoke::NtName(int nt) const {
  if (nt >= 0 && nt < g_.nonterminalCount) return g_.nonterminalNames[nt];
  return "_";
}

std::string Yoke::SymbolName(int sym) const {
  if (sym == kSymAny) return "_";
  if (sym >= kNonterminalBase) return NtName(sym - kNonterminalBase);
  if (sym == '\n') return "\\n";
  if (sym == 0) return "<end>";
  return std::string("'") + static_cast<char>(sym) + "'";
}

// The first chain rule of `from` whose reachable set holds `to`: each entry
// of the list is the rule's offset and its set ended by 255; the list ends
// with the offset 0xFFFF.
const std::uint8_t* Yoke::FirstChainRule(int from, int to) const {
  const std::uint8_t* p = g_.chains + g_.chainIndex[from];
  while (!(p[0] == 0xFF && p[1] == 0xFF)) {
    int offset = p[0] | (p[1] << 8);
    const std::uint8_t* set = p + 2;
    bool holds = false;
    while (*set != 255) holds |= *set++ == to;
    if (holds) return g_.rules + offset;
    p = set + 1;
  }
  return nullptr;
}

int Yoke::ChainCost(int from, int to) const {
  if (to == kSymAny) return 0;
  // The cost of a pair depends on the grammar alone: each is worked out
  // once, on its first use.
  if (from < 0 || from >= g_.nonterminalCount || to < 0 || to >= kSymbols)
    return WalkChainCost(from, to);
  if (chainCosts_.empty())
    chainCosts_.assign(static_cast<std::size_t>(g_.nonterminalCount) * kSymbols, -1);
  // The reference stays good during the walk because WalkChainCost does not touch this table. An
  // unreachable pair is stored as well, so it is not walked again.
  int& known = chainCosts_[static_cast<std::size_t>(from) * kSymbols + to];
  if (known < 0) known = WalkChainCost(from, to);
  return known;
}

int Yoke::WalkChainCost(int from, int to) const {
  int cost = 0;
  for (int guard = 0; from != to; ++guard) {
    // A way with more steps than there are nonterminals must have come back to one of them, so it
    // is given up as a loop.
    if (guard > g_.nonterminalCount || from < 0 || from >= g_.nonterminalCount) return kUnreachable;
    const std::uint8_t* rule = FirstChainRule(from, to);
    if (!rule) return kUnreachable;
    const RuleView& v = View(rule);
    cost += v.cost;
    // The walk goes on from the rule's left side and takes the first fitting rule there, not the
    // cheapest. paste chooses in the same way, so the cost promised here is the cost it adds:
    // steps of 1 and 2 give 3.
    from = v.lhs;
  }
  return cost;
}

// Puts one node per chain step on top of the alternative, each with the node below as its only
// operand and the costs summed. The given node is not copied, and it is returned as it is when it
// already has the wanted nonterminal.
Alt* Yoke::paste(Alt* alt, int to) {
  if (to == kSymAny) return alt;
  for (int guard = 0; alt->nt != to; ++guard) {
    if (guard > g_.nonterminalCount) GenError(text::kYokePaste);
    const std::uint8_t* chosen = FirstChainRule(alt->nt, to);
    if (!chosen) GenError(text::kYokePaste);
    const RuleView& v = View(chosen);
    Alt* step = new (arena_.Allocate(sizeof(Alt))) Alt();
    step->nt = v.lhs;
    step->cost = alt->cost + v.cost;
    step->rule = chosen;
    step->nops = 1;
    step->ops[0] = alt;
    step->value = alt->value;
    step->kind = alt->kind;
    step->op = alt->op;
    step->constant = alt->constant;
    std::uint32_t ignored = 0;
    hooks_.Action(v.action, *step, *this, &ignored);
    hooks_.Needs(*step);
    alt = step;
  }
  return alt;
}

const Slot* Yoke::SlotBelow(int depth) const {
  // With 5 slots on the stack and a handle of 2, depth 1 gives index 2, the slot just under the
  // handle at 3 and 4.
  int index = static_cast<int>(stack_.size()) - handleLen_ - depth;
  if (index < 0) return nullptr;
  return &stack_[index];
}

const Slot* Yoke::HandleSlot(int i) const {
  int index = static_cast<int>(stack_.size()) - handleLen_ + i;
  if (i < 0 || i >= handleLen_ || index < 0) return nullptr;
  return &stack_[index];
}

void Yoke::PushInput(const Slot& s) {
  if (input_.size() >= kStack) Fatal("reverse stack overflow");
  input_.push_back(s);
}

Slot Yoke::PopInput() {
  Slot s = input_.back();
  input_.pop_back();
  return s;
}

std::uint8_t Yoke::SymbolOf(const Token& t) const {
  return t.cls;
}

// Tries one rule on the top of the stack. False means that it does not apply, and true that it was
// carried out, even if its alternative was too dear to be kept.
bool Yoke::reduce1(std::int16_t offset, bool firstInState, int variant, Slot* pushed) {
  const std::uint8_t* rec = g_.rules + offset;
  const RuleView& v = View(rec);
  if (v.length > static_cast<int>(stack_.size())) return false;
  Alt cand;
  cand.nt = v.lhs;
  cand.cost = v.cost;
  cand.rule = rec;
  // Must be set before the hooks run, as SlotBelow and HandleSlot find their slots by it. Parse
  // sets it back to 0 after the state's rules.
  handleLen_ = v.length;
  // The handle's nonterminal positions, first to last.
  std::size_t base = stack_.size() - v.length;
  std::size_t want = 0;
  for (int i = 0; i < v.length; ++i) {
    Slot& s = stack_[base + i];
    if (s.sym < kNonterminalBase) continue;
    if (want >= v.wanted.size()) return false;
    // wanted has entries for nonterminal positions only, so its index moves on separately from the
    // handle's.
    int w = v.wanted[want++];
    if (cand.nops >= kMaxOperands) GenError("reduce1");
    Alt* chosen = nullptr;
    int best = kUnreachable;
    if (w == kSymAny && v.lhs == kSymAny && variant > 0) {
      int n = 1;
      for (Alt* a = s.alts; a; a = a->next, ++n)
        if (n == variant) chosen = a;
      if (chosen) best = chosen->cost;
    } else {
      for (Alt* a = s.alts; a; a = a->next) {
        int c = ChainCost(a->nt, w);
        if (c >= kUnreachable) continue;
        // The chain cost counts too: an operand of cost 3 with a chain of 2 loses to one of cost 4
        // that fits directly. On a tie the one earlier in the list stays.
        if (a->cost + c < best) {
          best = a->cost + c;
          chosen = a;
        }
      }
    }
    if (!chosen) {
      if (trace_)
        Format(*trace_, text::kParseNoMatchFormat,
               {static_cast<std::int32_t>(states_.back()), NtName(w).c_str()});
      return false;
    }
    Alt* pasted = paste(chosen, w);
    cand.ops[cand.nops++] = pasted;
    cand.cost += pasted->cost;
  }
  for (int i = 0; i < v.length && !cand.op; ++i)
    if (stack_[base + i].sym < kNonterminalBase) cand.op = stack_[base + i].sym;
  if (!cand.op && cand.nops > 0) cand.op = cand.ops[0]->op;
  // A leaf takes the value, text and class of its last token.
  if (cand.nops == 0) {
    const Slot& s = stack_[base + v.length - 1];
    cand.value = s.token.value;
    cand.text = s.token.text;
    cand.constant = s.token.constant;
    cand.kind = s.token.cls;
  }
  if (!hooks_.Predicate(v.predicate, cand, *this)) return false;
  if (trace_) {
    std::string h;
    for (int i = 0; i < v.length; ++i) h += " " + SymbolName(stack_[base + i].sym);
    if (v.lhs == kSymAny)
      Format(*trace_, "[parse] _ :%s\n", {h.c_str()});
    else
      Format(*trace_, "[parse] %d:\treduce by   %s :%s\n",
             {static_cast<std::int32_t>(states_.back()), NtName(v.lhs).c_str(), h.c_str()});
  }
  if (v.rewrite) {
    // A rewrite leaves no slot for alternatives, so it may not follow a rule that has already
    // applied in this state.
    if (!firstInState) return false;
    std::vector<Slot> handle(stack_.end() - v.length, stack_.end());
    std::uint32_t ignored = 0;
    hooks_.Action(v.action, cand, *this, &ignored);
    // Items from 240 up name handle slots counted from the end: in a handle of 3, 241 is the last
    // slot and 243 the first. Other items are pushed as plain tokens. The item pushed last is the
    // first to be read again. The copied slots share their Alt nodes, so operand changes made by
    // the action go along.
    for (const std::uint8_t* t = v.tail; *t != 255; ++t) {
      if (*t >= 240) {
        int k = *t - 240;
        if (k < 1 || k > v.length) GenError("reduce1");
        PushInput(handle[v.length - k]);
      } else {
        Slot s;
        s.sym = *t;
        s.token.cls = *t;
        PushInput(s);
      }
    }
    return true;
  }
  hooks_.Needs(cand);
  // Only the first rule that applies sets the slot's symbol. Later ones add to the same slot, and
  // setting it again would lose the alternatives gathered so far.
  if (firstInState) {
    Slot s;
    s.sym = v.pushAny ? kSymAny : static_cast<std::uint8_t>(kNonterminalBase + v.lhs);
    *pushed = s;
  }
  std::uint32_t replacedValue = 0;
  if (hooks_.Action(v.action, cand, *this, &replacedValue)) {
    pushed->replaced = true;
    pushed->value = replacedValue;
    return true;
  }
  Alt** link = &pushed->alts;
  Alt* same = nullptr;
  for (Alt* a = pushed->alts; a; a = a->next)
    if (a->nt == cand.nt) same = a;
  int oldCost = same ? same->cost : kUnreachable;
  // A slot keeps one alternative per nonterminal: a cost of 5 overwrites an earlier 7, while an
  // equal cost leaves the earlier one in place.
  if (cand.cost < oldCost) {
    if (same) {
      // The candidate's own link is null, so copying it over the node without restoring the link
      // would cut off the rest of the list.
      Alt* keepNext = same->next;
      *same = cand;
      same->next = keepNext;
    } else {
      Alt* a = new (arena_.Allocate(sizeof(Alt))) Alt(cand);
      a->next = *link;  // newest first
      *link = a;
    }
  }
  return true;
}

bool Yoke::Reduce1AllVariants(std::int16_t offset, bool firstInState, Slot* pushed,
                              bool* appliedRewrite) {
  const RuleView& v = View(g_.rules + offset);
  bool applied = false;
  if (v.lhs == kSymAny) {
    // A '_' rule: once for each alternative of its '_' operand.
    std::size_t base =
        stack_.size() >= static_cast<std::size_t>(v.length) ? stack_.size() - v.length : 0;
    int count = 0;
    std::size_t want = 0;
    for (int i = 0; i < v.length && base + i < stack_.size(); ++i) {
      const Slot& s = stack_[base + i];
      if (s.sym < kNonterminalBase) continue;
      if (want < v.wanted.size() && v.wanted[want++] == kSymAny) {
        for (Alt* a = s.alts; a; a = a->next) ++count;
        break;
      }
    }
    // Stops at the first alternative that the rule accepts. With none to count, the rule is still
    // tried once, as variant 0, which selects by cost.
    for (int n = 1; n <= std::max(count, 1) && !applied; ++n)
      applied = reduce1(offset, firstInState, count ? n : 0, pushed);
    if (applied && v.rewrite) *appliedRewrite = true;
    return applied;
  }
  applied = reduce1(offset, firstInState, 0, pushed);
  if (v.commutative) {
    // Again with the two topmost nonterminal operands swapped.
    std::vector<std::size_t> nts;
    // If the handle is longer than the stack, the unsigned difference wraps to a huge start and
    // the loop does not run.
    for (std::size_t i = stack_.size() - v.length; i < stack_.size(); ++i)
      if (stack_[i].sym >= kNonterminalBase) nts.push_back(i);
    if (nts.size() >= 2) {
      std::size_t a = nts[nts.size() - 1], b = nts[nts.size() - 2];
      std::swap(stack_[a], stack_[b]);
      // When the first order applied, this try must not start the slot afresh, so both orders
      // compete and the cheaper one stays. The swap is undone afterwards because later rules read
      // the same stack.
      applied |= reduce1(offset, firstInState && !applied, 0, pushed);
      std::swap(stack_[a], stack_[b]);
    }
  }
  return applied;
}

Alt* Yoke::Parse() {
  stack_.clear();
  states_.assign(1, 0);
  input_.clear();
  // After a recovery pop the uncovered state tries its rules before it may
  // shift again; shifting the popped symbol at once would undo the pop.
  bool recovering = false;
  for (int step = 0;; ++step) {
    if (step > kMaxParseSteps) GenError(text::kNoMatch);
    int state = states_.back();
    // A state without shifts asks for no token, so a finished tree is reduced without reading past
    // it.
    bool hasShifts = g_.actions[state].symbol != kSymReduce;
    if (hasShifts && input_.empty()) {
      Slot s;
      s.token = tokens_.Next();
      s.sym = SymbolOf(s.token);
      PushInput(s);
    }
    if (!input_.empty() && !recovering) {
      std::uint8_t sym = input_.back().sym;
      int i = state, target = -1;
      while (g_.actions[i].symbol != kSymReduce) {
        // A state is an index into the action table. Its shift entries may carry on at another
        // index, and the search ends at the first reduce entry.
        if (g_.actions[i].symbol == kSymContinue) {
          i = g_.actions[i].number;
          continue;
        }
        if (g_.actions[i].symbol == sym) {
          target = g_.actions[i].number;
          break;
        }
        ++i;
      }
      if (target >= 0) {
        if (stack_.size() >= kStack) GenError("yoke stack");
        if (trace_)
          Format(*trace_, "[parse] %d:\tshift %s\n",
                 {static_cast<std::int32_t>(state), SymbolName(sym).c_str()});
        stack_.push_back(PopInput());
        states_.push_back(target);
        continue;
      }
    }
    // Reduce: the state's rules in order.
    int i = state;
    while (g_.actions[i].symbol != kSymReduce) ++i;
    Slot pushed;
    bool applied = false, rewrote = false;
    int appliedLen = -1;
    bool accepted = false;
    for (; g_.actions[i].number != -1; ++i) {
      std::int16_t offset = g_.actions[i].number;
      const RuleView& v = View(g_.rules + offset);
      // The rules that apply share one slot and one pop of the stack, so after the first only
      // rules with the same handle length may join in.
      if (appliedLen >= 0 && v.length != appliedLen) continue;
      if (Reduce1AllVariants(offset, !applied, &pushed, &rewrote)) {
        if (!applied) {
          applied = true;
          appliedLen = v.length;
          accepted = offset == 0;
        }
        if (rewrote || v.stop) break;
      }
    }
    handleLen_ = 0;
    if (applied) {
      if (accepted) {
        // The accepting rule's only operand is the cover of the tree.
        if (!pushed.alts || pushed.alts->nops < 1) GenError(text::kNoMatch);
        return pushed.alts->ops[0];
      }
      stack_.resize(stack_.size() - appliedLen);
      states_.resize(states_.size() - appliedLen);
      // The new slot is shifted like any other symbol, which is how the next state is found. After
      // a rewrite the replacement tokens are already in input_.
      if (!rewrote) PushInput(pushed);
      recovering = false;
      continue;
    }
    if (stack_.empty()) {
      if (trace_)
        Format(*trace_, text::kParseNoMatchFormat,
               {static_cast<std::int32_t>(state),
                input_.empty() ? "<none>" : SymbolName(input_.back().sym).c_str()});
      GenError(text::kNoMatch);
    }
    if (trace_)
      Format(*trace_, "[parse] %d:\trecovery pops %s\n",
             {static_cast<std::int32_t>(state), SymbolName(stack_.back().sym).c_str()});
    PushInput(stack_.back());
    stack_.pop_back();
    states_.pop_back();
    // The popped symbol waits in input_ while the uncovered state tries its rules on the shorter
    // stack. If none applies, another slot is popped; once one does, shifting is allowed again.
    recovering = true;
  }
}

void Yoke::PrintCover(Sink& out, const Alt* a, int depth) const {
  if (!a) return;
  for (int i = 0; i < depth; ++i) out.PutText(" | ");
  Format(out, "%s %c $%d b:%d/",
         {NtName(a->nt).c_str(), static_cast<std::int32_t>(a->lastToFirst ? '<' : '>'), a->cost,
          static_cast<std::int32_t>(a->held)});
  // Seven register bits, the lowest first: a mask of 5 prints as "o_o____".
  for (int r = 0; r < 7; ++r) out.Put((a->valueRegs >> r) & 1 ? 'o' : '_');
  Format(out, " u:%d/", {static_cast<std::int32_t>(a->peak)});
  for (int r = 0; r < 7; ++r) out.Put((a->usedRegs >> r) & 1 ? 'o' : '_');
  out.Put('\n');
  for (int k = 0; k < a->nops; ++k) PrintCover(out, a->ops[k], depth + 1);
}

}  // namespace gen86
